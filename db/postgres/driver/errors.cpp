/*
 * Turns libpq failures into the driver's own error values and the messages built from them. A
 * failed result or connection first becomes a PgError, with structured fields when the server sent
 * a code and a message and plain text otherwise; the format functions then turn that into a
 * DbError. A process-wide map, keyed by connection address and guarded by a mutex, remembers why a
 * connection was lost, so later errors on it can repeat the cause. An entry stays until
 * forget_connection removes it. Failures without a code are told apart by substrings of their
 * English wording.
 */
#include "db/postgres/driver/errors.hpp"

#include "db/postgres/driver/transaction_control.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <unordered_map>

namespace tarvo_db_postgres::driver {

namespace core = tarvo_db_core::core;

namespace {

    // The text is copied because libpq's pointer belongs to the result and dies with PQclear. A
    // field the result lacks gives nullopt, not an empty string.
    std::optional<std::string> field(const PGresult* r, int code)
    {
        const char* v = PQresultErrorField(r, code);
        if (!v)
            return std::nullopt;
        return std::string(v);
    }

    bool contains(std::string_view text, std::string_view part)
    {
        return text.find(part) != std::string_view::npos;
    }

    // libpq's words for a message it could not take (a length out of bounds, a row that does
    // not match its own length or column count); it then drops the connection.
    bool malformed_message(std::string_view text)
    {
        return contains(text, "lost synchronization with server")
            || contains(text, "message contents do not agree with length")
            || contains(text, "insufficient data in") || contains(text, "unexpected field count in")
            || contains(text, "extraneous data in");
    }

    // Why each connection that libpq dropped for a malformed message was dropped: its later
    // requests only hear "no connection to the server".
    struct Losses {
        std::mutex mutex;
        // The address serves only as a key and is never dereferenced here.
        std::unordered_map<const PGconn*, std::string> reasons;
    };

    Losses& losses()
    {
        // A function-local static is built on first use, and the language makes that safe when
        // several threads arrive at once.
        static Losses l;
        return l;
    }

    // Returns the text to report and, for a malformed message, also records it. A later "no
    // connection to the server" on the same dead connection is then replaced by the recorded
    // sentence; other text comes back unchanged.
    std::string with_known_loss(PGconn* conn, std::string text)
    {
        if (!conn)
            return text;
        auto& l = losses();
        if (malformed_message(text)) {
            // Only the first line is quoted. Without a newline, find gives npos and substr keeps
            // the whole text.
            const auto line = text.substr(0, text.find('\n'));
            text = fmt::format("The server sent a malformed or oversized message ({}), so the "
                               "connection was closed",
                line);
            std::lock_guard lock(l.mutex);
            l.reasons[conn] = text;
            return text;
        }
        // The stored reason replaces only the two generic phrases, and only on a connection libpq
        // reports as bad, so a specific error is never hidden by an older one.
        if (PQstatus(conn) != CONNECTION_BAD
            || (!contains(text, "no connection to the server")
                && !contains(text, "server closed the connection unexpectedly")))
            return text;
        std::lock_guard lock(l.mutex);
        auto it = l.reasons.find(conn);
        // The result is copied while the lock is still held, so another thread erasing the entry
        // cannot invalidate it.
        return it == l.reasons.end() ? text : it->second;
    }

} // namespace

// Called for its side effect: the returned text is dropped, and nothing is stored unless the
// result's message is one of the malformed-message phrases.
void note_connection_loss(PGconn* conn, const PGresult* result)
{
    with_known_loss(conn, std::string(PQresultErrorMessage(result)));
}

// Stores the reason whatever the connection's state, replacing an earlier one. It surfaces later
// through with_known_loss, word for word.
void note_closed(PGconn* conn, std::string reason)
{
    auto& l = losses();
    std::lock_guard lock(l.mutex);
    l.reasons[conn] = std::move(reason);
}

// Call this before the connection is freed: a new PGconn may get the same address and would
// otherwise inherit the old reason. Erasing an absent entry does nothing.
void forget_connection(PGconn* conn)
{
    auto& l = losses();
    std::lock_guard lock(l.mutex);
    l.reasons.erase(conn);
}

// Yields a message only when `trusted` is non-empty, since that text is quoted as the authority in
// use. Otherwise the caller goes on to its other checks.
std::optional<std::string> certificate_refusal(std::string_view text, std::string_view trusted)
{
    if (trusted.empty())
        return std::nullopt;
    if (contains(text, "does not match host name"))
        return fmt::format("The server's certificate is not for the host name connected to (its "
                           "authority is trusted): {}",
            text);
    if (!contains(text, "certificate verify failed"))
        return std::nullopt;
    return fmt::format("The server's certificate was not issued by a certificate authority "
                       "trusted here ({}): {}",
        trusted, text);
}

bool is_copy_through_client(ExecStatusType status)
{
    return status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
}

// Either pointer may be null. The result's message is preferred, then the connection's, then a
// fixed text, so `text` never ends up empty on this path.
PgError pg_error_from(PGconn* conn, const PGresult* result)
{
    PgError e;
    // Tested first because a COPY status is not an error result and carries no error fields to
    // read.
    if (result && is_copy_through_client(PQresultStatus(result)))
        return pg_error_text(std::string(
            PQresultStatus(result) == PGRES_COPY_IN ? COPY_THROUGH_CLIENT : UNASKED_COPY));
    if (result) {
        auto code = field(result, PG_DIAG_SQLSTATE);
        auto message = field(result, PG_DIAG_MESSAGE_PRIMARY);
        // Both fields are required. Errors libpq raises itself typically have no SQLSTATE, so they
        // stay plain text.
        if (code && message) {
            PgServerError s;
            // The non-localized severity keeps its English word whatever the server's language;
            // the localized one is the fallback.
            s.severity = field(result, PG_DIAG_SEVERITY_NONLOCALIZED)
                             .value_or(field(result, PG_DIAG_SEVERITY).value_or("ERROR"));
            s.code = *code;
            s.message = *message;
            s.detail = field(result, PG_DIAG_MESSAGE_DETAIL);
            s.hint = field(result, PG_DIAG_MESSAGE_HINT);
            s.schema = field(result, PG_DIAG_SCHEMA_NAME);
            s.table = field(result, PG_DIAG_TABLE_NAME);
            s.column = field(result, PG_DIAG_COLUMN_NAME);
            s.constraint = field(result, PG_DIAG_CONSTRAINT_NAME);
            e.server = std::move(s);
        }
        e.text = std::string(tarvo_base::text::trim_ascii_end(PQresultErrorMessage(result)));
    }
    if (e.text.empty() && conn)
        e.text = std::string(tarvo_base::text::trim_ascii_end(PQerrorMessage(conn)));
    if (e.text.empty())
        e.text = "unknown client error";
    // Only errors without server fields are looked up, so a real server answer keeps its own text.
    if (!e.server)
        e.text = with_known_loss(conn, std::move(e.text));
    return e;
}

PgError pg_error_text(std::string text)
{
    return PgError { std::nullopt, std::string(tarvo_base::text::trim_ascii_end(text)) };
}

// A server error becomes, for example, "ERROR: division by zero (SQLSTATE 22012)", with detail and
// hint on lines of their own. The connection formatters search this string for known phrases.
std::string flatten_error(const PgError& error)
{
    if (error.server) {
        const auto& s = *error.server;
        std::string out = fmt::format("{}: {} (SQLSTATE {})", s.severity, s.message, s.code);
        if (s.detail)
            out += "\nDETAIL: " + *s.detail;
        if (s.hint)
            out += "\nHINT: " + *s.hint;
        return out;
    }
    return error.text;
}

// The first matching phrase wins, so order matters: "could not connect to server: Connection
// refused" gets the refused message because that test precedes the broader "could not connect".
DbError format_pg_error(
    const PgError& error, std::string_view host, std::uint16_t port, std::string_view trusted)
{
    const std::string text = flatten_error(error);
    std::string message;
    if (auto refused = certificate_refusal(text, trusted))
        message = std::move(*refused);
    else if (contains(text, "timed out"))
        message = fmt::format(
            "Connection to {}:{} timed out. Check that the host is reachable and the port is open.",
            host, port);
    else if (contains(text, "Connection refused"))
        message = fmt::format(
            "Connection refused at {}:{}. Verify PostgreSQL is running and accepting connections.",
            host, port);
    else if (contains(text, "password authentication failed"))
        message = "Authentication failed. Check your username and password.";
    else if (contains(text, "does not exist"))
        message = fmt::format("Database or user does not exist: {}", text);
    else if (contains(text, "no pg_hba.conf entry"))
        message = fmt::format(
            "Server rejected connection from this host. Check pg_hba.conf on {}.", host);
    else if (contains(text, "error connecting to server") || contains(text, "could not connect"))
        message = fmt::format("Could not connect to {}:{}. The server may be unreachable, behind a "
                              "firewall, or requires SSH tunnel.",
            host, port);
    else if (contains(text, "Name or service not known") || contains(text, "nodename nor servname"))
        message = fmt::format("Could not resolve hostname: {}", host);
    else
        message = fmt::format("Connection error: {}", text);
    // Logging has to come before the next line, which moves `message` away.
    spdlog::error("[tarvo_db_postgres::driver] PostgreSQL connection failed: {}", message);
    return DbError::connection(core::FormattedError::create(std::move(message)));
}

// New messages here should quote `masked`, never `uri`. Timeouts and refusals have no branch of
// their own and reach the last one with their full text.
DbError format_pg_uri_error(const PgError& error, std::string_view uri, std::string_view trusted)
{
    const std::string masked = core::sanitize_uri(uri);
    const std::string text = flatten_error(error);
    std::string message;
    if (auto refused = certificate_refusal(text, trusted))
        message = std::move(*refused);
    else if (contains(text, "password authentication failed"))
        message = "Authentication failed. Check your username and password in the URI.";
    else if (contains(text, "does not exist"))
        message = fmt::format("Database or user does not exist: {}", text);
    else if (contains(text, "invalid connection string") || contains(text, "invalid URI"))
        message = fmt::format("Invalid connection URI format: {}", masked);
    else
        message = fmt::format("Connection error with URI {}: {}", masked, text);
    spdlog::error("[tarvo_db_postgres::driver] PostgreSQL URI connection failed: {}", message);
    return DbError::connection(core::FormattedError::create(std::move(message)));
}

// Reclassifies an error as unanswered when a connection that was open before the request is now
// bad. The caller must therefore sample `was_open` before sending.
DbError unanswered_if_lost(DbError error, PGconn* conn, bool was_open)
{
    if (!was_open || PQstatus(conn) != CONNECTION_BAD)
        return error;
    // A code means the server did reply, so the error stands even though the connection has since
    // gone.
    if (const auto* f = error.formatted(); f && f->code)
        return error;
    // Without a formatted message the cause is read from the connection, which also brings back a
    // recorded loss reason.
    std::string cause = error.formatted() ? error.formatted()->message
                                          : flatten_error(pg_error_from(conn, nullptr));
    cause = cause.substr(0, cause.find('\n'));
    spdlog::info("[tarvo_db_postgres::driver] The connection ended before the server answered");
    return DbError::unanswered(core::FormattedError::create(std::move(cause)));
}

// Keeps detail, hint and code as separate parts instead of flattening them; an error without
// server fields becomes a bare message with no code.
DbError format_pg_query_error(const PgError& error)
{
    core::FormattedError f;
    if (error.server) {
        const auto& s = *error.server;
        f = core::FormattedError::create(s.message);
        if (s.detail)
            f = std::move(f).with_detail(*s.detail);
        if (s.hint)
            f = std::move(f).with_hint(*s.hint);
        f = std::move(f).with_code(s.code);
        // One known part is enough for a location; the rest stay empty. A unique violation, for
        // instance, names a schema, table and constraint but no column.
        if (s.schema || s.table || s.column || s.constraint)
            f = std::move(f).with_location(
                core::ErrorLocation { s.schema, s.table, s.column, s.constraint });
    } else {
        f = core::FormattedError::create(flatten_error(error));
    }
    // The server's words may quote row values: the log keeps the code only.
    spdlog::error(
        "[tarvo_db_postgres::driver] PostgreSQL query failed, code {}", f.code.value_or("none"));
    return std::move(f).into_query_error();
}

} // namespace tarvo_db_postgres::driver

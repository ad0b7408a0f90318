#pragma once

// Errors of the client library as the driver sees them, and their turning into DbError:
// short advice for failed connects, structured server fields for everything else.
// Threading: pure functions.

#include "db/core/core/error.hpp"

#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_postgres::driver {

using tarvo_db_core::core::DbError;

/// The server's error response fields.
struct PgServerError {
    std::string severity;
    std::string code;
    std::string message;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
    std::optional<std::string> schema;
    std::optional<std::string> table;
    std::optional<std::string> column;
    std::optional<std::string> constraint;
};

/// A client-library failure: the server's response when there was one, else the text.
struct PgError {
    std::optional<PgServerError> server;
    std::string text;

    /// The SQLSTATE of the server's response, empty without one.
    std::string_view code() const
    {
        return server ? std::string_view(server->code) : std::string_view();
    }
};

/// The error carried by a failed result (or the connection's message when there is none).
PgError pg_error_from(PGconn* conn, const PGresult* result);
/// A COPY whose rows go to or come from the client (COPY ... TO STDOUT, FROM STDIN).
bool is_copy_through_client(ExecStatusType status);
PgError pg_error_text(std::string text);
/// Remembers a malformed message that a result says ended the connection.
void note_connection_loss(PGconn* conn, const PGresult* result);
/// What a statement fails with when the server answers it with a COPY stream to the client
/// (CopyOut or CopyBoth), which no statement of the program asks for.
inline constexpr std::string_view UNASKED_COPY
    = "The server answered with a COPY stream that was not asked for, so the connection was "
      "closed";
/// Remembers why the program closed a connection itself: its later requests say so.
void note_closed(PGconn* conn, std::string reason);
/// Forgets what ended a connection, before it is freed.
void forget_connection(PGconn* conn);

std::string flatten_error(const PgError& error);
/// How a refusal names the system's certificate authorities.
inline constexpr std::string_view system_roots_shown = "the system's certificate authorities";
/// A server certificate refused by a verifying connect that trusted `trusted`: whether its
/// authority or its host name failed; nothing for another failure or when `trusted` is empty.
std::optional<std::string> certificate_refusal(std::string_view text, std::string_view trusted);

/// The failure of a connect. `trusted` names the certificate authorities a verifying connect
/// trusted (empty when it verified nothing), so that a refused certificate says whether its
/// authority or its host name failed.
DbError format_pg_error(
    const PgError& error, std::string_view host, std::uint16_t port, std::string_view trusted = {});
DbError format_pg_uri_error(
    const PgError& error, std::string_view uri, std::string_view trusted = {});
DbError format_pg_query_error(const PgError& error);
/// The failure of a statement sent on a connection that was open (`was_open`): Unanswered when
/// the connection has ended with no answer of the server's (the statement may have run), else
/// the failure as it was. The server's own error, a terminated backend's too, carries a SQLSTATE
/// and is an answer.
DbError unanswered_if_lost(DbError error, PGconn* conn, bool was_open);

} // namespace tarvo_db_postgres::driver

#include "db/mysql/driver/errors.hpp"

#include <fmt/format.h>
#include <mysqld_error.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <errmsg.h>

namespace tarvo_db_mysql::driver {

namespace core = tarvo_db_core::core;

namespace {

    constexpr const char* log_tag = "[tarvo_db_mysql::driver]";

    bool contains(std::string_view text, std::string_view part)
    {
        return text.find(part) != std::string_view::npos;
    }

    // The library appends the system error as "(111)" or "system error: 110".
    bool names_errno(std::string_view text, int err)
    {
        const std::string n = std::to_string(err);
        return contains(text, "(" + n + ")") || contains(text, "system error: " + n);
    }

    // With a connect timeout the library connects without blocking and reports a refused
    // port as "(115)", the errno of the pending connect.
    bool refused(const MysqlClientError& e)
    {
        return names_errno(e.message, ECONNREFUSED) || names_errno(e.message, EINPROGRESS);
    }

    // A read past the socket's receive time-out fails with EAGAIN ("system error: 11"), and so
    // does the login when the peer's first bytes begin no greeting the library can read.
    bool timed_out(const MysqlClientError& e)
    {
        return names_errno(e.message, ETIMEDOUT) || names_errno(e.message, EAGAIN)
            || contains(e.message, "timed out") || contains(e.message, "Timeout");
    }

    FormattedError coded(std::string message, const MysqlClientError& e)
    {
        return FormattedError::create(core::sanitize_uri(message))
            .with_code(std::to_string(e.code));
    }

} // namespace

FormattedError MysqlErrorFormatter::format_connection_error(
    const MysqlClientError& e, std::string_view host, std::uint16_t port)
{
    switch (e.code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
        if (timed_out(e))
            return coded(fmt::format("Connection to {}:{} timed out. Check that the host is "
                                     "reachable and the port is open",
                             host, port),
                e);
        if (refused(e))
            return coded(fmt::format("Connection refused at {}:{}. Verify that the server is "
                                     "running and accepting TCP connections",
                             host, port),
                e);
        return coded(fmt::format("Could not connect to {}:{}: {}", host, port, e.message), e);
    case CR_UNKNOWN_HOST:
        return coded(fmt::format("Could not resolve hostname: {}", host), e);
    case CR_SERVER_LOST:
    case CR_SERVER_GONE_ERROR:
        if (timed_out(e))
            return coded(fmt::format("The server at {}:{} gave no MySQL or MariaDB greeting: it "
                                     "sent nothing within the connect timeout, or bytes of "
                                     "another protocol. Check that it is a MySQL or MariaDB "
                                     "server",
                             host, port),
                e);
        return coded(fmt::format("The server at {}:{} closed the connection during login: {}", host,
                         port, e.message),
            e);
    case CR_SSL_CONNECTION_ERROR:
        if (contains(e.message, "does not support"))
            return coded(e.message, e)
                .with_hint(
                    "The server offers no TLS; choose a mode that allows a plaintext connection");
        return coded(e.message, e)
            .with_hint(
                "Check the server's certificate and the certificate authorities trusted for it");
    case CR_AUTH_PLUGIN_ERR:
        if (contains(e.message, "caching_sha2_password") || contains(e.message, "secure"))
            return coded(e.message, e)
                .with_hint(
                    "The caching_sha2_password login sends the password only over an encrypted "
                    "connection the first time after a server restart; choose a TLS mode other "
                    "than Disable");
        return coded(e.message, e);
    case ER_ACCESS_DENIED_ERROR:
        return coded(e.message, e)
            .with_hint("Check the user name and password; an account that requires TLS or a client "
                       "certificate is refused without them");
    case ER_DBACCESS_DENIED_ERROR:
        return coded(e.message, e);
    case ER_BAD_DB_ERROR:
        return coded(e.message, e)
            .with_hint("Check the database name, or leave it empty to choose one later");
    case ER_CON_COUNT_ERROR:
        return coded(e.message, e).with_hint("The server has no free connection slot");
    default:
        return coded(fmt::format("Connection error: {}", e.message), e);
    }
}

FormattedError MysqlErrorFormatter::format_uri_error(
    const MysqlClientError& e, std::string_view uri)
{
    return coded(
        fmt::format("Connection error with URI {}: {}", core::sanitize_uri(uri), e.message), e);
}

DbError connection_error(const MysqlClientError& e, std::string_view host, std::uint16_t port)
{
    FormattedError f = MysqlErrorFormatter::format_connection_error(e, host, port);
    spdlog::error("{} [CONNECT] Connection to {}:{} failed: {}", log_tag, core::sanitize_uri(host),
        port, f.to_display_string());
    if (e.code == ER_ACCESS_DENIED_ERROR || e.code == ER_DBACCESS_DENIED_ERROR)
        return DbError::authentication(std::move(f));
    return DbError::connection(std::move(f));
}

bool session_lost(const MysqlClientError& e)
{
    switch (e.code) {
    // The library's failures of the socket or its TLS layer: on an open session (there is no
    // reconnect) each means that the session is gone. A restarted server under a TLS session
    // shows as 2026, the TLS layer reading the end of the stream.
    case CR_SOCKET_CREATE_ERROR:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_IPSOCK_ERROR:
    case CR_UNKNOWN_HOST:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_HANDSHAKE_ERR:
    case CR_SERVER_LOST:
    case CR_SSL_CONNECTION_ERROR:
    case CR_SERVER_LOST_EXTENDED:
    case CR_ERR_NET_READ:
    case CR_ERR_NET_WRITE:
    // The server's own word that it ends the session.
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
    case ER_NEW_ABORTING_CONNECTION:
    case 4031: // a server that closed an idle session
        return true;
    default:
        return false;
    }
}

DbError statement_error(const MysqlClientError& e)
{
    // The library's own codes (CR_*) tell of a socket or TLS failure: no answer came. The
    // server's codes that end a session (a kill, a shutdown) are its answer. A statement the
    // library could not write (a connection it had closed, a failed write) never ran: the
    // server runs no statement it did not receive whole.
    const bool library = (e.code >= CR_MIN_ERROR && e.code <= CR_MAX_ERROR)
        || (e.code > CER_MIN_ERROR && e.code <= CR_MARIADB_LAST_ERROR);
    const bool unsent = e.code == CR_SERVER_GONE_ERROR || e.code == CR_ERR_NET_WRITE;
    if (session_lost(e) && library && !unsent)
        return DbError::unanswered(
            coded(e.message, e)
                .with_hint("The connection to the server was lost; reconnect to go on"));
    return query_error(e);
}

DbError query_error(const MysqlClientError& e)
{
    if (e.code == ER_QUERY_INTERRUPTED)
        return DbError::cancelled();
    if (e.code == ER_STATEMENT_TIMEOUT || e.code == 3024)
        return DbError::timeout();
    if (session_lost(e))
        return DbError::connection(
            coded(e.message, e)
                .with_hint("The connection to the server was lost; reconnect to go on"));
    spdlog::debug("{} [QUERY] Statement failed: {} ({})", log_tag, e.message, e.code);
    return coded(e.message, e).into_query_error();
}

} // namespace tarvo_db_mysql::driver

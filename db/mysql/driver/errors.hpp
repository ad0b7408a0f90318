#pragma once

// The driver's wording of failed connects and the sorting of statement errors into DbError
// kinds by their error number.
// Threading: pure functions.

#include "db/core/core/error.hpp"
#include "db/mysql/driver/client.hpp"

#include <cstdint>
#include <string_view>

namespace tarvo_db_mysql::driver {

using tarvo_db_core::core::DbError;
using tarvo_db_core::core::FormattedError;

/// The connection-error wording of the driver: short advice per failure, the error number
/// as the code, and every address in the texts masked.
struct MysqlErrorFormatter {
    static FormattedError format_connection_error(
        const MysqlClientError& error, std::string_view host, std::uint16_t port);
    static FormattedError format_uri_error(const MysqlClientError& error, std::string_view uri);
};

static_assert(tarvo_db_core::core::ConnectionErrorFormatter<MysqlErrorFormatter, MysqlClientError>);

/// A failed connect as the DbError the user sees: Authentication for refused logins,
/// Connection otherwise.
DbError connection_error(const MysqlClientError& error, std::string_view host, std::uint16_t port);
/// A failed statement: Cancelled for an interrupted one, Timeout for a server time limit,
/// Connection for a lost session, else the kind its error number gives.
DbError query_error(const MysqlClientError& error);
/// True for the errors after which the session is gone.
bool session_lost(const MysqlClientError& error);
/// A failed statement of the user's, as `query_error`, except that a session the library lost
/// while it waited for the answer (a failure of its own, not the server's word) is Unanswered:
/// the statement may have run.
DbError statement_error(const MysqlClientError& error);

} // namespace tarvo_db_mysql::driver

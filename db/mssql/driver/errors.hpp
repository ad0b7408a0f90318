#pragma once

// TDS client errors as the driver model's errors: one policy for logins (a refused login is
// an authentication error in the server's own words; network failures get a fixed text that
// says what to check) and one for statements (server error numbers mapped to error kinds).
// Threading: pure functions.

#include "db/core/core/error.hpp"
#include "db/mssql/driver/client.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_mssql::driver {

using tarvo_db_core::core::DbError;
using tarvo_db_core::core::FormattedError;

/// The text in the first pair of apostrophes after `keyword` (any case; inside longer
/// words too); absent when none follows.
std::optional<std::string> find_quoted_after(std::string_view message, std::string_view keyword);
/// The error with its server number as code, its state and line as detail, and the objects
/// its message names as location.
FormattedError classify_tds_error(const TdsError& error);
/// A failed connect or login; logs it.
DbError format_mssql_connect_error(
    const TdsError& error, std::string_view host, std::uint16_t port);
/// A failed statement; logs it.
DbError format_mssql_query_error(const TdsError& error);

} // namespace tarvo_db_mssql::driver

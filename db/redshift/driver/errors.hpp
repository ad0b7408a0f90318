#pragma once

// Client-library failures of the Redshift driver as user-facing errors: advice naming the
// cluster endpoint for failed connects, the server's structured fields for statements.
// Threading: pure functions; any thread.

#include "db/core/core/error.hpp"
#include "db/postgres/driver/errors.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo_db_redshift::driver::error_formatter {

using tarvo_db_core::core::DbError;
using tarvo_db_core::core::FormattedError;
using tarvo_db_postgres::driver::PgError;

struct RedshiftErrorFormatter {
    /// The server's "SEVERITY: message (SQLSTATE code)" with DETAIL and HINT lines, or the
    /// client's own text.
    static std::string flatten_error(const PgError& error);
    /// Host-mode connect failures: the message only.
    static FormattedError format_connection_error(
        const PgError& error, std::string_view host, std::uint16_t port);
    /// URI-mode failures; the URI is shown with its secrets masked.
    static FormattedError format_uri_error(const PgError& error, std::string_view uri);
};

/// URI-mode parse or connect failure as `DbError::Connection`; logs the message.
DbError format_redshift_uri_error(const PgError& error, std::string_view uri);
/// A failed statement under the kind its SQLSTATE picks; logs the formatted error.
DbError format_redshift_query_error(const PgError& error);

} // namespace tarvo_db_redshift::driver::error_formatter

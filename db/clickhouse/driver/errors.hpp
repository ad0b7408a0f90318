#pragma once

// ClickHouse failures as the shared error records: the readable first line of a server
// exception with its code, transport failures marked as worth a retry.
// Threading: pure functions.

#include "db/clickhouse/driver/http.hpp"
#include "db/core/core/error.hpp"

namespace tarvo_db_clickhouse::driver::error_formatter {

struct ClickHouseErrorFormatter {
    static tarvo_db_core::core::FormattedError format_http_error(
        const http::ClickHouseHttpError& error);
    /// `DbError::Authentication` or `DbError::Connection`, for failures while connecting.
    static tarvo_db_core::core::DbError into_connection_error(
        const http::ClickHouseHttpError& error);
};

/// A statement failure: the formatted error under the kind its code picks.
tarvo_db_core::core::DbError into_query_error(const http::ClickHouseHttpError& error);

} // namespace tarvo_db_clickhouse::driver::error_formatter

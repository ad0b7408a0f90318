#pragma once

// The storage profile of one Redshift table, read from pg_attribute and svv_table_info: per
// column its encoding, sort-key position and distribution-key mark; for the table its
// distribution style, sort key, unsorted share, row estimate and size. The table is never read.
// Threading: called with the connection's client lock held; `build_profile` is pure.

#include "db/core/core/traits.hpp"
#include "db/postgres/driver/client.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_redshift::driver::table_views {

struct ColumnStorage {
    std::string name;
    std::string data_type;
    std::optional<std::string> encoding;
    /// 0 outside the sort key, positive in a compound key, negative in an interleaved one.
    std::int32_t sort_key_ordinal = 0;
    bool distribution_key = false;
};

struct TableStatistics {
    std::optional<std::string> diststyle;
    std::optional<double> rows;
    /// In blocks of 1 MB.
    std::optional<std::int64_t> size;
    /// A percentage.
    std::optional<double> unsorted;
};

tarvo_db_core::data::TableProfile build_profile(const std::vector<ColumnStorage>& columns,
    const TableStatistics& statistics, tarvo_db_core::core::DateTime computed_at);

tarvo_db_core::core::DbResult<tarvo_db_core::data::TableProfile> table_profile(
    tarvo_db_postgres::driver::PgClient& client, const tarvo_db_core::core::ObjectSummary& object);

} // namespace tarvo_db_redshift::driver::table_views

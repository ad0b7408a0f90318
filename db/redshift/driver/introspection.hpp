#pragma once

// The catalogue reads of a Redshift connection: databases, schemas with their tables and
// views, and one table's columns, keys, unique constraints and storage hints. Every function
// runs on the locked client and caches nothing.
// Threading: called with the connection's client lock held.

#include "db/core/core/traits.hpp"
#include "db/postgres/driver/client.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_redshift::driver::introspection {

namespace core = tarvo_db_core::core;
using tarvo_db_core::core::DbResult;
using tarvo_db_postgres::driver::PgClient;

struct SortKeyColumn {
    std::string name;
    std::int32_t position = 0;
};

DbResult<std::optional<std::string>> get_current_database(PgClient& client);
DbResult<std::vector<std::string>> get_databases(PgClient& client);
DbResult<tarvo_db_core::schema::DbSchemaInfo> get_schema(PgClient& client);
DbResult<core::TableDetails> get_table_details(
    PgClient& client, const std::string& schema, const std::string& table);

/// The hints from the distribution style, the first sort key and the sort-key columns as
/// the catalogue reported them (pure, for the catalogue-free tests).
std::vector<tarvo_db_core::schema::TableStorageHint> storage_hints_from(
    const std::optional<std::string>& diststyle, const std::optional<std::string>& sortkey1,
    std::vector<SortKeyColumn> sort_keys, bool has_constraints);

} // namespace tarvo_db_redshift::driver::introspection

#pragma once

// The catalog proof: a parsed CREATE TABLE text must account for everything SQLite reports
// about the table, its indexes and the foreign keys of the main schema.
// Threading: pure functions over captured and parsed values.

#include "db/sqlite/driver/errors.hpp"
#include "db/sqlite/table_rebuild/capture.hpp"
#include "db/sqlite/table_rebuild/syntax/create_table.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_sqlite::table_rebuild {

struct ResolvedForeignKeyRelationship {
    std::string table;
    std::string referenced_table;
    std::vector<std::string> from_columns;
    std::vector<std::string> to_columns;
    std::string on_update;
    std::string on_delete;
    std::string match_clause;
    std::optional<std::vector<std::string>> declared_to_columns;
    std::int64_t id = 0;
    bool operator==(ResolvedForeignKeyRelationship const&) const = default;
};

DbResult<void> validate_parsed_table_metadata(std::string const& table,
    syntax::CreateTable const& parsed, std::vector<TableColumnCapture> const& columns);
DbResult<void> validate_rebuild_index_metadata(std::string const& table,
    syntax::CreateTable const& parsed, std::vector<TableColumnCapture> const& columns,
    std::vector<IndexCapture> const& indexes);
DbResult<std::vector<ResolvedForeignKeyRelationship>> resolve_foreign_key_relationships(
    std::string const& table, std::vector<TableMetadataCapture> const& tables,
    std::vector<ForeignKeyCapture> const& rows);
DbResult<void> validate_parsed_foreign_keys(std::string const& table,
    syntax::CreateTable const& parsed,
    std::vector<ResolvedForeignKeyRelationship> const& relationships);

} // namespace tarvo_db_sqlite::table_rebuild

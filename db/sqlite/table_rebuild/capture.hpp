/*
 * Declares the plain records a table rebuild compares and the functions that fill them from a
 * SQLite connection. Each record has a defaulted operator==, so two captures are equal only when
 * every member is, with strings compared byte for byte and vectors in order. Some captures build
 * on earlier ones: the database identities are an input to the rebuild schema versions, and the
 * main catalog is an input to the table and index metadata. RebuildObservation holds the pieces
 * for one table as a single value.
 */
#pragma once

// Captures of the schema the table alteration relies on: plain comparable records read
// afresh from the database through catalog queries and PRAGMAs. Captures only read.
// Threading: called with the connection state's lock held.

#include "db/sqlite/driver/errors.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tarvo_db_sqlite::table_rebuild {

struct CatalogEntry {
    std::string object_type;
    std::string name;
    std::string table_name;
    // SQLite stores a NULL sql for the automatic indexes behind UNIQUE and PRIMARY KEY, so an
    // absent text must stay distinct from an empty one.
    std::optional<std::string> sql;
    bool operator==(CatalogEntry const&) const = default;
};

struct TableColumnCapture {
    std::string name;
    std::string declared_type;
    // Holds the text of the default expression, not its value. A column without a DEFAULT clause
    // has no entry, which differs from DEFAULT NULL.
    std::optional<std::string> default_sql;
    // Zero for a column outside the primary key, otherwise its place in the key counted from 1,
    // which may differ from the column order.
    std::int64_t primary_key_position = 0;
    // The catalog proof accepts only zero here, so a table with generated columns, which
    // table_xinfo reports as nonzero, is refused.
    std::int64_t hidden = 0;
    bool nullable = true;
    bool operator==(TableColumnCapture const&) const = default;
};

struct TableMetadataCapture {
    std::string name;
    std::vector<TableColumnCapture> columns;
    std::vector<std::string> rowid_aliases;
    bool operator==(TableMetadataCapture const&) const = default;
};

struct IndexKeyCapture {
    std::string column;
    std::string collation;
    std::int64_t seqno = 0;
    bool descending = false;
    bool operator==(IndexKeyCapture const&) const = default;
};

struct IndexCapture {
    std::string name;
    // The catalog proof knows "c" for CREATE INDEX, "u" for a UNIQUE constraint and "pk" for a
    // primary key, and refuses other values.
    std::string origin;
    std::vector<IndexKeyCapture> keys;
    std::optional<std::string> sql;
    bool unique = false;
    bool partial = false;
    bool operator==(IndexCapture const&) const = default;
};

// One row per column pair, so a two-column foreign key gives two rows with the same id and with
// seq 0 and 1. The id is unique only within its owning table, so rows must be grouped by table and
// id together.
struct ForeignKeyCapture {
    std::string table;
    std::string referenced_table;
    std::string from_column;
    std::string on_update;
    std::string on_delete;
    std::string match_clause;
    // Absent when the REFERENCES clause names no parent column, in which case the parent's primary
    // key is meant.
    std::optional<std::string> to_column;
    std::int64_t id = 0;
    std::int64_t seq = 0;
    bool operator==(ForeignKeyCapture const&) const = default;
};

/// (owning table, referenced table, from column, to column)
using ForeignKeyLink
    = std::tuple<std::string, std::string, std::string, std::optional<std::string>>;

struct SchemaVersion {
    std::string schema;
    std::int64_t version = 0;
    bool operator==(SchemaVersion const&) const = default;
};

struct DatabaseIdentity {
    std::string name;
    std::string file;
    std::int64_t seq = 0;
    bool operator==(DatabaseIdentity const&) const = default;
};

struct ConnectionSettingsCapture {
    std::int64_t foreign_keys = 0;
    std::int64_t writable_schema = 0;
    std::int64_t legacy_alter_table = 0;
    std::int64_t ignore_check_constraints = 0;
    std::int64_t defer_foreign_keys = 0;
    bool operator==(ConnectionSettingsCapture const&) const = default;
};

// Equality covers all members, so a change in a single catalog row, setting or version makes two
// observations differ.
struct RebuildObservation {
    std::string table_sql;
    std::vector<CatalogEntry> main_catalog;
    std::vector<CatalogEntry> temp_catalog;
    std::vector<DatabaseIdentity> databases;
    std::vector<SchemaVersion> schema_versions;
    std::vector<TableColumnCapture> target_columns;
    std::vector<TableMetadataCapture> tables;
    std::vector<IndexCapture> indexes;
    std::vector<ForeignKeyLink> foreign_key_links;
    std::vector<ForeignKeyCapture> foreign_key_details;
    std::optional<std::string> foreign_key_violation;
    ConnectionSettingsCapture settings;
    bool operator==(RebuildObservation const&) const = default;
};

/// (referenced table, from column, optional to column) per foreign_key_list row.
using ForeignKeyTriple = std::tuple<std::string, std::string, std::optional<std::string>>;

DbResult<std::vector<CatalogEntry>> capture_main_catalog(sqlite3* db);
DbResult<std::vector<CatalogEntry>> capture_temp_catalog(sqlite3* db);
DbResult<std::vector<DatabaseIdentity>> capture_database_identities(sqlite3* db);
DbResult<std::vector<SchemaVersion>> capture_schema_versions(sqlite3* db);
DbResult<std::vector<SchemaVersion>> capture_rebuild_schema_versions(
    sqlite3* db, std::vector<DatabaseIdentity> const& databases);
DbResult<std::int64_t> pragma_flag(sqlite3* db, std::string const& name);
DbResult<ConnectionSettingsCapture> capture_native_connection_settings(sqlite3* db);
DbResult<std::vector<TableColumnCapture>> table_columns(sqlite3* db, std::string const& table);
std::vector<std::string> capture_rowid_aliases(sqlite3* db, std::string const& table);
DbResult<std::vector<TableMetadataCapture>> capture_table_metadata(
    sqlite3* db, std::vector<CatalogEntry> const& main_catalog);
DbResult<std::vector<IndexCapture>> capture_index_metadata(
    sqlite3* db, std::string const& table, std::vector<CatalogEntry> const& main_catalog);
DbResult<std::vector<ForeignKeyTriple>> foreign_keys_for_table(
    sqlite3* db, std::string const& table);
DbResult<std::vector<ForeignKeyLink>> capture_all_foreign_keys(
    sqlite3* db, std::vector<std::string> const& names);
DbResult<std::vector<ForeignKeyCapture>> capture_all_foreign_key_metadata(
    sqlite3* db, std::vector<std::string> const& names);
DbResult<std::optional<std::string>> capture_foreign_key_violation(sqlite3* db);
DbResult<RebuildObservation> capture_rebuild_observation_once(
    sqlite3* db, std::string const& table);

} // namespace tarvo_db_sqlite::table_rebuild

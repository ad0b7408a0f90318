#pragma once

// The schema snapshot that catalogue operations return and the editor services read.
// Threading: plain data.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_core::schema {

struct ColumnInfo {
    std::string name;
    std::string data_type;
    bool nullable = true;
    bool is_primary_key = false;
    std::optional<std::string> default_value;
    std::optional<std::string> comment;
    /// The labels of the column's enum type in their order; absent for other types.
    std::optional<std::vector<std::string>> enum_values {};
};

/// One fact of how a table is stored: a label, its value and the columns it names.
struct TableStorageHint {
    std::string label;
    std::vector<std::string> columns;
    std::optional<std::string> value;
    bool operator==(const TableStorageHint&) const = default;
};

enum class TableKind : std::uint8_t { Table, View, MaterializedView, Collection };

struct TableInfo {
    std::string name;
    std::optional<std::string> schema;
    TableKind kind = TableKind::Table;
    std::vector<ColumnInfo> columns;
    std::optional<std::uint64_t> row_estimate;
};

struct CustomTypeInfo {
    std::string name;
    std::optional<std::string> schema;
    std::string kind; // "enum", "composite", "domain", ...
    std::vector<std::string> values;
    /// A domain's underlying type as the server writes it, with its modifiers.
    std::optional<std::string> base_type {};
};

struct RoutineInfo {
    std::string name;
    std::optional<std::string> schema;
    std::string kind; // "function", "procedure"
    std::string signature;
    std::optional<std::string> return_type;
    /// The argument list as the server identifies the routine among its overloads; empty for
    /// a routine without arguments.
    std::vector<std::string> arguments {};
};

/// One column of a bulk column load.
struct SchemaColumnInfo {
    std::optional<std::string> schema;
    std::string table;
    ColumnInfo column;
};

struct ForeignKeyInfo {
    std::string name;
    std::vector<std::string> columns;
    std::optional<std::string> referenced_schema;
    std::string referenced_table;
    std::vector<std::string> referenced_columns;
    std::optional<std::string> on_update;
    std::optional<std::string> on_delete;
};

struct SchemaForeignKeyInfo {
    std::optional<std::string> schema;
    std::string table;
    ForeignKeyInfo key;
};

enum class ConstraintKind : std::uint8_t { Check, Unique };

/// A check or unique constraint of a table.
struct ConstraintInfo {
    std::string name;
    ConstraintKind kind = ConstraintKind::Check;
    /// The columns it names, in their order; empty for a check that names none.
    std::vector<std::string> columns;
    /// A check constraint's expression as the server prints it; absent for a unique one.
    std::optional<std::string> check_clause;
    bool operator==(const ConstraintInfo&) const = default;
};

struct SchemaIndexInfo {
    std::optional<std::string> schema;
    std::string table;
    std::string name;
    std::vector<std::string> columns;
    bool unique = false;
    bool primary = false;
};

/// The shape of a schema answer: tables and views, document collections, numbered key
/// spaces, or time-series measurements.
enum class DataShape : std::uint8_t { Relational, Document, KeySpaces, TimeSeries, Other };

struct CollectionEntry {
    std::optional<std::uint64_t> documents;
    std::string name;
    std::optional<std::string> database;
};

struct KeySpaceEntry {
    std::optional<std::uint64_t> keys;
    std::uint32_t index = 0;
    /// The average time to live of the keys that expire, in whole seconds.
    std::optional<std::uint64_t> avg_ttl_secs {};
};

/// A database of a server snapshot and whether the session works in it.
struct SchemaDatabase {
    std::string name;
    bool is_current = false;
    bool operator==(const SchemaDatabase&) const = default;
};

struct DbSchemaInfo {
    std::vector<std::string> schemas;
    std::vector<TableInfo> tables;
    std::vector<CustomTypeInfo> types;
    std::vector<RoutineInfo> routines;
    std::vector<SchemaIndexInfo> indexes;
    std::vector<SchemaForeignKeyInfo> foreign_keys;
    DataShape shape = DataShape::Relational;
    std::vector<CollectionEntry> collections {};
    std::vector<KeySpaceEntry> key_spaces {};
    /// The index of the key space the connection works in.
    std::optional<std::uint32_t> active_key_space {};
    std::vector<std::string> measurements {};
    /// A snapshot of the whole server (SQL Server): its databases and the one the session
    /// works in; its tables come from the snapshot of each database.
    std::vector<SchemaDatabase> databases {};
    std::optional<std::string> current_database {};
};

} // namespace tarvo_db_core::schema

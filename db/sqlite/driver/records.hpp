/*
 * Defines the plain data that passes in and out of the SQLite driver. A request carries a
 * statement with its limits and a result carries cells held as variants, while patches, inserts
 * and deletes carry assignments, an identity that finds the row again, or both. The records check
 * nothing themselves, so rules such as equal numbers of key columns and key values are enforced by
 * the code that consumes them. Some are filled by position with brace initialisers, which makes
 * their field order part of the contract.
 */
#pragma once

// The records the SQLite driver reads and fills: cell values, requests and results, schema
// records and row edits. They follow the driver model's records field by field; the driver
// converts them at its interface boundary.
// Threading: plain values.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db_sqlite {

// Declared early because the array and document aliases below name it before its definition, and
// the variant inside it in turn contains those aliases.
struct Value;
struct NullValue {
    bool operator==(NullValue const&) const = default;
};
// Wrapped rather than stored as a bare string so the variant keeps it distinct: JsonText "1" and
// the string "1" are unequal values.
struct JsonText {
    std::string text;
    bool operator==(JsonText const&) const = default;
};
struct DecimalText {
    std::string text;
    bool operator==(DecimalText const&) const = default;
};
struct ObjectIdText {
    std::string text;
    bool operator==(ObjectIdText const&) const = default;
};
struct UnsupportedValue {
    std::string text;
    bool operator==(UnsupportedValue const&) const = default;
};
/// A UTC instant: seconds since the epoch and nanoseconds within the second.
struct DateTimeValue {
    std::int64_t seconds = 0;
    // Unsigned and counted forward from `seconds`, so half a second before the epoch is seconds -1
    // with nanos 500000000.
    std::uint32_t nanos = 0;
    bool operator==(DateTimeValue const&) const = default;
};
struct DateValue {
    std::int32_t year = 1970;
    unsigned month = 1;
    unsigned day = 1;
    bool operator==(DateValue const&) const = default;
};
struct TimeValue {
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    std::uint32_t nanos = 0;
    bool operator==(TimeValue const&) const = default;
};
using Bytes = std::vector<unsigned char>;
using ValueArray = std::vector<Value>;
using ValueDocument = std::map<std::string, Value>;

struct Value {
    using Storage = std::variant<NullValue, bool, std::int64_t, double, std::string, Bytes,
        JsonText, DecimalText, DateTimeValue, DateValue, TimeValue, ValueArray, ValueDocument,
        ObjectIdText, UnsupportedValue>;
    Storage data;

    Value()
        : data(NullValue {})
    {
    }
    // Implicit, and enabled only for arguments the variant itself accepts; the Value(true) of the
    // truncation flag ends up as the bool alternative.
    template <typename T>
    requires std::is_constructible_v<Storage, T&&> Value(T&& v)
        : data(std::forward<T>(v))
    {
    }
    bool is_null() const { return std::holds_alternative<NullValue>(data); }
    // Two values are equal only if they hold the same alternative, so integer 1 and double 1.0
    // differ.
    bool operator==(Value const&) const = default;
};

enum class ColumnKind { Timestamp, Float, Integer, Text, Unknown };

struct ColumnMeta {
    std::string name;
    std::string type_name;
    ColumnKind kind = ColumnKind::Unknown;
};

struct QueryResult {
    std::optional<std::uint64_t> affected_rows;
    std::vector<ColumnMeta> columns;
    std::vector<std::vector<Value>> rows;
    std::vector<QueryResult> additional_results;
    std::chrono::nanoseconds execution_time { 0 };
    std::map<std::string, Value> metadata;

    void set_rows_truncated(bool truncated);
    // The key's presence is the flag and its value is not looked at, so clearing means erasing the
    // entry; a stored false would still read as truncated.
    bool rows_truncated() const { return metadata.contains("rows_truncated"); }
    /// Appends `other` and its own additional results, keeping the list flat.
    void push_additional_result(QueryResult other);
};

enum class ExecutionContextKind { Ordinary, InstanceMetric, InstanceInspector };

// row_edit.cpp fills this by position, so a field added or moved before the end changes what that
// initialiser sets.
struct QueryRequest {
    std::string statement;
    std::optional<std::uint32_t> row_limit;
    bool read_only = false;
    std::optional<std::chrono::milliseconds> statement_timeout;
    std::optional<ExecutionContextKind> context;
};

struct ColumnInfo {
    std::string name;
    std::string data_type;
    std::optional<std::string> default_value;
    bool nullable = true;
    bool primary_key = false;
    bool operator==(ColumnInfo const&) const = default;
};

struct IndexInfo {
    std::string name;
    std::vector<std::string> columns;
    bool unique = false;
    bool primary = false;
    bool operator==(IndexInfo const&) const = default;
};

enum class ConstraintKind { Check, Unique };

struct ConstraintInfo {
    std::string name;
    std::vector<std::string> columns;
    std::optional<std::string> definition;
    ConstraintKind kind = ConstraintKind::Check;
    bool operator==(ConstraintInfo const&) const = default;
};

struct ForeignKeyInfo {
    std::string name;
    std::vector<std::string> columns;
    std::string referenced_table;
    std::vector<std::string> referenced_columns;
    std::optional<std::string> on_delete;
    std::optional<std::string> on_update;
    bool operator==(ForeignKeyInfo const&) const = default;
};

struct TableInfo {
    // Absent and empty are separate states for the optional lists: no value is not the same as a
    // list of zero indexes.
    std::optional<std::vector<IndexInfo>> indexes;
    std::string name;
    std::optional<std::string> schema;
    std::optional<std::vector<ColumnInfo>> columns;
    std::optional<std::vector<ForeignKeyInfo>> foreign_keys;
    std::optional<std::vector<ConstraintInfo>> constraints;
    std::vector<std::string> pseudo_columns;
};

struct ViewInfo {
    std::string name;
};

struct DbSchemaInfo {
    std::string name;
    std::vector<TableInfo> tables;
    std::vector<ViewInfo> views;
};

struct RelationalSchema {
    std::vector<DbSchemaInfo> schemas;
    std::optional<std::string> current_schema;
};

struct SchemaIndexInfo {
    std::string name;
    std::string table;
    std::vector<std::string> columns;
    bool unique = false;
    bool primary = false;
};

struct SchemaForeignKeyInfo {
    std::string name;
    std::string table;
    std::vector<std::string> columns;
    std::string referenced_table;
    std::vector<std::string> referenced_columns;
    std::optional<std::string> on_delete;
    std::optional<std::string> on_update;
};

enum class RelationKind { View = 0, MaterializedView = 1, ReferencingTable = 2, Trigger = 3 };

struct RelationRef {
    std::string name;
    RelationKind kind = RelationKind::View;
    bool operator==(RelationRef const&) const = default;
};

struct ColumnAssignment {
    std::string column;
    std::optional<std::string> data_type;
    Value value;
};

// Columns and values pair up by index; the edits refuse a key that is empty or whose lists differ
// in length.
struct KeyIdentity {
    std::vector<std::string> columns;
    std::vector<Value> values;
};
struct TextIdentity {
    std::string text;
};
using RecordIdentity = std::variant<KeyIdentity, TextIdentity>;

struct RowPatch {
    std::string table;
    std::vector<ColumnAssignment> assignments;
    std::optional<std::string> schema;
    // Holds the key as it was before the edit; the assignments may change those same columns.
    RecordIdentity identity;
};
struct RowInsert {
    std::string table;
    std::vector<ColumnAssignment> assignments;
    std::optional<std::string> schema;
};
struct RowDelete {
    std::string table;
    std::optional<std::string> schema;
    RecordIdentity identity;
};

struct CrudResult {
    // Empty when no row was touched, or when the row could not be found again after the edit.
    std::optional<std::vector<Value>> row;
    std::uint64_t rows_affected = 0;
};

struct ExplainTarget {
    std::string table;
    std::optional<std::string> statement;
};

} // namespace tarvo_db_sqlite

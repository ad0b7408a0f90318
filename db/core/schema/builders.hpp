#pragma once

// Collects catalog rows (one row per key column) into foreign-key and index records.
// Threading: one thread per builder.

#include "db/core/schema/types.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_db_core::schema {

class ForeignKeyBuilder {
public:
    void add_column(std::string name, std::string column,
        std::optional<std::string> referenced_schema, std::string referenced_table,
        std::string referenced_column, std::optional<std::string> on_delete,
        std::optional<std::string> on_update);
    /// By name, in byte order.
    std::vector<ForeignKeyInfo> build_sorted() &&;

private:
    std::map<std::string, ForeignKeyInfo> keys_;
};

class SchemaForeignKeyBuilder {
public:
    void add_column(std::string table, std::string name, std::string column,
        std::optional<std::string> referenced_schema, std::string referenced_table,
        std::string referenced_column, std::optional<std::string> on_delete,
        std::optional<std::string> on_update);
    /// By table, then name, in byte order.
    std::vector<SchemaForeignKeyInfo> build_sorted() &&;

private:
    std::map<std::pair<std::string, std::string>, SchemaForeignKeyInfo> keys_;
};

class SchemaIndexBuilder {
public:
    void add_column(std::string table, std::string index, std::string column, bool is_unique);
    /// Marks an index added before as the primary-key index; unknown indexes are ignored.
    void set_primary(const std::string& table, const std::string& index);
    /// By table, then name, in byte order.
    std::vector<SchemaIndexInfo> build_sorted() &&;

private:
    std::map<std::pair<std::string, std::string>, SchemaIndexInfo> indexes_;
};

} // namespace tarvo_db_core::schema

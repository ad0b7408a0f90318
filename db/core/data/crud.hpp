#pragma once

// Row and document change descriptions that the row builders and drivers read.

#include "db/core/core/value.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db_core::data {

using core::Value;

/// One column's new value; `data_type` lets a dialect write a typed literal.
struct ColumnAssignment {
    std::string column;
    std::optional<std::string> data_type;
    Value value;
};

/// Which row is meant: a key (columns with one value each) or an engine's own row text
/// (such as a physical row address) that the generic builders cannot use.
struct RecordIdentity {
    struct Key {
        std::vector<std::string> columns;
        std::vector<Value> values;
        /// Each column's declared type where it is known (empty, or one per column).
        std::vector<std::optional<std::string>> types;
    };
    struct RowText {
        std::string text;
    };
    std::variant<Key, RowText> form;

    static RecordIdentity key(std::vector<std::string> columns, std::vector<Value> values)
    {
        return { Key { std::move(columns), std::move(values), {} } };
    }
    static RecordIdentity key(std::vector<std::string> columns, std::vector<Value> values,
        std::vector<std::optional<std::string>> types)
    {
        return { Key { std::move(columns), std::move(values), std::move(types) } };
    }
    static RecordIdentity row_text(std::string text) { return { RowText { std::move(text) } }; }
};

struct RowInsert {
    std::string table;
    std::vector<ColumnAssignment> assignments;
    std::optional<std::string> schema;
};

struct RowPatch {
    std::string table;
    std::vector<ColumnAssignment> assignments;
    std::optional<std::string> schema;
    RecordIdentity identity;
};

struct RowDelete {
    std::string table;
    std::optional<std::string> schema;
    RecordIdentity identity;
};

/// What a row or document change did.
struct CrudResult {
    std::uint64_t affected_rows = 0;
    std::optional<std::vector<Value>> returned_row;
    std::optional<std::string> statement;
};

/// New documents, written in order. A document driver reads each as JSON (Extended JSON for
/// MongoDB).
struct DocumentInsert {
    std::string collection;
    std::vector<nlohmann::json> documents;
    std::optional<std::string> database;
};

/// A change of the first document the filter matches, or of every one (`many`); `upsert`
/// creates the document when none matches.
struct DocumentUpdate {
    std::string collection;
    std::optional<std::string> database;
    nlohmann::json filter;
    nlohmann::json update;
    bool many = false;
    bool upsert = false;
};

/// Removes the first document the filter matches, or every one (`many`).
struct DocumentDelete {
    std::string collection;
    std::optional<std::string> database;
    nlohmann::json filter;
    bool many = false;
};

} // namespace tarvo_db_core::data

/*
 * Holds the requests a caller can make without tying them to one engine, from browsing a table to
 * changing rows, and the planned statements that answer them. SemanticRequest wraps one request in
 * a variant, and its kind() turns the active alternative into an enum for dispatch. Conditions
 * inside requests are SemanticFilter trees, and an AggregateRequest is turned into SQL once it is
 * given a dialect. The types carry data and check nothing, so validity is left to the code that
 * reads them.
 */
#pragma once

// Semantic requests, aggregate requests and the plans that planners return.
// Threading: plain data.

#include "db/core/data/crud.hpp"
#include "db/core/query/key_value_mutation.hpp"
#include "db/core/query/table_browser.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db_core::sql {
class SqlDialect;
}

namespace tarvo_db_core::query {

enum class AggregateFunction : std::uint8_t { Count, Sum, Avg, Min, Max };
const char* aggregate_function_sql(AggregateFunction f);

struct SemanticAggregate {
    std::string alias;
    std::optional<ColumnRef> column;
    AggregateFunction function = AggregateFunction::Count;
};

struct AggregateRequest {
    std::string table;
    std::optional<std::string> schema;
    std::vector<ColumnRef> group_by;
    std::vector<SemanticAggregate> aggregates;
    std::vector<OrderByColumn> order_by;
    std::optional<std::string> database;
    std::optional<SemanticFilter> filter;
    std::optional<SemanticFilter> having;
    std::optional<std::uint32_t> limit;

    DbResult<std::string> build_sql_with(const sql::SqlDialect& dialect) const;
};

// The order must match the alternatives of SemanticRequest::request, because kind() casts the
// variant index straight to this enum. A new kind goes at the same position in both lists.
enum class SemanticRequestKind : std::uint8_t {
    TableBrowse,
    TableCount,
    Aggregate,
    CollectionBrowse,
    CollectionCount,
    Explain,
    Describe,
    Mutation,
};
const char* semantic_request_kind_name(SemanticRequestKind kind);

struct PlannedQuery {
    std::string statement;
    std::optional<std::string> database;
    // Has no initialiser here, so set it whenever a PlannedQuery is built.
    driver::QueryLanguage language;
};

struct SemanticPlan {
    std::vector<PlannedQuery> queries;
    std::vector<std::string> notes;
    // Nothing here derives this from queries, so code that plans a write has to set it.
    bool mutates = false;
};

struct UpdateWhere {
    std::string table;
    std::optional<std::string> schema;
    std::vector<data::ColumnAssignment> assignments;
    // No value and an empty list are two different states, so test has_value() before looking at
    // the names.
    std::optional<std::vector<std::string>> returning;
    SemanticFilter filter;
};

struct Upsert {
    std::string table;
    std::optional<std::string> schema;
    std::vector<data::ColumnAssignment> assignments;
    std::vector<std::string> conflict_columns;
    // Separate from assignments, so the update branch can set other columns or values than the
    // insert.
    std::vector<data::ColumnAssignment> update_assignments;
};

struct DeleteWhere {
    std::string table;
    std::optional<std::string> schema;
    std::optional<std::vector<std::string>> returning;
    SemanticFilter filter;
};

/// Document and key-value changes that only their engines' generators read.
struct EngineMutation {
    std::string kind;
    std::string collection;
    std::optional<std::string> database;
    Value payload;
};

struct MutationSpec {
    std::variant<data::RowPatch, UpdateWhere, data::RowInsert, Upsert, data::RowDelete, DeleteWhere,
        EngineMutation, KeyValueMutation>
        change;
};

/// The plan of a statement, or of a table's first rows when no statement is given.
struct ExplainRequest {
    std::string table;
    std::optional<std::string> schema;
    std::optional<std::string> statement;
    std::optional<std::string> database;
};

struct DescribeRequest {
    std::string table;
    std::optional<std::string> schema;
    std::optional<std::string> database;
};

struct SemanticRequest {
    std::variant<TableBrowseRequest, TableCountRequest, AggregateRequest, CollectionBrowseRequest,
        CollectionCountRequest, ExplainRequest, DescribeRequest, MutationSpec>
        request;

    // An ExplainRequest sits at index 5 of the variant, and 5 is SemanticRequestKind::Explain.
    SemanticRequestKind kind() const { return static_cast<SemanticRequestKind>(request.index()); }
};

} // namespace tarvo_db_core::query

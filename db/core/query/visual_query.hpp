/*
 * Holds the plain descriptions from which SELECT, UPDATE and DELETE statements are generated, and
 * the shapes of the results. A VisualQuery gathers one source table with joins, filters, grouping
 * and sorting, while a VisualMutation names a table, its assignments and a filter. Conditions are
 * trees: inner nodes are groups and leaves are single comparisons. Several structs pair a kind tag
 * with fields for different kinds, so the tag and its matching field must be set together.
 */
#pragma once

// The visual query description, its SELECT result, and visual UPDATE/DELETE descriptions.
// Threading: plain data.

#include "db/core/core/value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db_core::query {

using core::Value;

// The factories pair a kind with its text. Unsupported carries none, and message() ignores the
// text for that kind, though equality still compares it.
struct QueryGenError {
    enum class Kind : std::uint8_t { Unsupported, InvalidSpec, InvalidIdentifier };
    Kind kind = Kind::Unsupported;
    std::string text;

    static QueryGenError unsupported() { return { Kind::Unsupported, {} }; }
    static QueryGenError invalid_spec(std::string t) { return { Kind::InvalidSpec, std::move(t) }; }
    static QueryGenError invalid_identifier(std::string t)
    {
        return { Kind::InvalidIdentifier, std::move(t) };
    }
    std::string message() const;
    bool operator==(const QueryGenError&) const = default;
};

// to_value() reads only the field that matches kind, so a default-built literal is NULL, and
// filling integer without setting Kind::Integer changes nothing in the result.
struct LiteralValue {
    enum class Kind : std::uint8_t { Text, Integer, Float, Boolean, SecondText, Null };
    Kind kind = Kind::Null;
    std::string text;
    std::int64_t integer = 0;
    double floating = 0;
    bool boolean = false;

    Value to_value() const;
};

struct PredicateValue {
    enum class Kind : std::uint8_t { Single, Empty, List };
    Kind kind = Kind::Empty;
    std::vector<LiteralValue> values; // one for Single
};

enum class Comparator : std::uint8_t {
    Eq,
    Ne,
    Gt,
    Lt,
    Gte,
    Lte,
    Like,
    ILike,
    In,
    IsNull,
    IsNotNull
};
enum class Conjunction : std::uint8_t { And = 0, Or = 1 };

/// The source alias marker meaning `column` holds a ready SQL expression.
inline const std::string raw_expression_marker = std::string("\0raw", 4);

// source_alias may equal raw_expression_marker, which begins with a NUL byte. Compare the two as
// std::string, because through c_str() the marker looks empty.
struct Predicate {
    std::string source_alias;
    std::string column;
    PredicateValue value;
    Comparator comparator = Comparator::Eq;
};

// A group may hold further groups, so nesting stands in for parentheses: a AND (b OR c) is an And
// group whose children are the predicate a and an Or group of b and c.
struct FilterNode {
    struct Group {
        std::vector<FilterNode> children;
        Conjunction conjunction = Conjunction::And;
    };
    std::variant<Group, Predicate> node;
};

struct JoinFilterNode {
    struct Group {
        std::vector<JoinFilterNode> children;
        Conjunction conjunction = Conjunction::And;
    };
    struct Leaf {
        std::string left;
        std::string right;
        Comparator comparator = Comparator::Eq;
    };
    std::variant<Group, Leaf> node;
};

struct JoinCondition {
    struct Columns {
        std::string left_column;
        std::string right_column;
    };
    struct Raw {
        std::string text;
    };
    std::variant<Columns, Raw, JoinFilterNode> condition;
};

enum class JoinKind : std::uint8_t { Inner, Left, Right, Full };

struct JoinStep {
    std::string source_alias;
    std::string table;
    std::string alias;
    std::optional<std::string> schema;
    JoinCondition condition;
    JoinKind kind = JoinKind::Inner;
};

struct SourceTable {
    std::string name;
    std::string alias;
    std::optional<std::string> schema;
};

struct SelectColumn {
    std::string source_alias;
    std::string column;
    std::optional<std::string> alias;
};

struct GroupByColumn {
    std::string source_alias;
    std::string column;
};

enum class AggFn : std::uint8_t { Count, CountStar, CountDistinct, Sum, Avg, Min, Max };

// The source alias and column are optional because COUNT(*) names no column.
struct SelectAggregate {
    std::string alias;
    std::optional<std::string> source_alias;
    std::optional<std::string> column;
    AggFn function = AggFn::Count;
};

struct SortEntry {
    std::string source_alias;
    std::string column;
    bool descending = false;
};

// An absent limit is distinct from a limit of 0, whereas offset needs no such state because 0
// already skips no rows.
struct VisualQuery {
    std::optional<std::uint64_t> limit;
    SourceTable from;
    std::vector<JoinStep> joins;
    std::vector<GroupByColumn> group_by;
    std::vector<SelectAggregate> aggregates;
    std::vector<SortEntry> order_by;
    std::optional<std::vector<SelectColumn>> columns;
    std::optional<FilterNode> filter;
    std::optional<FilterNode> having;
    std::uint64_t offset = 0;
};

struct SelectQuery {
    std::string sql;
    std::vector<Value> params;
};

struct AssignmentValue {
    enum class Kind : std::uint8_t { Literal, Raw, Null, Default };
    Kind kind = Kind::Null;
    LiteralValue literal;
    std::string raw;
};

struct VisualAssignment {
    std::string column;
    AssignmentValue value;
};

// One description serves both visual_update and visual_delete, and set is optional because a
// DELETE assigns nothing. Key columns and key rows are passed to those functions separately.
struct VisualMutation {
    std::string table;
    std::optional<std::string> schema;
    std::optional<std::vector<VisualAssignment>> set;
    std::optional<FilterNode> filter;
};

struct GeneratedStatement {
    std::string sql;
    std::vector<Value> params;
    bool has_raw_sql = false;
};

} // namespace tarvo_db_core::query

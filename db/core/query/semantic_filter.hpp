/*
 * Describes a condition on rows as a tree that can be built without knowing the SQL dialect.
 * Leaves are predicates that compare a column or nested path with an optional value, and inner
 * nodes combine them with AND, OR and NOT. The static builders assemble the tree, and the render
 * functions declared at the end turn it into condition text for one dialect.
 */
#pragma once

// Column references and the semantic filter tree with their SQL rendering.
// Threading: plain data; rendering is pure.

#include "db/core/core/error.hpp"
#include "db/core/core/value.hpp"
#include "db/core/driver/capabilities.hpp"
#include "tarvo-base/result.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_db_core::sql {
class SqlDialect;
}

namespace tarvo_db_core::query {

using core::DbError;
using core::Value;
template <typename T> using DbResult = tarvo_base::Result<T, DbError>;

struct ColumnRef {
    std::string name;
    std::optional<std::string> table;
    std::optional<std::string> alias;

    /// [quote(table) "."] quote(name) [" AS " quote(alias)].
    std::string quoted_with(const std::function<std::string(std::string_view)>& quote) const;
};

struct SemanticFieldRef {
    // Rendering to SQL accepts the column form and refuses a path.
    std::variant<ColumnRef, std::vector<std::string>> target; // a column or a nested path

    static SemanticFieldRef column(std::string name)
    {
        return { ColumnRef { std::move(name), {}, {} } };
    }
    static SemanticFieldRef path(std::vector<std::string> parts) { return { std::move(parts) }; }
};

struct SemanticFilter;

struct SemanticPredicate {
    SemanticFieldRef field;
    // Unset is not the same as a null Value: with Gt, unset is an error while null is rendered as
    // a literal.
    std::optional<Value> value;
    driver::WhereOperator op = driver::WhereOperator::Eq;
};

/// A filter tree; each node owns its children, copying copies the whole tree.
struct SemanticFilter {
    // A vector may be declared while its element type is still incomplete, which lets a filter
    // contain filters.
    struct And {
        std::vector<SemanticFilter> children;
    };
    struct Or {
        std::vector<SemanticFilter> children;
    };
    struct Not {
        std::vector<SemanticFilter> child; // exactly one element
    };
    // And comes first, so a default-constructed filter is an AND without children, which renders
    // as an empty string.
    std::variant<And, Or, Not, SemanticPredicate> node;

    static SemanticFilter all_of(std::vector<SemanticFilter> c) { return { And { std::move(c) } }; }
    static SemanticFilter any_of(std::vector<SemanticFilter> c) { return { Or { std::move(c) } }; }
    static SemanticFilter negate(SemanticFilter c) { return { Not { { std::move(c) } } }; }
    static SemanticFilter predicate(
        SemanticFieldRef f, driver::WhereOperator op, std::optional<Value> v)
    {
        // The braces follow the member order (field, value, op), which differs from the parameter
        // order.
        return { SemanticPredicate { std::move(f), std::move(v), op } };
    }
};

DbResult<std::string> render_semantic_filter_sql(
    const SemanticFilter& filter, const sql::SqlDialect& dialect);
DbResult<std::string> render_sql_predicate(
    const SemanticPredicate& predicate, const sql::SqlDialect& dialect);
DbResult<std::string> render_filter_group(const std::vector<SemanticFilter>& children,
    std::string_view keyword, const sql::SqlDialect& dialect);

} // namespace tarvo_db_core::query

#pragma once

// Turns a visual query into one SQL SELECT with every filter value bound as a parameter.
// Threading: no state between builds; any thread.

#include "db/core/query/visual_query.hpp"
#include "tarvo-base/result.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_core::sql {
class SqlDialect;
}

namespace tarvo_db_core::query {

template <typename T> using QueryGenResult = tarvo_base::Result<T, QueryGenError>;

const char* comparator_sql(Comparator c);

class SqlSelectBuilder {
public:
    explicit SqlSelectBuilder(const sql::SqlDialect& sql_dialect)
        : dialect(sql_dialect)
    {
    }

    QueryGenResult<SelectQuery> build(const VisualQuery& query) const;
    std::string build_from(const SourceTable& from) const;
    std::vector<std::string> build_joins(const std::vector<JoinStep>& joins) const;
    QueryGenResult<std::optional<std::string>> render_predicate_clause(std::string_view keyword,
        const std::optional<FilterNode>& node, std::vector<Value>& params, std::size_t& next) const;
    QueryGenResult<std::string> render_filter_node(
        const FilterNode& node, std::vector<Value>& params, std::size_t& next) const;
    static std::string render_join_filter_node(const JoinFilterNode& node, bool top_level);
    FilterNode expand_having_aliases(
        const FilterNode& node, const std::vector<SelectAggregate>& aggregates) const;

    /// The placeholder of parameter `number` (counted from 1) in the dialect's style.
    std::string placeholder(std::size_t number) const;
    std::string qualified_column(std::string_view source_alias, std::string_view column) const;

    const sql::SqlDialect& dialect;
};

} // namespace tarvo_db_core::query

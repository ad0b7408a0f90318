/*
 * Gives the names of aggregate functions and request kinds, and turns an aggregate request into a
 * one-line SELECT. Identifiers are quoted by the dialect passed in, and filters come back from
 * render_semantic_filter_sql as finished text, so the result is a single string with no parameter
 * list.
 */
#include "db/core/query/semantic.hpp"

#include "db/core/sql/dialect.hpp"

namespace tarvo_db_core::query {

const char* aggregate_function_sql(AggregateFunction f)
{
    switch (f) {
    case AggregateFunction::Count:
        return "COUNT";
    case AggregateFunction::Sum:
        return "SUM";
    case AggregateFunction::Avg:
        return "AVG";
    case AggregateFunction::Min:
        return "MIN";
    case AggregateFunction::Max:
        return "MAX";
    }
    return "COUNT";
}

const char* semantic_request_kind_name(SemanticRequestKind kind)
{
    switch (kind) {
    case SemanticRequestKind::TableBrowse:
        return "TableBrowse";
    case SemanticRequestKind::TableCount:
        return "TableCount";
    case SemanticRequestKind::Aggregate:
        return "Aggregate";
    case SemanticRequestKind::CollectionBrowse:
        return "CollectionBrowse";
    case SemanticRequestKind::CollectionCount:
        return "CollectionCount";
    case SemanticRequestKind::Explain:
        return "Explain";
    case SemanticRequestKind::Describe:
        return "Describe";
    case SemanticRequestKind::Mutation:
        return "Mutation";
    }
    return "";
}

// Clauses are appended in the order SQL requires. Grouping by region with a count aliased n gives
// SELECT region, COUNT(*) AS n FROM the table GROUP BY region, with the names quoted.
DbResult<std::string> AggregateRequest::build_sql_with(const sql::SqlDialect& dialect) const
{
    if (aggregates.empty())
        return tarvo_base::fail(DbError::query(
            core::FormattedError::create("Aggregate request requires at least one aggregation")));
    auto quote = [&](std::string_view s) { return dialect.quote_identifier(s); };
    // Both loops add to one list, so the separator depends on whether the list is empty rather
    // than on a loop index.
    std::string items;
    for (const auto& g : group_by)
        items += (items.empty() ? "" : ", ") + g.quoted_with(quote);
    for (const auto& a : aggregates)
        items += (items.empty() ? "" : ", ") + std::string(aggregate_function_sql(a.function)) + "("
            + (a.column ? a.column->quoted_with(quote) : std::string("*")) + ") AS "
            + quote(a.alias);
    std::string out = "SELECT " + items + " FROM " + dialect.qualified_table(schema, table);
    // A filter that fails to render ends the build here with its error, and the partial text is
    // discarded.
    if (filter)
        out += " WHERE " + TRY(render_semantic_filter_sql(*filter, dialect));
    if (!group_by.empty()) {
        out += " GROUP BY ";
        for (std::size_t i = 0; i < group_by.size(); ++i)
            out += (i ? ", " : "") + group_by[i].quoted_with(quote);
    }
    if (having)
        out += " HAVING " + TRY(render_semantic_filter_sql(*having, dialect));
    if (!order_by.empty())
        out += " ORDER BY " + order_by_items(order_by, quote);
    // Zero is written out as LIMIT 0; only an absent limit omits the clause.
    if (limit)
        out += " LIMIT " + std::to_string(*limit);
    return out;
}

} // namespace tarvo_db_core::query

/*
 * Writes the page and count statements of one table. A browse without a semantic filter goes
 * through build_sql_with, which takes its condition as ready SQL text; one with a filter has it
 * rendered for the dialect and the other clauses written here in the same order. The two paths
 * share the select list and the ORDER BY items but not the clause sequence, so a change to that
 * sequence belongs in both.
 */
#include "db/core/query/table_browser.hpp"

#include "db/core/sql/dialect.hpp"

namespace tarvo_db_core::query {

// Each part is quoted by itself so that the dot stays a separator: table users, name id and alias
// uid give "users"."id" AS "uid" where the quote is a double one.
std::string ColumnRef::quoted_with(const std::function<std::string(std::string_view)>& quote) const
{
    std::string out = quote(name);
    if (table)
        out = quote(*table) + "." + out;
    if (alias)
        out += " AS " + quote(*alias);
    return out;
}

// An empty list gives an empty text, which is why callers test the list before they write ORDER
// BY.
std::string order_by_items(const std::vector<OrderByColumn>& order_by, const QuoteFn& quote)
{
    std::string out;
    for (std::size_t i = 0; i < order_by.size(); ++i)
        out += (i ? ", " : "") + order_by[i].column.quoted_with(quote)
            + (order_by[i].direction == SortDirection::Asc ? " ASC" : " DESC");
    return out;
}

std::string TableBrowseRequest::select_list_with(
    const std::vector<std::string>& columns, const QuoteFn& quote)
{
    if (columns.empty())
        return "*";
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i)
        out += (i ? ", " : "") + quote(columns[i]);
    return out;
}

std::string TableBrowseRequest::build_sql_with(const QuoteFn& quote, const QualifyFn& qualify) const
{
    std::string out
        = "SELECT " + select_list_with(columns, quote) + " FROM " + qualify(schema, table);
    if (where_clause) {
        // The condition is pasted as it stands apart from the trimming; a blank one must drop the
        // keyword too, or WHERE would be followed directly by ORDER BY or LIMIT.
        auto trimmed = driver::trim_unicode(*where_clause);
        if (!trimmed.empty())
            out += " WHERE " + std::string(trimmed);
    }
    if (!order_by.empty())
        out += " ORDER BY " + order_by_items(order_by, quote);
    out += " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
    return out;
}

DbResult<std::string> table_browse_sql(
    const sql::SqlDialect& dialect, const TableBrowseRequest& request)
{
    const QuoteFn quote = [&](std::string_view name) { return dialect.quote_identifier(name); };
    const QualifyFn qualify
        = [&](const std::optional<std::string>& schema, std::string_view table) {
              return dialect.qualified_table(schema, table);
          };
    // Past this point where_clause is not read, even when it is set.
    if (!request.filter)
        return request.build_sql_with(quote, qualify);
    std::string sql = "SELECT " + TableBrowseRequest::select_list_with(request.columns, quote)
        + " FROM " + qualify(request.schema, request.table) + " WHERE "
        + TRY(render_semantic_filter_sql(*request.filter, dialect));
    if (!request.order_by.empty())
        sql += " ORDER BY " + order_by_items(request.order_by, quote);
    return sql + " LIMIT " + std::to_string(request.limit) + " OFFSET "
        + std::to_string(request.offset);
}

DbResult<std::string> table_count_sql(
    const sql::SqlDialect& dialect, const TableCountRequest& request)
{
    std::string sql
        = "SELECT COUNT(*) FROM " + dialect.qualified_table(request.schema, request.table);
    // Returns early so that a condition text cannot add a second WHERE after the filter's.
    if (request.filter)
        return sql + " WHERE " + TRY(render_semantic_filter_sql(*request.filter, dialect));
    if (request.where_clause) {
        const auto trimmed = driver::trim_unicode(*request.where_clause);
        if (!trimmed.empty())
            sql += " WHERE " + std::string(trimmed);
    }
    return sql;
}

} // namespace tarvo_db_core::query

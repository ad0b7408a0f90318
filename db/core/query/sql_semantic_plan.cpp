#include "db/core/query/sql_semantic_plan.hpp"

#include "db/core/driver/capabilities.hpp"
#include "db/core/query/generator.hpp"
#include "db/core/query/semantic_filter.hpp"
#include "db/core/sql/dialect.hpp"

namespace tarvo_db_core::query {

namespace {

    PlannedQuery planned(std::string sql, std::optional<std::string> database = std::nullopt)
    {
        return { std::move(sql), std::move(database), driver::QueryLanguage::sql() };
    }

    core::DbError refusal(std::string_view engine, const char* what)
    {
        return core::DbError::not_supported(
            std::string(engine) + " semantic planning does not support this " + what);
    }

} // namespace

DbResult<std::string> table_browse_sql(const TableBrowseRequest& request, const sql::SqlDialect& d)
{
    const QuoteFn quote = [&d](std::string_view name) { return d.quote_identifier(name); };
    const QualifyFn qualify = [&d](const std::optional<std::string>& schema, std::string_view t) {
        return d.qualified_table(schema, t);
    };
    if (!request.filter)
        return request.build_sql_with(quote, qualify);
    // The semantic filter replaces the request's own condition text.
    std::string sql = "SELECT " + TableBrowseRequest::select_list_with(request.columns, quote)
        + " FROM " + qualify(request.schema, request.table) + " WHERE "
        + TRY(render_semantic_filter_sql(*request.filter, d));
    if (!request.order_by.empty())
        sql += " ORDER BY " + order_by_items(request.order_by, quote);
    return sql + " LIMIT " + std::to_string(request.limit) + " OFFSET "
        + std::to_string(request.offset);
}

DbResult<std::string> table_count_sql(const TableCountRequest& request, const sql::SqlDialect& d)
{
    std::string sql = "SELECT COUNT(*) FROM " + d.qualified_table(request.schema, request.table);
    if (request.filter) {
        sql += " WHERE " + TRY(render_semantic_filter_sql(*request.filter, d));
    } else if (request.where_clause) {
        const auto trimmed = driver::trim_unicode(*request.where_clause);
        if (!trimmed.empty())
            sql += " WHERE " + std::string(trimmed);
    }
    return sql;
}

DbResult<SemanticPlan> plan_sql_semantic_request(
    const SemanticRequest& request, const sql::SqlDialect& dialect, const SqlPlanner& planner)
{
    SemanticPlan plan;
    switch (request.kind()) {
    case SemanticRequestKind::TableBrowse:
        plan.queries.push_back(
            planned(TRY(table_browse_sql(std::get<TableBrowseRequest>(request.request), dialect))));
        break;
    case SemanticRequestKind::TableCount:
        plan.queries.push_back(
            planned(TRY(table_count_sql(std::get<TableCountRequest>(request.request), dialect))));
        break;
    case SemanticRequestKind::Aggregate: {
        const auto& aggregate = std::get<AggregateRequest>(request.request);
        plan.queries.push_back(planned(TRY(aggregate.build_sql_with(dialect)), aggregate.database));
        break;
    }
    case SemanticRequestKind::Explain:
        plan.queries.push_back(planned(planner.explain(std::get<ExplainRequest>(request.request))));
        break;
    case SemanticRequestKind::Describe:
        plan.queries.push_back(
            planned(planner.describe(std::get<DescribeRequest>(request.request))));
        break;
    case SemanticRequestKind::Mutation: {
        const SqlMutationGenerator generator(dialect);
        auto generated = generator.generate_mutation(std::get<MutationSpec>(request.request));
        if (!generated)
            return tarvo_base::fail(refusal(planner.engine, "mutation"));
        plan.queries.push_back(
            { std::move(generated->statement), std::nullopt, generated->language });
        plan.mutates = true;
        break;
    }
    case SemanticRequestKind::CollectionBrowse:
    case SemanticRequestKind::CollectionCount:
        return tarvo_base::fail(refusal(planner.engine, "request"));
    }
    return plan;
}

} // namespace tarvo_db_core::query

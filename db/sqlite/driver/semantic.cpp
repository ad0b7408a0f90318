// The SQL plans of the engine-neutral semantic requests: browse, count, aggregate, explain,
// describe and planned mutations, each one statement in SQLite's dialect.

#include "db/core/query/generator.hpp"
#include "db/core/query/semantic_filter.hpp"
#include "db/sqlite/driver/connection.hpp"

namespace tarvo_db_sqlite::driver {

using tarvo_base::fail;

namespace {

    DbError semantic_refusal(char const* what)
    {
        return DbError::not_supported(
            std::string("SQLite semantic planning does not support this ") + what);
    }

    query::PlannedQuery planned(
        std::string statement, std::optional<std::string> database = std::nullopt)
    {
        return query::PlannedQuery { std::move(statement), std::move(database),
            tarvo_db_core::driver::QueryLanguage::sql() };
    }

} // namespace

DbResult<query::SemanticPlan> SqliteConnection::plan_semantic_request(
    query::SemanticRequest const& request)
{
    auto const& d = dialect();
    query::QuoteFn const quote = [&d](std::string_view name) { return d.quote_identifier(name); };
    query::SemanticPlan plan;
    switch (request.kind()) {
    case query::SemanticRequestKind::TableBrowse:
        plan.queries.push_back(planned(
            TRY(query::table_browse_sql(d, std::get<query::TableBrowseRequest>(request.request)))));
        break;
    case query::SemanticRequestKind::TableCount:
        plan.queries.push_back(planned(
            TRY(query::table_count_sql(d, std::get<query::TableCountRequest>(request.request)))));
        break;
    case query::SemanticRequestKind::Aggregate: {
        auto const& aggregate = std::get<query::AggregateRequest>(request.request);
        plan.queries.push_back(planned(TRY(aggregate.build_sql_with(d)), aggregate.database));
        break;
    }
    case query::SemanticRequestKind::Explain: {
        auto const& explain = std::get<query::ExplainRequest>(request.request);
        plan.queries.push_back(planned("EXPLAIN QUERY PLAN "
            + explain.statement.value_or("SELECT * FROM " + quote(explain.table) + " LIMIT 100")));
        break;
    }
    case query::SemanticRequestKind::Describe:
        plan.queries.push_back(planned("PRAGMA table_info("
            + quote(std::get<query::DescribeRequest>(request.request).table) + ")"));
        break;
    case query::SemanticRequestKind::Mutation: {
        auto generated
            = query_generator()->generate_mutation(std::get<query::MutationSpec>(request.request));
        if (!generated)
            return fail(semantic_refusal("mutation"));
        plan.queries.push_back(planned(std::move(generated->statement)));
        plan.mutates = true;
        break;
    }
    case query::SemanticRequestKind::CollectionBrowse:
    case query::SemanticRequestKind::CollectionCount:
        return fail(semantic_refusal("request"));
    }
    return plan;
}

} // namespace tarvo_db_sqlite::driver

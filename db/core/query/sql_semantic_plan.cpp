/*
 * Turns one semantic request into a plan holding a single statement, with the request's kind
 * choosing the builder. Browse, count, aggregate and mutation texts come from code that works with
 * any dialect, while explain and describe go to the engine's own callbacks. A builder that fails
 * ends the planning at once, so the caller gets either a filled plan or an error.
 */
#include "db/core/query/sql_semantic_plan.hpp"

#include "db/core/driver/capabilities.hpp"
#include "db/core/query/generator.hpp"
#include "db/core/sql/dialect.hpp"

namespace tarvo_db_core::query {

namespace {

    PlannedQuery planned(std::string sql, std::optional<std::string> database = std::nullopt)
    {
        return { std::move(sql), std::move(database), driver::QueryLanguage::sql() };
    }

    // With engine "PostgreSQL" and what "mutation" the text ends in "does not support this
    // mutation", so `what` has to be a bare noun.
    core::DbError refusal(std::string_view engine, const char* what)
    {
        return core::DbError::not_supported(
            std::string(engine) + " semantic planning does not support this " + what);
    }

} // namespace

DbResult<SemanticPlan> plan_sql_semantic_request(
    const SemanticRequest& request, const sql::SqlDialect& dialect, const SqlPlanner& planner)
{
    SemanticPlan plan;
    // std::get below throws when kind() disagrees with the alternative the request holds, so the
    // two must stay in step.
    switch (request.kind()) {
    case SemanticRequestKind::TableBrowse:
        plan.queries.push_back(
            planned(TRY(table_browse_sql(dialect, std::get<TableBrowseRequest>(request.request)))));
        break;
    case SemanticRequestKind::TableCount:
        plan.queries.push_back(
            planned(TRY(table_count_sql(dialect, std::get<TableCountRequest>(request.request)))));
        break;
    case SemanticRequestKind::Aggregate: {
        const auto& aggregate = std::get<AggregateRequest>(request.request);
        plan.queries.push_back(planned(TRY(aggregate.build_sql_with(dialect)), aggregate.database));
        break;
    }
    case SemanticRequestKind::Explain:
        // The callbacks default to null and are called unchecked: an engine must set both before
        // it plans these kinds.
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
        // The language comes from the generator here, where planned() would fix it to SQL.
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

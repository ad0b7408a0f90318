// The SQL plans of the engine-neutral semantic requests, each one statement in the Turso
// dialect, and the schema-change texts of the administrative actions.

#include "db/core/query/generator.hpp"
#include "db/core/query/semantic_filter.hpp"
#include "db/turso/driver/code_generation.hpp"
#include "db/turso/driver/connection.hpp"

namespace tarvo_db_turso::driver::connection {

using tarvo_base::fail;

namespace {

    core::DbError semantic_refusal(const char* what)
    {
        return core::DbError::not_supported(
            std::string("Turso semantic planning does not support this ") + what);
    }

    query::PlannedQuery planned(
        std::string statement, std::optional<std::string> database = std::nullopt)
    {
        return query::PlannedQuery { std::move(statement), std::move(database),
            tarvo_db_core::driver::QueryLanguage::sql() };
    }

} // namespace

DbResult<query::SemanticPlan> TursoConnection::plan_semantic_request(
    const query::SemanticRequest& request)
{
    const auto& d = dialect();
    const auto quote = [&d](std::string_view name) { return d.quote_identifier(name); };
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
        const auto& aggregate = std::get<query::AggregateRequest>(request.request);
        plan.queries.push_back(planned(TRY(aggregate.build_sql_with(d)), aggregate.database));
        break;
    }
    case query::SemanticRequestKind::Explain: {
        const auto& explain = std::get<query::ExplainRequest>(request.request);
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

DbResult<std::string> TursoConnection::build_truncate_sql(const core::ObjectSummary& table) const
{
    return "DELETE FROM " + dialect().quote_identifier(table.name);
}

DbResult<std::string> TursoConnection::build_drop_index_sql(
    const schema::SchemaIndexInfo& index) const
{
    return "DROP INDEX " + dialect().quote_identifier(index.name);
}

const tarvo_db_core::sql::CodeGenerator& TursoConnection::code_generator() const
{
    return dialect::turso_code_generator();
}

DbResult<std::string> TursoConnection::generate_code(
    const std::string& generator, const core::ObjectSummary& object)
{
    std::vector<schema::ColumnInfo> columns;
    if (generator != "drop_table" && generator != "select_star")
        if (auto details = table_details(object))
            columns = std::move(details->columns);
    static const std::map<std::string, query::TemplateKind> templates {
        { "insert", query::TemplateKind::Insert },
        { "update", query::TemplateKind::Update },
        { "delete", query::TemplateKind::Delete },
    };
    if (auto kind = templates.find(generator); kind != templates.end()) {
        query::TemplateRequest request;
        request.table = object.name;
        request.columns = columns;
        request.kind = kind->second;
        if (auto generated = query_generator()->generate_template(request))
            return generated->statement;
    }
    return dialect::turso_snippet(generator, object.name, columns);
}

} // namespace tarvo_db_turso::driver::connection

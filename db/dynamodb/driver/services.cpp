// The DynamoDB connection's editor services and administration: the language service and
// query generator, semantic plans shown as envelopes, the fixed texts of operations the
// service has no statement for, and dropping a table.

#include "db/dynamodb/driver/client.hpp"
#include "db/dynamodb/driver/dynamodb_driver.hpp"
#include "db/dynamodb/driver/filters.hpp"
#include "db/dynamodb/driver/semantic_filter.hpp"
#include "db/dynamodb/query_generator/generator.hpp"
#include "db/dynamodb/query_parser/language_service.hpp"

namespace tarvo_db_dynamodb::driver {

using core::DbError;
using core::FormattedError;
using json = nlohmann::json;
using tarvo_base::fail;

const query::LanguageService& DynamoConnection::language_service() const
{
    return query_parser::DynamoLanguageService::instance();
}

const query::QueryGenerator* DynamoConnection::query_generator() const
{
    return &query_generator::DynamoQueryGenerator::instance();
}

DbResult<query::SemanticPlan> DynamoConnection::plan_semantic_request(
    const query::SemanticRequest& request)
{
    using Kind = query::SemanticRequestKind;
    const auto language = tarvo_db_core::driver::QueryLanguage::custom("DynamoDB");
    query::SemanticPlan plan;
    switch (request.kind()) {
    case Kind::Aggregate:
        return fail(DbError::not_supported(
            "DynamoDB semantic planning does not support aggregate requests"));
    case Kind::CollectionBrowse: {
        const auto& r = std::get<query::CollectionBrowseRequest>(request.request);
        const auto filter = TRY(dynamo_filter_json_from_request(r.filter_json, r.semantic_filter));
        json envelope = { { "op", "scan" }, { "table", r.collection }, { "limit", r.limit },
            { "offset", r.offset } };
        envelope["database"] = r.database.value_or("dynamodb");
        if (filter)
            envelope["filter"] = *filter;
        plan.queries.push_back({ TRY(dynamo_preview_text(envelope)), r.database, language });
        return plan;
    }
    case Kind::CollectionCount: {
        const auto& r = std::get<query::CollectionCountRequest>(request.request);
        const auto filter = TRY(dynamo_filter_json_from_request(r.filter_json, r.semantic_filter));
        json envelope = { { "op", "scan" }, { "table", r.collection }, { "select", "COUNT" } };
        envelope["database"] = r.database.value_or("dynamodb");
        if (filter)
            envelope["filter"] = *filter;
        plan.queries.push_back({ TRY(dynamo_preview_text(envelope)), r.database, language });
        plan.notes.emplace_back("Preview uses a scan-shaped envelope; execution may optimize to "
                                "Query when the filter matches the table key schema.");
        return plan;
    }
    case Kind::Mutation: {
        auto text = query_generator::DynamoQueryGenerator::instance().generate_mutation(
            std::get<query::MutationSpec>(request.request));
        if (!text)
            return fail(DbError::not_supported(
                "DynamoDB semantic planning does not support this mutation"));
        plan.queries.push_back({ std::move(text->statement), std::nullopt, text->language });
        plan.mutates = true;
        return plan;
    }
    default:
        break;
    }
    return fail(DbError::not_supported("DynamoDB semantic planning does not support this request"));
}

DbResult<std::string> DynamoConnection::build_truncate_sql(const core::ObjectSummary&) const
{
    return std::string("Scan + BatchWriteItem(delete)");
}

DbResult<std::string> DynamoConnection::build_drop_index_sql(
    const schema::SchemaIndexInfo&, bool) const
{
    return std::string("UpdateTable(delete GSI)");
}

DbResult<std::string> DynamoConnection::version_query() const
{
    return std::string("DescribeTable");
}

DbResult<void> DynamoConnection::drop_schema_object(
    const core::SchemaObjectRef& object, bool, bool if_exists)
{
    using core::SchemaObjectKind;
    if (object.kind == SchemaObjectKind::View || object.kind == SchemaObjectKind::Database)
        return fail(DbError::not_supported(
            std::string("DynamoDB drop_schema_object only supports tables, got ")
            + (object.kind == SchemaObjectKind::View ? "View" : "Database")));
    if (object.database && *object.database != "dynamodb")
        return fail(DbError::object_not_found(FormattedError::create(
            "Database '" + *object.database + "' is not available for DynamoDB")));
    auto r = client_->call("DeleteTable", { { "TableName", object.name } });
    if (r)
        return {};
    if (if_exists && r.error().kind == ServiceFailure::Kind::Service
        && r.error().code == "ResourceNotFoundException")
        return {};
    return fail(request_error(r.error(), { config_.region, std::nullopt }));
}

} // namespace tarvo_db_dynamodb::driver

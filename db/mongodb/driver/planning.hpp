#pragma once

// Engine-neutral requests as MongoDB statements: semantic filters as MongoDB filters, grouped
// aggregates as pipelines, browse and count pages as shell calls; and the dialect that writes
// values as MongoDB shell literals. Planning only builds text; it never talks to the server.
// Threading: pure functions and a stateless dialect; any thread.

#include "db/core/core/companions.hpp"
#include "db/core/query/semantic.hpp"
#include "db/core/sql/dialect.hpp"
#include "db/mongodb/driver/bson.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_mongodb::driver {

namespace query = tarvo_db_core::query;
using tarvo_db_core::core::DbResult;

/// The MongoDB filter of a semantic filter.
DbResult<nlohmann::json> mongo_filter_json_from_semantic(const query::SemanticFilter& filter);
/// "$and" or "$or" over the translated children; an empty list fails.
DbResult<nlohmann::json> mongo_logical_filter_json(
    std::string_view op, const std::vector<query::SemanticFilter>& children);
/// { op: value } with the value in its JSON form; an absent value fails.
DbResult<nlohmann::json> mongo_operator_filter(
    std::string_view op, const std::optional<tarvo_db_core::core::Value>& value);
/// A semantic filter wins over a JSON filter; neither gives nothing.
DbResult<std::optional<nlohmann::json>> mongo_filter_json_from_request(
    const std::optional<nlohmann::json>& json_filter,
    const std::optional<query::SemanticFilter>& semantic);
/// The same as a BSON document: neither filter gives the empty document; a JSON filter that is
/// no object fails ("Expected BSON document").
DbResult<BsonPtr> mongo_filter_document_from_request(
    const std::optional<nlohmann::json>& json_filter,
    const std::optional<query::SemanticFilter>& semantic);

DbResult<query::SemanticPlan> plan_mongo_aggregate(const query::AggregateRequest& request);
DbResult<void> validate_mongo_output_field_name(std::string_view name, std::string_view label);
/// db.getSiblingDB("db").getCollection("c") with both names as JSON strings.
std::string mongo_collection_shell_prefix(std::string_view database, std::string_view collection);
/// Every request kind the planner answers: browse, count, aggregate and document mutations.
DbResult<query::SemanticPlan> plan_mongo_semantic_request(
    const query::SemanticRequest& request, const std::optional<std::string>& default_database);

/// The JSON text indented by two spaces, members in ascending key order.
std::string pretty_json(const nlohmann::json& json);

class MongoDialect : public tarvo_db_core::sql::SqlDialect {
public:
    std::string quote_identifier(std::string_view identifier) const override;
    std::string qualified_table(
        const std::optional<std::string>& schema, std::string_view table) const override;
    std::string value_to_literal(const tarvo_db_core::core::Value& value) const override;
    std::string escape_string(std::string_view text) const override;
    std::optional<std::string> build_upsert_statement(const std::optional<std::string>&,
        std::string_view, const std::vector<tarvo_db_core::data::ColumnAssignment>&,
        const std::vector<std::string>&,
        const std::vector<tarvo_db_core::data::ColumnAssignment>&) const override
    {
        return std::nullopt;
    }
    static const MongoDialect& instance();
};

} // namespace tarvo_db_mongodb::driver

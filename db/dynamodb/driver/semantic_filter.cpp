#include "db/dynamodb/driver/semantic_filter.hpp"

#include "db/dynamodb/driver/filters.hpp"
#include "db/dynamodb/driver/values.hpp"

#include <fmt/format.h>

namespace tarvo_db_dynamodb::driver {

namespace {

    using tarvo_base::fail;
    using tarvo_db_core::core::DbError;
    using tarvo_db_core::core::FormattedError;
    using tarvo_db_core::driver::WhereOperator;
    using tarvo_db_core::query::SemanticFilter;
    using tarvo_db_core::query::SemanticPredicate;
    using json = nlohmann::json;

    DbError query_error(std::string text)
    {
        return DbError::query(FormattedError::create(std::move(text)));
    }

    // "t.id" of a column with a table, "id" of one without; a path's segments joined by ".".
    FilterResult<std::string> path_of(const tarvo_db_core::query::SemanticFieldRef& field)
    {
        if (const auto* column = std::get_if<tarvo_db_core::query::ColumnRef>(&field.target))
            return column->table ? *column->table + "." + column->name : column->name;
        const auto& segments = std::get<std::vector<std::string>>(field.target);
        if (segments.empty())
            return fail(
                query_error("DynamoDB semantic filter path must contain at least one segment"));
        std::string out;
        for (const auto& s : segments)
            out += (out.empty() ? "" : ".") + s;
        return out;
    }

    const char* operator_key(WhereOperator op)
    {
        switch (op) {
        case WhereOperator::Ne:
            return "$ne";
        case WhereOperator::Gt:
            return "$gt";
        case WhereOperator::Gte:
            return "$gte";
        case WhereOperator::Lt:
            return "$lt";
        case WhereOperator::Lte:
            return "$lte";
        default:
            return nullptr;
        }
    }

    FilterResult<json> condition(const SemanticPredicate& p)
    {
        const std::string path = TRY(path_of(p.field));
        json out = json::object();
        if (p.op == WhereOperator::Null) {
            out[path] = nullptr;
            return out;
        }
        const char* key = operator_key(p.op);
        if (p.op != WhereOperator::Eq && !key)
            return fail(DbError::not_supported(
                fmt::format("DynamoDB semantic filters do not support operator {}",
                    tarvo_db_core::driver::where_operator_name(p.op))));
        if (!p.value)
            return fail(query_error("DynamoDB semantic filter requires a value"));
        const json value = value_json(*p.value); // a decimal stays a number of its digits
        if (key)
            out[path] = json { { key, value } };
        else
            out[path] = value;
        return out;
    }

    FilterResult<json> group(const char* key, const std::vector<SemanticFilter>& children)
    {
        if (children.empty())
            return fail(query_error(fmt::format(
                "DynamoDB semantic filter '{}' requires at least one child expression", key)));
        json converted = json::array();
        for (const auto& child : children)
            converted.push_back(TRY(dynamo_filter_json_from_semantic(child)));
        return json { { key, std::move(converted) } };
    }

} // namespace

FilterResult<json> dynamo_filter_json_from_semantic(const SemanticFilter& filter)
{
    if (const auto* all = std::get_if<SemanticFilter::And>(&filter.node))
        return group("$and", all->children);
    if (const auto* any = std::get_if<SemanticFilter::Or>(&filter.node))
        return group("$or", any->children);
    if (std::holds_alternative<SemanticFilter::Not>(filter.node))
        return fail(
            DbError::not_supported("DynamoDB semantic filters do not support NOT expressions"));
    return condition(std::get<SemanticPredicate>(filter.node));
}

FilterResult<std::optional<json>> dynamo_filter_json_from_request(
    const std::optional<std::string>& filter_text, const std::optional<SemanticFilter>& semantic)
{
    if (semantic)
        return std::optional(TRY(dynamo_filter_json_from_semantic(*semantic)));
    return filter_document(filter_text);
}

FilterResult<std::string> dynamo_preview_text(const json& value)
{
    try {
        return value.dump(2);
    } catch (const json::exception& e) {
        return fail(query_error(std::string("Failed to render DynamoDB preview: ") + e.what()));
    }
}

} // namespace tarvo_db_dynamodb::driver

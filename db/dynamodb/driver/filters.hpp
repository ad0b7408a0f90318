#pragma once

// The filter document of a DynamoDB read ({"pk": "a", "age": {"$gte": 18}}) as the service's
// own expressions: equality on the partition key (and a condition on the sort key) becomes a
// Query's key condition, every other condition a filter expression with "#n" name and ":v"
// value placeholders, members in ascending byte order. What remains after the key condition
// and has no expression form ("$in", an empty group, an odd path) is evaluated on the client
// over the items read, unless the caller asks for strict server-side filtering.
// Threading: pure functions.

#include "db/core/core/error.hpp"
#include "tarvo-base/result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_dynamodb::driver {

struct DynamoReadPlan {
    /// A Query (with `key_condition`) when the filter names the partition key by equality;
    /// otherwise a Scan.
    bool query = false;
    std::string key_condition;
    std::optional<std::string> filter_expression;
    nlohmann::json names = nlohmann::json::object();
    nlohmann::json values = nlohmann::json::object();
    /// The document to evaluate on the items read, when it has no filter expression.
    std::optional<nlohmann::json> client_filter;
};

/// `keys` is the partition key and, when the table has one, the sort key.
tarvo_base::Result<DynamoReadPlan, tarvo_db_core::core::DbError> plan_read(
    const std::optional<nlohmann::json>& filter, const std::vector<std::string>& keys,
    bool strict = false);

/// Parses a request's filter text; a blank text or "{}" is no filter.
tarvo_base::Result<std::optional<nlohmann::json>, tarvo_db_core::core::DbError> filter_document(
    const std::optional<std::string>& text);

} // namespace tarvo_db_dynamodb::driver

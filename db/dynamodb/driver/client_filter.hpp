#pragma once

// A filter document evaluated on the items a read returned, for the filters the service cannot
// take as a filter expression ("$in", an empty group, an odd path). Members are checked in
// ascending key order and evaluation stops at the first that fails, so a later member's error
// does not surface. Keys name top-level attributes literally ("a.b" is not a path here).
// Threading: pure functions.

#include "db/core/core/error.hpp"
#include "tarvo-base/result.hpp"

#include <nlohmann/json.hpp>

#include <compare>
#include <optional>
#include <vector>

namespace tarvo_db_dynamodb::driver {

/// An attribute value as JSON: an integer N as an integer, any other N as a double (an
/// infinity, NaN or unreadable text is an error), B as an array of bytes, sets as arrays.
tarvo_base::Result<nlohmann::json, tarvo_db_core::core::DbError> attribute_value_to_json(
    const nlohmann::json& attribute);

/// The items (DynamoDB attribute maps) that satisfy the filter, copied in input order.
tarvo_base::Result<std::vector<nlohmann::json>, tarvo_db_core::core::DbError> apply_item_filter(
    const std::vector<nlohmann::json>& items, const std::optional<nlohmann::json>& filter);

tarvo_base::Result<bool, tarvo_db_core::core::DbError> evaluate_filter_object(
    const nlohmann::json& item, const nlohmann::json& filter);

/// Two numbers (compared as doubles; unordered when either is NaN) or two strings (bytes).
tarvo_base::Result<std::partial_ordering, tarvo_db_core::core::DbError> compare_json_partial_order(
    const nlohmann::json& attribute, const nlohmann::json& operand);

} // namespace tarvo_db_dynamodb::driver

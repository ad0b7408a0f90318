#pragma once

// The driver model's semantic filters as DynamoDB filter documents: a comparison becomes
// { path: value } or { path: { "$gt": value } }, a group "$and" or "$or" over its children.
// Negations and the operators the document has no form for are refused.
// Threading: pure functions.

#include "db/core/core/error.hpp"
#include "db/core/query/semantic_filter.hpp"
#include "tarvo-base/result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tarvo_db_dynamodb::driver {

template <typename T> using FilterResult = tarvo_base::Result<T, tarvo_db_core::core::DbError>;

/// The one filter of a browse or count: the semantic filter's document when there is one (the
/// filter text is then ignored), else the text's document; none for neither.
FilterResult<std::optional<nlohmann::json>> dynamo_filter_json_from_request(
    const std::optional<std::string>& filter_text,
    const std::optional<tarvo_db_core::query::SemanticFilter>& semantic);

/// A one-member filter document.
FilterResult<nlohmann::json> dynamo_filter_json_from_semantic(
    const tarvo_db_core::query::SemanticFilter& filter);

/// A planned envelope as the plan shows it: two spaces a level, one member or element a line,
/// members in key order. A text that is not UTF-8 cannot be written and is refused.
FilterResult<std::string> dynamo_preview_text(const nlohmann::json& value);

} // namespace tarvo_db_dynamodb::driver

#pragma once

// Strict JSON read from editor or script text with a bound on nesting, so that hostile input
// can neither exhaust the stack nor come back as an exception.
// Threading: pure functions.

#include "tarvo-base/result.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo_db_core::data {

/// Whether arrays and objects of `text` nest deeper than `max_depth`, strings skipped.
bool json_nesting_exceeds(std::string_view text, std::size_t max_depth);

/// The one JSON value of `text` (white space around it allowed), or the reader's error
/// text, or "nesting deeper than {} levels" when containers nest deeper than `max_depth`.
tarvo_base::Result<nlohmann::json, std::string> read_json(
    std::string_view text, std::size_t max_depth);

} // namespace tarvo_db_core::data

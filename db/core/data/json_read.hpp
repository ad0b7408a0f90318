#pragma once

// Strict JSON read from editor or script text with a bound on nesting, so that hostile input
// can neither exhaust the stack nor come back as an exception.
// Threading: pure functions.

#include "tarvo-base/result.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_core::data {

/// Whether arrays and objects of `text` nest deeper than `max_depth`, strings skipped.
bool json_nesting_exceeds(std::string_view text, std::size_t max_depth);

/// The one JSON value of `text` (white space around it allowed), or the reader's error
/// text, or "nesting deeper than {} levels" when containers nest deeper than `max_depth`.
tarvo_base::Result<nlohmann::json, std::string> read_json(
    std::string_view text, std::size_t max_depth);

/// Whether `text` is one JSON value (white space around it allowed) in valid UTF-8; numbers of
/// any size are JSON, as the grammar has them, and no nesting is too deep.
bool is_json_text(std::string_view text);

/// The first bytes of a string that holds a number's literal: U+FDD0, a noncharacter that
/// Unicode keeps for a program's internal use.
inline constexpr std::string_view exact_number_mark = "\xEF\xB7\x90";

/// `read_json`, but a number the JSON model would not hold as written (an integer past 64
/// bits; a fraction or exponent whose double prints another text: more digits than a double
/// keeps, trailing zeros, an exponent) keeps its literal, as a string of `exact_number_mark`
/// and the literal. Such a string passes through `dump` and a second read unchanged.
tarvo_base::Result<nlohmann::json, std::string> read_json_exact(
    std::string_view text, std::size_t max_depth);

/// A number literal as `read_json_exact` reads it (a JSON number, or its literal kept, also
/// when it is too large for a double); none for a text that is not one JSON number literal.
std::optional<nlohmann::json> exact_number_json(std::string_view literal);

/// The literal of a number that `read_json_exact` kept as written; none for any other value.
std::optional<std::string_view> exact_number(const nlohmann::json& value);

/// Compact JSON text as `dump` writes it, the numbers kept by `read_json_exact` written as
/// their literals.
std::string write_json_exact(const nlohmann::json& value);

} // namespace tarvo_db_core::data

#pragma once

// Document values read from JSON, with the "$"-wrapper objects turned back into values.
// Threading: pure functions.

#include "db/core/core/value.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvo_db_core::data {

/// Never fails: a malformed wrapper stays an ordinary one-member document.
core::Value document_json_to_value(const nlohmann::json& json);
/// RFC 3339 with offset, then "Y-m-d H:M:S[.f]", "Y-m-d H:M" and "Y-m-d", all as UTC.
std::optional<core::DateTime> parse_date_time(std::string_view text);
std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text);
/// The UTC date-time of milliseconds since the epoch; absent outside years -9999..9999.
std::optional<core::DateTime> date_time_from_millis(std::int64_t millis);

} // namespace tarvo_db_core::data

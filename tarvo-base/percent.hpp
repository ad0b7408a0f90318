#pragma once

// Percent-encoding of URI parts.
// Threading: pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_base {

/// Every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%XX" with upper-case digits.
std::string percent_encode(std::string_view text);
/// "%XX" into its byte, everything else (a "+" too) copied; absent when the result is not UTF-8.
std::optional<std::string> percent_decode(std::string_view text);

} // namespace tarvo_base

#pragma once

// Text helpers shared by the database state modules (private to tarvo-state).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo_state::text {

/// The code point at byte `i` and its length; malformed bytes decode as U+FFFD, one byte.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i);
bool is_white_space(char32_t c);
/// Unicode letters and numbers.
bool is_alphanumeric(char32_t c);
/// Removes Unicode white space at both ends.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);
/// Unicode lower case.
std::string lower(std::string_view s);
/// ASCII-only lower case.
std::string ascii_lower(std::string_view s);
bool ieq_ascii(std::string_view a, std::string_view b);

} // namespace tarvo_state::text

#pragma once

// UTF-8 helpers private to the database core. Malformed bytes decode as U+FFFD, one byte each.

#include <cstddef>
#include <string_view>
#include <utility>

namespace tarvo_db_core::utf8 {

/// The code point at byte `i` and its length in bytes.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i);
/// Byte length of the Unicode white-space character at `i`, or 0.
std::size_t white_space_len(std::string_view s, std::size_t i);
bool is_white_space(char32_t c);
/// Unicode letters and letter numbers.
bool is_alphabetic(char32_t c);
/// Unicode letters, letter numbers and numbers.
bool is_alphanumeric(char32_t c);
/// ASCII-only upper case of a text.
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
/// Unicode lower case of a whole text.
std::string unicode_lower(std::string_view s);

} // namespace tarvo_db_core::utf8

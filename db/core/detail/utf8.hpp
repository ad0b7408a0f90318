#pragma once

// UTF-8 helpers private to the database core. Malformed bytes decode as U+FFFD, one byte each
// (tarvo-base/utf8.hpp).

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <cstddef>
#include <string_view>
#include <utility>

namespace tarvo_db_core::utf8 {

/// The code point at byte `i` and its length in bytes.
inline std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i)
{
    const auto d = tarvo_base::utf8::decode(s, i);
    return { d.code_point, d.length };
}
/// Byte length of the Unicode white-space character at `i`, or 0.
inline std::size_t white_space_len(std::string_view s, std::size_t i)
{
    return tarvo_base::text::white_space_length(s, i);
}
using tarvo_base::text::is_white_space;
/// Unicode letters and letter numbers.
bool is_alphabetic(char32_t c);
/// Unicode letters, letter numbers and numbers.
bool is_alphanumeric(char32_t c);
using tarvo_base::text::ascii_lower;
using tarvo_base::text::ascii_upper;
/// Unicode lower case of a whole text.
std::string unicode_lower(std::string_view s);

} // namespace tarvo_db_core::utf8

#pragma once

#include <cstddef>
#include <string_view>

// Trimming and white space. Two sets: ASCII white space (space, \t, \n, \v, \f, \r: what
// `isspace` accepts in the "C" locale) for protocol fields, file formats and settings, and the
// Unicode White_Space property for text a person typed. The Unicode forms read UTF-8 as
// tarvo_base::utf8 does: a malformed byte is never white space.
// Threading: pure functions; any thread.
namespace tarvo_base::text {

constexpr bool is_ascii_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/// The Unicode White_Space property (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
/// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
constexpr bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

/// The text without ASCII white space at either end, at the start, or at the end.
std::string_view trim_ascii(std::string_view text);
std::string_view trim_ascii_start(std::string_view text);
std::string_view trim_ascii_end(std::string_view text);

/// The text without Unicode white space at either end, at the start, or at the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

/// Byte length of the Unicode white-space character that starts at `offset`, or 0.
std::size_t white_space_length(std::string_view text, std::size_t offset);

} // namespace tarvo_base::text

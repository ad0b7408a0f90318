#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Trimming, white space, case and the small text rules of names and searches. Two sets of white
// space: ASCII white space (space, \t, \n, \v, \f, \r: what `isspace` accepts in the "C" locale)
// for protocol fields, file formats and settings, and the Unicode White_Space property for text a
// person typed. The Unicode forms read UTF-8 as tarvo_base::utf8 does: a malformed byte is never
// white space. Threading: pure functions; any thread.
namespace tarvo_base::text {

constexpr bool is_ascii_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/// The ASCII upper-case letters A-Z (lower-case a-z).
constexpr bool is_ascii_upper(char c)
{
    return c >= 'A' && c <= 'Z';
}
constexpr bool is_ascii_lower(char c)
{
    return c >= 'a' && c <= 'z';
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

/// Unicode letters and numbers.
bool is_alphanumeric(char32_t c);
/// Unicode letters and letter numbers (Nl).
bool is_alphabetic(char32_t c);
/// Combining marks that are no letters of their own (Mn, Mc): vowel signs, viramas, accents.
bool is_combining_mark(char32_t c);

/// Full Unicode lower case (U+0130 becomes "i" and a combining dot above); malformed bytes read
/// as U+FFFD.
std::string lower(std::string_view text);
/// `lower` in place, without a new string when the text is ASCII.
void lower_in_place(std::string& text);
/// Upper case, one code point for one (utf8proc's simple mapping).
std::string upper(std::string_view text);
/// ASCII letters lower-cased (upper-cased), every other byte as it is.
constexpr char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
/// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
/// Equal when ASCII letters are folded; other bytes compare exactly.
bool iequals_ascii(std::string_view a, std::string_view b);

/// The search needle: trimmed, lower-cased.
std::string needle(std::string_view search);
/// True when `haystack` lower-cased contains `needle` (already lower-cased); an empty needle
/// is contained everywhere.
bool contains_lower(std::string_view haystack, std::string_view needle);

/// The text as one line of a label: a C0 control or DEL becomes its control picture (U+2400
/// onwards, "\n" as U+240A) and a C1 control its code ("<U+009B>"), as the text system draws
/// them, so that a name holding escape sequences or line breaks neither vanishes nor breaks the
/// line and shows which character it holds.
std::string printable(std::string_view text);
/// Trimmed at Unicode white space, then an optional "+" and decimal digits up to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);
/// The pieces between separators; `separator` decides per code point.
std::vector<std::string_view> split_code_points(std::string_view text, bool (*separator)(char32_t));
/// The first `count` code points of the text.
std::string_view first_chars(std::string_view text, std::size_t count);
/// The text as a sentence that another follows: without white space at its end, and with a
/// full stop added unless it ends with one, "!", "?" or "…" (also before a closing quote or
/// bracket). An empty text stays empty.
std::string with_full_stop(std::string_view text);
/// True when the text holds a control character (C0, DEL, C1; a NUL too), which a name or an
/// address must not hold: it is cut, hidden or obeyed on its way to a resolver, a server or
/// the screen. `tab_allowed` lets a tab through (white space in a command line).
bool has_control_character(std::string_view text, bool tab_allowed = false);

/// The number in decimal with commas between groups of three digits: "1,000,000".
std::string thousands(std::uint64_t n);

} // namespace tarvo_base::text

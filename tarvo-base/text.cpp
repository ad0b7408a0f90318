/*
 * Trims, folds, splits and tidies UTF-8 text for names, searches, settings and labels. The
 * functions that work on characters step through the text with utf8::decode, which reports at
 * least one byte for each position inside it, so loops that advance by its length come to an end.
 * Trimming, splitting and prefix functions return views into the caller's buffer, which must
 * outlive them. The search functions work as a pair: needle trims and lower-cases what was typed,
 * and contains_lower expects its result.
 */
#include "tarvo-base/text.hpp"

#include "tarvo-base/excerpt.hpp"
#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>

namespace tarvo_base::text {

std::string_view trim_ascii_start(std::string_view text)
{
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view trim_ascii_end(std::string_view text)
{
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trim_ascii(std::string_view text)
{
    return trim_ascii_end(trim_ascii_start(text));
}

std::size_t white_space_length(std::string_view text, std::size_t offset)
{
    // Past the end decode gives length 0, so this returns 0 and trim_start stops on a text that is
    // all white space.
    const auto d = utf8::decode(text, offset);
    return d.length != 0 && is_white_space(d.code_point) ? d.length : 0;
}

std::string_view trim_start(std::string_view text)
{
    std::size_t begin = 0;
    while (std::size_t n = white_space_length(text, begin))
        begin += n;
    return text.substr(begin);
}

std::string_view trim_end(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = utf8::previous_start(text, end);
        // The character must be white space and fill the whole span up to end. For "a" followed by
        // U+00A0 (bytes C2 A0), end is 3 and start is 1; the length 2 matches, so end becomes 1.
        if (white_space_length(text, start) != end - start)
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text)
{
    return trim_end(trim_start(text));
}

namespace {

    // Letters of every script, and letter numbers (Roman numerals).
    bool is_letter_category(utf8proc_category_t category)
    {
        switch (category) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_NL:
            return true;
        default:
            return false;
        }
    }

} // namespace

bool is_alphanumeric(char32_t c)
{
    if (c < 128)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    // NO takes in numbers that are not decimal digits, such as ² and ½. Combining marks do not
    // pass here; is_combining_mark tests for them.
    return is_letter_category(category) || category == UTF8PROC_CATEGORY_ND
        || category == UTF8PROC_CATEGORY_NO;
}

bool is_alphabetic(char32_t c)
{
    if (c < 128)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return is_letter_category(utf8proc_category(static_cast<utf8proc_int32_t>(c)));
}

bool is_combining_mark(char32_t c)
{
    const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC;
}

std::string lower(std::string_view text)
{
    // Filters lower-case every host and snippet at each key: text without a byte above 0x7f
    // (most of it) is lowered byte by byte, without decoding it.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
        return ascii_lower(text);
    std::string out;
    // Just a starting capacity: a malformed byte comes out as the three bytes of U+FFFD, so the
    // result can be longer than the input.
    out.reserve(text.size());
    for (const char32_t cp : utf8::decode_all(text)) {
        // utf8proc_tolower maps one code point to one, so this two-code-point result has to be
        // written by hand.
        if (cp == 0x130) { // İ lower-cases to i followed by a combining dot above
            out += "i\xCC\x87";
            continue;
        }
        utf8::append(
            out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
    return out;
}

void lower_in_place(std::string& text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        for (char& c : text)
            c = ascii_lower(c);
    } else {
        // lower completes its own string before the assignment replaces the text its argument
        // views.
        text = lower(text);
    }
}

std::string upper(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, len] = utf8::decode(text, i);
        i += len;
        // Four bytes hold the longest UTF-8 encoding of a code point.
        utf8proc_uint8_t buf[4];
        auto n = utf8proc_encode_char(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    return out;
}

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, len] = utf8::decode(text, i);
        // ESC (0x1B) becomes U+241B; DEL lies outside that row and has its own picture. Characters
        // that are not controls are copied as their original bytes, without encoding them again.
        if (cp < 0x20 || cp == 0x7F)
            utf8::append(out, cp == 0x7F ? U'\u2421' : char32_t(0x2400 + cp));
        else if (cp >= 0x80 && cp < 0xA0)
            out += fmt::format("<U+{:04X}>", unsigned(cp));
        else
            out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

std::string excerpt(std::string_view text, std::size_t max_chars)
{
    // The limit and the reported total both count source characters, so the printable form can be
    // longer than max_chars: one C1 control is drawn with eight.
    const std::size_t length = utf8::count(text);
    if (length <= max_chars)
        return printable(text);
    std::string digits = std::to_string(length);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: for 12345 that is at i = 2,
        // giving 12,345.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return printable(first_chars(text, max_chars)) + "\u2026 (" + grouped + " characters)";
}

std::string needle(std::string_view search)
{
    return lower(trim(search));
}

bool contains_lower(std::string_view haystack, std::string_view needle_text)
{
    return needle_text.empty() || lower(haystack).find(needle_text) != std::string::npos;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

std::string ascii_upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_upper(c);
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

std::optional<std::uint16_t> parse_port(std::string_view input)
{
    auto t = trim(input);
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    // Catches blank input and a lone "+", which would otherwise skip the loop and read as port 0.
    if (t.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so value never passes 655359 and cannot wrap, however long the
        // input. 65536 fails at its last digit; 00022 gives 22.
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::vector<std::string_view> split_code_points(std::string_view text, bool (*separator)(char32_t))
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = utf8::decode(text, i);
        // A malformed byte is not offered to separator and stays in its piece. The length tells it
        // from a real U+FFFD in the text, which takes three bytes.
        const bool malformed = c.code_point == utf8::REPLACEMENT && c.length == 1;
        if (!malformed && separator(c.code_point)) {
            out.push_back(text.substr(start, i - start));
            start = i + c.length;
        }
        i += c.length;
    }
    // The rest is added even when empty: "a," split at commas gives "a" and "", and an empty text
    // gives one empty piece.
    out.push_back(text.substr(start));
    return out;
}

std::string_view first_chars(std::string_view text, std::size_t count)
{
    std::size_t i = 0;
    // Steps by whole characters, so the cut does not fall inside a well-formed sequence; a shorter
    // text comes back whole.
    for (std::size_t k = 0; k < count && i < text.size(); ++k)
        i += utf8::decode(text, i).length;
    return text.substr(0, i);
}

namespace {
    constexpr std::string_view SENTENCE_ENDS[] = { ".", "!", "?", "\u2026" };
}

std::string with_full_stop(std::string_view text)
{
    std::string out(trim_end(text));
    // A view into out that is shortened for the test, while out keeps its closing marks. It must
    // not be read once out has grown.
    std::string_view end = out;
    // Closing quotes and brackets after the sentence's own mark.
    for (bool more = true; more;) {
        // Passes repeat until one removes nothing, because closings nest in varying order. For a
        // text ending in .") the first pass strips the bracket, the second the quote, and the full
        // stop is then found.
        more = false;
        for (std::string_view closing : { "\"", "'", ")", "]", "\u201d", "\u2019" })
            if (end.ends_with(closing)) {
                end.remove_suffix(closing.size());
                more = true;
            }
    }
    const bool ended = std::any_of(std::begin(SENTENCE_ENDS), std::end(SENTENCE_ENDS),
        [&](std::string_view mark) { return end.ends_with(mark); });
    if (!out.empty() && !ended)
        out += '.';
    return out;
}

bool has_control_character(std::string_view text, bool tab_allowed)
{
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, len] = utf8::decode(text, i);
        // Tested on code points, not bytes: 0x80 to 0x9F also occur as bytes inside ordinary
        // characters, as in U+2026 (E2 80 A6), and are no C1 controls there.
        if ((cp < 0x20 && !(tab_allowed && cp == '\t')) || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
            return true;
        i += len;
    }
    return false;
}

std::string thousands(std::uint64_t n)
{
    const std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // With 1234567 the commas come before i = 1 and i = 4, where six and three digits are
        // left: 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace tarvo_base::text

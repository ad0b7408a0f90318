/*
 * Classifies, folds, cleans and cuts text for labels, searches and comparisons. Nothing here keeps
 * state between calls. A search runs in two steps: needle trims and lowers the term once, then
 * contains_lower lowers each haystack before looking for it. Where characters matter, the loops
 * decode one code point at a time and advance by its byte length. Results of type string_view
 * point into the caller's text, which has to outlive them.
 */
#include "tarvo-state/text.hpp"

#include "tarvo-core/zemry/classifier.hpp"

#include <utf8proc.h>

#include <algorithm>

namespace tarvo_state::text {

bool is_alphanumeric(char32_t c)
{
    if (c < 128)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Only letter and number categories pass, so a combining accent standing on its own counts as
    // neither.
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

std::string lower(std::string_view text)
{
    return tarvo_core::zemry::to_lower(text);
}

void lower_in_place(std::string& text)
{
    // A single byte with the high bit set sends the whole text through lower, because byte-wise
    // folding is right for ASCII alone.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    } else {
        text = lower(text);
    }
}

std::string upper(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, len] = decode(text, i);
        i += len;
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
        auto [cp, len] = decode(text, i);
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(i, len));
        i += len;
    }
    return out;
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
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b)
{
    // ASCII folding never changes the length, so unequal sizes settle the answer before two copies
    // are made.
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::optional<std::uint16_t> parse_port(std::string_view input)
{
    auto t = trim(input);
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    if (t.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Testing after each digit keeps value at 65535 or less before the next multiplication, so
        // a long digit string cannot overflow. "+22" gives 22, "65536" gives nothing and "0" is
        // accepted.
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
        const auto c = tarvo_base::utf8::decode(text, i);
        // A bad byte decodes to the replacement character with length 1, whereas a real U+FFFD
        // takes three bytes. Bad bytes stay inside their piece and never reach separator.
        const bool malformed = c.code_point == tarvo_base::utf8::REPLACEMENT && c.length == 1;
        if (!malformed && separator(c.code_point)) {
            out.push_back(text.substr(start, i - start));
            start = i + c.length;
        }
        i += c.length;
    }
    // The tail is added even when empty, so n separators give n + 1 pieces and empty text gives
    // one empty piece.
    out.push_back(text.substr(start));
    return out;
}

std::string_view first_chars(std::string_view text, std::size_t count)
{
    std::size_t i = 0;
    for (std::size_t k = 0; k < count && i < text.size(); ++k)
        i += tarvo_base::utf8::decode(text, i).length;
    return text.substr(0, i);
}

} // namespace tarvo_state::text

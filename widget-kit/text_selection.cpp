/*
 * Classifies code points and splits UTF-8 text into grapheme clusters and runs of one character
 * class; all offsets are byte offsets into the given view. grapheme_end walks forward from a known
 * boundary, and safe_grapheme_start finds such a boundary by looking backwards.
 * token_range_for_offset needs both when the offset is at or past the end, then widens its range
 * over neighbours of the same class. No state outlives a call.
 */
#include "widget-kit/text_selection.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <utf8proc.h>

namespace widget_kit::text_selection {

using tarvo_base::text::is_white_space;
namespace utf8 = tarvo_base::utf8;

namespace {

    // Indic_Conjunct_Break=Consonant of the six scripts the rule covers.
    bool is_incb_consonant(char32_t c)
    {
        struct Span {
            char32_t lo, hi;
        };
        // Both ends are inclusive, so a lone letter is a span with equal ends. The scan is linear
        // and does not rely on the order of the spans.
        static constexpr Span spans[] = {
            { 0x0915, 0x0939 }, { 0x0958, 0x095F }, { 0x0978, 0x097F }, // Devanagari
            { 0x0995, 0x09A8 }, { 0x09AA, 0x09B0 }, { 0x09B2, 0x09B2 }, { 0x09B6, 0x09B9 },
            { 0x09DC, 0x09DD }, // Bengali
            { 0x09DF, 0x09DF }, { 0x09F0, 0x09F1 }, //
            { 0x0A95, 0x0AA8 }, { 0x0AAA, 0x0AB0 }, { 0x0AB2, 0x0AB3 }, { 0x0AB5, 0x0AB9 },
            { 0x0AF9, 0x0AF9 }, // Gujarati
            { 0x0B15, 0x0B28 }, { 0x0B2A, 0x0B30 }, { 0x0B32, 0x0B33 }, { 0x0B35, 0x0B39 },
            { 0x0B5C, 0x0B5D }, // Oriya
            { 0x0B5F, 0x0B5F }, { 0x0B71, 0x0B71 }, //
            { 0x0C15, 0x0C28 }, { 0x0C2A, 0x0C39 }, { 0x0C58, 0x0C5A }, // Telugu
            { 0x0D15, 0x0D3A }, // Malayalam
        };
        for (const auto& s : spans)
            if (c >= s.lo && c <= s.hi)
                return true;
        return false;
    }

    // Indic_Conjunct_Break=Linker: the viramas of those scripts.
    bool is_incb_linker(char32_t c)
    {
        return c == 0x094D || c == 0x09CD || c == 0x0ACD || c == 0x0B4D || c == 0x0C4D
            || c == 0x0D4D;
    }

    // The viramas have the Extend class too, so grapheme_end has to test for a linker before it
    // asks this; otherwise no conjunct would reach state 2.
    bool is_incb_extend(char32_t c)
    {
        auto bc = utf8proc_get_property(utf8proc_int32_t(c))->boundclass;
        return bc == UTF8PROC_BOUNDCLASS_EXTEND || bc == UTF8PROC_BOUNDCLASS_ZWJ;
    }

    bool is_general_combining(char32_t c)
    {
        return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF)
            || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF)
            || (c >= 0xFE00 && c <= 0xFE2F) || (c >= 0xE0100 && c <= 0xE01EF);
    }

    bool is_ascii(unsigned char c)
    {
        return c < 0x80;
    }

} // namespace

bool is_word_char(char32_t c)
{
    if (c == U'_')
        return true;
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    switch (utf8proc_category(utf8proc_int32_t(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
        return true;
    // U+093E, a Devanagari vowel sign, passes; U+0301 fails the lower bound and U+20D7 fails the
    // combining test.
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_MN:
        // Vowel signs and similar marks of the scripts are Alphabetic; the general combining
        // diacritics and variation selectors are not.
        return c >= 0x0900 && !is_general_combining(c);
    default:
        return false;
    }
}

std::size_t grapheme_end(std::string_view text, std::size_t start)
{
    if (start >= text.size())
        return text.size();
    utf8::Decoded prev = utf8::decode(text, start);
    std::size_t pos = start + prev.length;
    // utf8proc keeps its memory of emoji sequences and flag pairs here, so it starts at 0 for each
    // cluster and the adjacent pairs must be passed in order.
    utf8proc_int32_t state = 0;
    // GB9c: 0 outside a conjunct, 1 after a consonant (and extends), 2 once a linker followed it.
    int conjunct = is_incb_consonant(prev.code_point) ? 1 : 0;
    while (pos < text.size()) {
        utf8::Decoded cur = utf8::decode(text, pos);
        bool brk = utf8proc_grapheme_break_stateful(
            utf8proc_int32_t(prev.code_point), utf8proc_int32_t(cur.code_point), &state);
        // Example: U+0915 U+094D U+0915 goes to 1, then to 2 at the virama, and the break before
        // the second consonant is cancelled. Without the virama the state is still 1 and the break
        // stands.
        if (brk && conjunct == 2 && is_incb_consonant(cur.code_point))
            brk = false;
        if (brk)
            return pos;
        // Updated after the decision, so the state describes the text before the next character.
        // An extender leaves it unchanged, hence consonant, virama, ZWJ, consonant still joins.
        if (is_incb_consonant(cur.code_point))
            conjunct = 1;
        else if (is_incb_linker(cur.code_point) && conjunct >= 1)
            conjunct = 2;
        else if (!(is_incb_extend(cur.code_point) && conjunct >= 1))
            conjunct = 0;
        prev = cur;
        pos += cur.length;
    }
    return text.size();
}

std::size_t safe_grapheme_start(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    // Two neighbouring ASCII characters belong to different clusters unless they are CR LF. In
    // "a\r\n", offset 2 lies inside that pair, so the scan goes on to 1. At the end of the text no
    // byte follows, so there only a line feed counts.
    for (std::size_t j = offset; j > 0; --j) {
        unsigned char before = static_cast<unsigned char>(text[j - 1]);
        if (before == '\n')
            return j;
        if (j < text.size() && is_ascii(before) && is_ascii(static_cast<unsigned char>(text[j]))
            && !(before == '\r' && text[j] == '\n'))
            return j;
    }
    return 0;
}

std::optional<kit::ByteRange> token_range_for_offset(std::string_view text, std::size_t offset)
{
    if (text.empty())
        return std::nullopt;
    std::size_t at = offset;
    if (offset >= text.size()) {
        // The start of the last grapheme cluster.
        std::size_t pos = safe_grapheme_start(text, utf8::previous_start(text, text.size()));
        // Stops when the next cluster end is the end of the text, which leaves pos at the start of
        // the last cluster.
        for (std::size_t next = grapheme_end(text, pos); next < text.size();
             next = grapheme_end(text, pos))
            pos = next;
        at = pos;
    } else {
        // Bytes of the form 10xxxxxx continue a character, so an offset inside one is moved back
        // to its lead byte before decoding.
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            --at;
    }
    char32_t c = utf8::decode(text, at).code_point;
    // In "foo bar", offset 4 gives 4..7, offset 3 gives the space at 3..4, and offset 7 takes the
    // last cluster and gives 4..7.
    int kind = is_white_space(c) ? 0 : is_word_char(c) ? 1 : 2;
    auto same = [&](char32_t x) {
        return (is_white_space(x) ? 0 : is_word_char(x) ? 1 : 2) == kind;
    };
    std::size_t start = at;
    while (start > 0) {
        std::size_t p = utf8::previous_start(text, start);
        if (!same(utf8::decode(text, p).code_point))
            break;
        start = p;
    }
    std::size_t end = at;
    while (end < text.size()) {
        utf8::Decoded d = utf8::decode(text, end);
        if (!same(d.code_point))
            break;
        end += d.length;
    }
    if (start < end)
        return kit::ByteRange { start, end };
    return std::nullopt;
}

} // namespace widget_kit::text_selection

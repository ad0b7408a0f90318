/*
 * Checks the text helpers with tables of inputs and expected results: trimming, white space,
 * letter case, port numbers, and text prepared for display. Several helpers come in an ASCII and a
 * Unicode form, and the tables pin down where the two differ. Many rows sit just beside a
 * boundary, such as the byte before a letter range or a sequence cut short, because that is where
 * a change would go wrong unnoticed. The helpers are called directly and the tests share no state.
 */
#include "tarvo-base/excerpt.hpp"
#include "tarvo-base/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

namespace text = tarvo_base::text;

TEST(Trim, AsciiTrimsTheSixAsciiSpacesOnly)
{
    struct Case {
        std::string in;
        // Expected results of trimming both ends, the start alone and the end alone.
        std::string both, start, end;
    };
    // The strings with NUL are given a length of 3, since a plain literal would be read only up to
    // its first NUL.
    const Case cases[] = {
        { "", "", "", "" },
        { " \t\n\v\f\r", "", "", "" },
        { "  a b  ", "a b", "a b  ", "  a b" },
        { "\tx\r\n", "x", "x\r\n", "\tx" },
        // No-break space is not ASCII white space.
        { "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0" },
        { std::string("\0x\0", 3), std::string("\0x\0", 3), std::string("\0x\0", 3),
            std::string("\0x\0", 3) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::trim_ascii(c.in), c.both) << c.in;
        EXPECT_EQ(text::trim_ascii_start(c.in), c.start) << c.in;
        EXPECT_EQ(text::trim_ascii_end(c.in), c.end) << c.in;
    }
}

TEST(Trim, UnicodeTrimsEveryWhiteSpaceCharacter)
{
    // Each White_Space character on both sides of a word that ends in a non-space character
    // sharing its lead byte (U+200B ZERO WIDTH SPACE is not white space).
    const char* spaces[] = { "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0",
        "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80" };
    for (const char* s : spaces) {
        // U+200B is E2 80 8B and shares its first two bytes with spaces such as U+2000 (E2 80 80),
        // so a trim that matched single bytes would cut into it.
        const std::string word = "w\xE2\x80\x8B";
        // Two spaces in front, so that trimming the start has to repeat.
        const std::string padded = std::string(s) + s + word + s;
        EXPECT_EQ(text::trim(padded), word) << padded;
        EXPECT_EQ(text::trim_start(padded), word + s) << padded;
        EXPECT_EQ(text::trim_end(padded), std::string(s) + s + word) << padded;
    }
}

TEST(Trim, UnicodeLeavesMalformedBytesAndNonSpaces)
{
    struct Case {
        std::string in;
        std::string both;
    };
    // Trimming stops at the first thing that does not decode as white space and leaves its bytes
    // alone. In the last row the stray byte at the end therefore shields the space before it.
    const Case cases[] = {
        { "", "" }, { "\xE3\x80\x80\xC2\xA0 ", "" },
        { " \xA0 ", "\xA0" }, // a lone continuation byte, not U+00A0
        { " \xC2 ", "\xC2" }, // a cut-short sequence
        { "\xE2\x80\x8B", "\xE2\x80\x8B" }, // U+200B
        { "\xE2\x80\xAF\xE2\x80", "\xE2\x80" }, // white space, then a cut-short sequence
        { "x\xE2\x80\xAF\x80", "x\xE2\x80\xAF\x80" }, // a stray byte after white space
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::trim(c.in), c.both) << c.in;
}

TEST(WhiteSpace, IsTheUnicodeProperty)
{
    // The first and last of a range stand for it: 0x09 and 0x0D, 0x2000 and 0x200A.
    for (char32_t c : { 0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
             0x202F, 0x205F, 0x3000 })
        EXPECT_TRUE(text::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // Direct neighbours of the ranges above, such as 0x08 and 0x0E, and invisible characters such
    // as U+200B and U+FEFF that do not count as white space.
    for (char32_t c : { 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x180E, 0x200B, 0x200C, 0x2060, 0xFEFF })
        EXPECT_FALSE(text::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // The result is a length in bytes: U+3000 takes three. It is 0 where another character stands
    // and also for an offset past the end.
    EXPECT_EQ(text::white_space_length("a\xE3\x80\x80", 1), 3u);
    EXPECT_EQ(text::white_space_length("a\xE3\x80\x80", 0), 0u);
    EXPECT_EQ(text::white_space_length("a", 5), 0u);
}

TEST(TextLower, AsciiAndUnicodeText)
{
    struct Case {
        const char* text;
        const char* lowered;
    };
    // Lowering can lengthen the text: İ is two bytes (C4 B0) and becomes an i with a combining
    // dot, three bytes (69 CC 87), so the result cannot be assumed to fit in place.
    for (const Case& c : {
             Case { "", "" }, Case { "Git PULL origin-Main_1 @[Z]", "git pull origin-main_1 @[z]" },
             Case { "\xc3\x84RGER", "\xc3\xa4rger" }, // "ÄRGER": one non-ASCII letter lowers all
             Case { "SUDO \xce\xa3\xce\xa9", "sudo \xcf\x83\xcf\x89" }, // Greek ΣΩ
             Case { "\xc4\xb0STANBUL", "i\xcc\x87stanbul" }, // İ keeps its dot
         })
        EXPECT_EQ(text::lower(c.text), c.lowered) << c.text;
}

TEST(Case, AsciiFoldsLettersOnlyAndComparesWithoutAllocating)
{
    // The signs @ and [ enclose A to Z, and ` and { enclose a to z; a range test off by one would
    // change them. The two-byte letters pass through.
    EXPECT_EQ(text::ascii_lower("Web-1 \xC3\x84Z@["), "web-1 \xC3\x84z@[");
    EXPECT_EQ(text::ascii_upper("web-1 \xC3\xA4z`{"), "WEB-1 \xC3\xA4Z`{");
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // @ is 0x40 and ` is 0x60, the same 0x20 apart as A and a, so comparing with that bit ignored
    // would make them equal.
    for (const Case& c : {
             Case { "", "", true }, Case { "YES", "yes", true }, Case { "Web-1", "wEB-1", true },
             Case { "yes", "yes ", false },
             Case { "@", "`", false }, // the bytes beside the letters are not folded
             Case { "\xC3\x84", "\xC3\xA4", false }, // no Unicode folding
         })
        EXPECT_EQ(text::iequals_ascii(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(PortText, TrimmedDigitsUpTo65535)
{
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    };
    // 65536 must be refused, not narrowed: in 16 bits it would wrap to 0, which is itself accepted
    // here. White space is trimmed at the ends only, so "2 2" fails. The literal before 443 is
    // split because the digits would otherwise be read as part of the hex escape.
    for (const Case& c : {
             Case { "22", 22 },
             Case { " +8080\t", 8080 },
             Case { "\xE3\x80\x80"
                    "443",
                 443 }, // ideographic space is white space
             Case { "0", 0 },
             Case { "65535", 65535 },
             Case { "65536", std::nullopt },
             Case { "", std::nullopt },
             Case { "+", std::nullopt },
             Case { "2 2", std::nullopt },
             Case { "-1", std::nullopt },
         })
        EXPECT_EQ(text::parse_port(c.text), c.port) << c.text;
}

// A control shows as which one it is: two names that differ only in one control never look
// alike, and none breaks the line.
TEST(Labels, ControlsShowAsWhatTheyAreAndCharactersCountWhole)
{
    // Controls below 0x20 map to U+2400 plus their value, so ESC (0x1B) shows as U+241B. DEL has
    // its own symbol, U+2421, and U+009B is spelled out by its number.
    EXPECT_EQ(text::printable("a\x1b[31mb\nc\x7f\xC2\x9B\t\r"),
        "a\u241B[31mb\u240A"
        "c\u2421<U+009B>\u2409\u240D");
    EXPECT_NE(text::printable("two\nlines"), text::printable("two\rlines"));
    EXPECT_EQ(text::printable("\xE2\x80\xAEtxt"), "\xE2\x80\xAEtxt") << "the text system marks it";
    // The count is in characters: two of them here are three bytes.
    EXPECT_EQ(text::first_chars("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
    EXPECT_EQ(text::first_chars("ab", 5), "ab");
    // A search text is trimmed and lowered once by needle(); contains_lower then expects it in
    // lower case and ignores the case of the text searched.
    EXPECT_EQ(text::needle("  R\xC3\x89SEAU "), "r\xC3\xA9seau");
    EXPECT_TRUE(text::contains_lower("Prod DB", "d d"));
    EXPECT_TRUE(text::contains_lower("x", ""));
    EXPECT_FALSE(text::contains_lower("Prod", "dbx"));
}

// A reason another sentence follows keeps or gains its full stop, never a second one.
TEST(Labels, AnOutsideValueIsQuotedOnOneLineWithItsLength)
{
    EXPECT_EQ(tarvo_base::text::excerpt("Mirelock"), "Mirelock");
    EXPECT_EQ(tarvo_base::text::excerpt("a\nb"), "a\u240Ab");
    // The length quoted is that of the full text, 204,800 plus the line break, not of the 60
    // characters kept.
    const std::string long_text = std::string(204800, 'x') + "\n";
    EXPECT_EQ(
        tarvo_base::text::excerpt(long_text), std::string(60, 'x') + "\u2026 (204,801 characters)");
    EXPECT_EQ(
        tarvo_base::text::excerpt("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9\u2026 (3 characters)");
}

TEST(Sentences, AReasonEndsWithOneFullStop)
{
    // White space at the end goes first. A closing quote or bracket is looked past, so a stop
    // inside it counts, but without one the new stop goes after the quote. A dot inside "1.2" does
    // not count, and an empty reason stays empty.
    const std::pair<const char*, const char*> cases[] = {
        { "Connection refused", "Connection refused." },
        { "Connection refused.", "Connection refused." },
        { "Connection refused. ", "Connection refused." },
        { "timed out\n", "timed out." },
        { "Is it up?", "Is it up?" },
        { "Stop!", "Stop!" },
        { "Waiting\u2026", "Waiting\u2026" },
        { "It said \"no.\"", "It said \"no.\"" },
        { "(see the log.)", "(see the log.)" },
        { "the server said \"bye\"", "the server said \"bye\"." },
        { "version 1.2", "version 1.2." },
        { "", "" },
        { "  ", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(text::with_full_stop(in), out) << in;
}

} // namespace

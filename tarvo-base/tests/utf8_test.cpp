/*
 * Checks UTF-8 validation, repair, decoding, stepping back and encoding at the byte level. One
 * shared table pairs each byte string with its validity and its repaired form, while the other
 * tests bring their own tables. Throughout, what is malformed is handled one byte at a time, and
 * what cannot be represented turns into U+FFFD, so the operations must agree on where a character
 * starts and how long it is.
 */
#include "tarvo-base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace utf8 = tarvo_base::utf8;

// CASES builds its expected texts from this. Objects at namespace scope in one source file are
// initialised in the order they are defined, so it has to stay above the table.
const std::string R(utf8::REPLACEMENT_TEXT);

// For valid bytes the repaired text equals the input. The bytes are a std::string so that a row
// can hold a NUL.
struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string repaired; // what to_valid makes of it
};

// Well-formed boundaries and every kind of malformed sequence, each byte of a malformed one
// becoming one U+FFFD.
const Case CASES[] = {
    { "empty", "", true, "" },
    { "ascii", "plain text", true, "plain text" },
    { "nul is a character", std::string("a\0b", 3), true, std::string("a\0b", 3) },
    { "two-byte smallest", "\xC2\x80", true, "\xC2\x80" },
    { "three-byte smallest", "\xE0\xA0\x80", true, "\xE0\xA0\x80" },
    { "four-byte smallest", "\xF0\x90\x80\x80", true, "\xF0\x90\x80\x80" },
    { "largest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF" },
    { "before the surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF" },
    { "after the surrogates", "\xEE\x80\x80", true, "\xEE\x80\x80" },
    { "replacement character itself", "\xEF\xBF\xBD", true, "\xEF\xBF\xBD" },
    { "lone continuation", "a\x80z", false, "a" + R + "z" },
    { "overlong slash, two bytes", "\xC0\xAF", false, R + R },
    { "overlong, C1 lead", "\xC1\xBF", false, R + R },
    { "overlong, three bytes", "\xE0\x80\xAF", false, R + R + R },
    { "overlong, four bytes", "\xF0\x80\x80\xAF", false, R + R + R + R },
    { "high surrogate", "\xED\xA0\x80", false, R + R + R },
    { "low surrogate", "\xED\xBF\xBF", false, R + R + R },
    { "past U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R },
    { "F5 lead", "\xF5\x80\x80\x80", false, R + R + R + R },
    { "FF byte", "\xFF", false, R },
    { "cut short at the end", "ok\xE2\x82", false, "ok" + R + R },
    { "cut short by ascii", "\xE2\x82z", false, R + R + "z" },
    { "four-byte cut short", "\xF0\x9F\x98", false, R + R + R },
    { "valid after invalid", "\xFF\xC3\xA9", false, R + "\xC3\xA9" },
};

TEST(Utf8, ValidatesAndRepairsByteForByte)
{
    for (const auto& c : CASES) {
        EXPECT_EQ(utf8::is_valid(c.bytes), c.valid) << c.name;
        EXPECT_EQ(utf8::to_valid(c.bytes), c.repaired) << c.name;
        // Whatever went in, the repaired text must itself pass validation.
        EXPECT_TRUE(utf8::is_valid(utf8::to_valid(c.bytes))) << c.name;
    }
}

TEST(Utf8, DecodesCodePointsAndLengths)
{
    struct Decode {
        std::string text;
        std::size_t offset;
        char32_t code_point;
        std::size_t length;
    };
    // A malformed byte gives length 1, so a walk through the text still moves on; only the end, or
    // an offset past it, gives length 0, which is what tells the walk to stop.
    const Decode cases[] = {
        { "A", 0, U'A', 1 }, { "\xC3\xA9", 0, 0xE9, 2 }, { "\xE2\x82\xAC", 0, 0x20AC, 3 },
        { "\xF0\x9F\x98\x80", 0, 0x1F600, 4 }, { "x\xF0\x9F\x98\x80", 1, 0x1F600, 4 },
        { "\xED\xA0\x80", 0, utf8::REPLACEMENT, 1 }, { "\xE2\x82", 0, utf8::REPLACEMENT, 1 },
        { "\xE2\x82\xAC", 1, utf8::REPLACEMENT, 1 }, // inside a sequence
        { "ab", 2, 0, 0 }, // at the end
        { "ab", 9, 0, 0 }, // past it
    };
    for (const auto& c : cases) {
        auto d = utf8::decode(c.text, c.offset);
        EXPECT_EQ(d.code_point, c.code_point) << c.text << " @" << c.offset;
        EXPECT_EQ(d.length, c.length) << c.text << " @" << c.offset;
    }
}

TEST(Utf8, FindsThePreviousCharacterStart)
{
    // Starts are at a 0, é 1, 😀 3, the stray byte 7 and z 8; the text is 9 bytes long.
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80\x80z"; // a é 😀 <stray> z
    // At 0 the result stays 0, so a loop going backwards has to test for the start itself.
    EXPECT_EQ(utf8::previous_start(text, 0), 0u);
    EXPECT_EQ(utf8::previous_start(text, 1), 0u);
    EXPECT_EQ(utf8::previous_start(text, 3), 1u);
    EXPECT_EQ(utf8::previous_start(text, 7), 3u);
    EXPECT_EQ(utf8::previous_start(text, 8), 7u); // the stray continuation byte alone
    EXPECT_EQ(utf8::previous_start(text, 9), 8u);
    EXPECT_EQ(utf8::previous_start(text, 99), 8u); // clamped to the end
}

TEST(Utf8, EncodesEveryLengthAndReplacesWhatCannotBeEncoded)
{
    struct Encode {
        char32_t c;
        std::string bytes;
    };
    // The rows sit on both sides of each change in length: 0x7F is the last of one byte, 0x7FF of
    // two, 0xFFFF of three. The last two, a surrogate and a value past U+10FFFF, have no encoding.
    const Encode cases[] = {
        { 0x24, "\x24" },
        { 0x7F, "\x7F" },
        { 0x80, "\xC2\x80" },
        { 0x7FF, "\xDF\xBF" },
        { 0x800, "\xE0\xA0\x80" },
        { 0xFFFF, "\xEF\xBF\xBF" },
        { 0x10000, "\xF0\x90\x80\x80" },
        { 0x10FFFF, "\xF4\x8F\xBF\xBF" },
        { 0xD800, R },
        { 0x110000, R },
    };
    for (const auto& c : cases) {
        std::string out;
        utf8::append(out, c.c);
        EXPECT_EQ(out, c.bytes) << std::hex << static_cast<unsigned>(c.c);
        // Only the length is compared, since the last two rows come back as U+FFFD and not as the
        // value put in.
        auto back = utf8::decode(out, 0);
        EXPECT_EQ(back.length, out.size());
    }
}

} // namespace

/*
 * Checks the JSON string writer against exact output and against the parser, which must read back
 * the same text but, unlike the writer, refuses bytes that are not UTF-8.
 */
#include "tarvo-base/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace json = tarvo_base::json;

TEST(JsonWriteString, EscapesQuotesBackslashesAndControlsOnly)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        { "", R"("")" }, { "plain", R"("plain")" }, { "say \"hi\"", R"("say \"hi\"")" },
        { "C:\\dir", R"("C:\\dir")" }, { "\b\f\n\r\t", R"("\b\f\n\r\t")" },
        { std::string("\0\x01\x1F", 3), R"("\u0000\u0001\u001f")" },
        { "\x7F/", "\"\x7F/\"" }, // DEL and the slash stay as they are
        { "caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"" },
        { "\xFF", "\"\xFF\"" }, // bytes pass through; callers hand in valid text
    };
    for (const auto& c : cases) {
        // The writer appends, so what already stands in the string has to survive.
        std::string out = "prefix:";
        json::write_string(out, c.in);
        EXPECT_EQ(out, "prefix:" + c.out) << c.in;
    }
}

TEST(JsonWriteString, ReadsBackAsTheSameText)
{
    // Starts at 1 because NUL has its own case above, then adds one character each of two, three
    // and four bytes.
    std::string text;
    for (int c = 1; c < 0x80; ++c)
        text += static_cast<char>(c);
    text += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::string encoded;
    json::write_string(encoded, text);
    auto value = json::parse(encoded);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value->kind, json::Kind::String);
    EXPECT_EQ(value->text, text);
}

TEST(JsonParse, RefusesStringsThatAreNotUtf8)
{
    // A byte UTF-8 never uses, a slash spread over two bytes, and the surrogate U+D800.
    for (std::string bad : { "\"\xFF\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"" }) {
        auto value = json::parse(bad);
        ASSERT_FALSE(value) << bad;
        EXPECT_NE(value.error().find("invalid unicode code point"), std::string::npos)
            << value.error();
    }
    // The two escapes make one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    auto escaped = json::parse(R"("\ud83d\ude00")");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->text, "\xF0\x9F\x98\x80");
}

} // namespace

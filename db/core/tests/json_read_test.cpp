// JSON read with its numbers' digits kept: a number the JSON model would round or rewrite is
// kept as its literal, survives writing and reading again, and is written back as it came.

#include "db/core/data/json_read.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_core::data;
using nlohmann::json;

TEST(JsonReadExact, KeepsTheLiteralsADoubleWouldChange)
{
    const char* text = R"({"plain": 1.5, "zeros": 1.50, "past64": 12345678901234567890123,
        "digits": 3.14159265358979323846264, "exponent": 1e3, "u64": 18446744073709551615,
        "i64": -9223372036854775808, "nested": [0.1, 0.10, {"k": -1E-400}], "word": "1.50"})";
    auto read = read_json_exact(text, 16);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(write_json_exact(*read),
        R"({"digits":3.14159265358979323846264,"exponent":1e3,"i64":-9223372036854775808,)"
        R"("nested":[0.1,0.10,{"k":-1E-400}],"past64":12345678901234567890123,"plain":1.5,)"
        R"("u64":18446744073709551615,"word":"1.50","zeros":1.50})");
    // What a double holds as written stays a number; the rest reads back as its literal.
    EXPECT_TRUE((*read)["plain"].is_number_float());
    EXPECT_TRUE((*read)["u64"].is_number_unsigned());
    EXPECT_EQ(exact_number((*read)["zeros"]), "1.50");
    EXPECT_EQ(exact_number((*read)["word"]), std::nullopt);
    EXPECT_EQ(exact_number((*read)["plain"]), std::nullopt);
    // A kept number passes through a plain write and read.
    const auto again = read_json(read->dump(), 16);
    ASSERT_TRUE(again);
    EXPECT_EQ(write_json_exact(*again), write_json_exact(*read));
    // A repeated key keeps its last value, as the library's reader does.
    EXPECT_EQ(write_json_exact(*read_json_exact(R"({"b": 1, "b": 2.50})", 4)), R"({"b":2.50})");
    EXPECT_EQ(exact_number_json("12345678901234567890123").value(),
        json(std::string(exact_number_mark) + "12345678901234567890123"));
    EXPECT_EQ(exact_number_json("5").value(), json(5));
    EXPECT_EQ(exact_number_json("1e999").value(), json(std::string(exact_number_mark) + "1e999"));
    EXPECT_FALSE(exact_number_json("1 OR 1"));
    // "-0" keeps its sign (the library reads the integer 0); "0" and "-0.0" are numbers.
    EXPECT_EQ(
        write_json_exact(*read_json_exact("[-0, 0, -0.0, 10, -10]", 4)), "[-0,0,-0.0,10,-10]");
    EXPECT_EQ(exact_number_json("-0").value(), json(std::string(exact_number_mark) + "-0"));
    // A mark before something that is no number literal is a string like any other.
    EXPECT_EQ(exact_number(json(std::string(exact_number_mark) + "1;")), std::nullopt);
}

TEST(JsonReadExact, RefusesWhatThePlainReaderRefuses)
{
    for (const char* text : { "{", "[1,]", "01", "[1] x", "[1e999]", R"({"a" 1})" }) {
        EXPECT_FALSE(read_json(text, 8)) << text;
        auto exact = read_json_exact(text, 8);
        ASSERT_FALSE(exact) << text;
        EXPECT_EQ(exact.error().find("[json.exception"), std::string::npos) << exact.error();
    }
    EXPECT_EQ(read_json_exact("[[[1]]]", 2).error(), "nesting deeper than 2 levels");
}

TEST(JsonText, TakesEveryNumberTheGrammarAllows)
{
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& text : { std::string("[1e400, -0.000000000000000000001, 1E+5]"),
             std::string(R"( {"a": [{"b": null}, true, false, "\u00e9\n"], "": {}} )"),
             std::string(R"("x")"), std::string("[1" + std::string(500, '0') + "]"), deep })
        EXPECT_TRUE(is_json_text(text)) << text.substr(0, 60);
    for (const char* text : { "", "[1,]", R"({"a"})", "01", "1.", "-", R"("\x")", R"("a)", "[1] x",
             "[", "{\"a\":1,}", "nul", "\"\x01\"", "\"\xff\"", "[1 2]" })
        EXPECT_FALSE(is_json_text(text)) << text;
}

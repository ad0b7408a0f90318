/*
 * Fixes the ordering, display text, JSON forms and deep copying of `Value`. Most tests walk a
 * table that pairs a value with the exact text or sign expected, so a new rule is covered by
 * adding a row. Ordering is tried in both directions, and the code point count is compared with
 * the text that is really shown. The strings are compared byte for byte, so a change in spacing,
 * key order or number format fails here.
 */
#include "db/core/core/value.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace tarvo_db_core::core;

namespace {

// Entries come in through a std::map and so are sorted by key: a case that lists b before a is
// still written out with a first.
Value doc(std::map<std::string, Value> m)
{
    return Value::document(std::move(m));
}
Value i(std::int64_t v)
{
    return Value::integer(v);
}
Value f(double v)
{
    return Value::floating(v);
}
Value t(std::string v)
{
    return Value::text(std::move(v));
}

// A std::strong_ordering compares only with a literal zero, so it is reduced to -1, 0 or 1 to be
// matched against a number from a table.
int sign(std::strong_ordering o)
{
    return o < 0 ? -1 : o > 0 ? 1 : 0;
}

} // namespace

// Different kinds have a fixed rank, whatever they hold: numbers come before decimals, text before
// bytes, date-times before dates, and null after every other kind tried here. Integers and floats
// share one scale, so 1 equals 1.0.
TEST(ValueOrder, FollowsNullLastNumericAndCrossVariantRules)
{
    double nan = std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    // Floats follow a total order: -0.0 is below 0.0, an integer 0 counts as 0.0, and NaN is above
    // infinity yet equal to itself. Decimals compare as text, so "10" is below "9" because '1'
    // sorts before '9'. Arrays go element by element, so [2] is above [1, 5], and length decides
    // only when one is a prefix of the other. Documents compare entry by entry, key before value:
    // {a: 1} is below {b: 0}. Text and bytes compare as unsigned bytes, so 0xFF is above 0x01.
    struct Case {
        const char* name;
        Value a, b;
        int expected;
    } cases[] = {
        { "null equals null", Value::null(), Value::null(), 0 },
        { "int below null", i(5), Value::null(), -1 },
        { "null above bool", Value::null(), Value::boolean(false), 1 },
        { "int equals float", i(1), f(1.0), 0 },
        { "int above smaller float", i(2), f(1.5), 1 },
        { "negative zero below zero", f(-0.0), f(0.0), -1 },
        { "int zero above negative zero", i(0), f(-0.0), 1 },
        { "nan above infinity", f(nan), f(inf), 1 },
        { "nan above int", f(nan), i(INT64_MAX), 1 },
        { "nan equals same nan", f(nan), f(nan), 0 },
        { "decimal compares text", Value::decimal("10"), Value::decimal("9"), -1 },
        { "int below any decimal", i(1000), Value::decimal("1"), -1 },
        { "float below any decimal", f(1e300), Value::decimal("0"), -1 },
        { "prefix text shorter first", t("ab"), t("abc"), -1 },
        { "text before bytes", t("zzz"), Value::bytes({ 0 }), -1 },
        { "date after datetime", Value::date({ 2000, 1, 1 }),
            Value::date_time({ { 1990, 1, 1 }, { 0, 0 } }), 1 },
        { "shorter array first", Value::array({ i(1) }), Value::array({ i(1), i(2) }), -1 },
        { "array element decides", Value::array({ i(2) }), Value::array({ i(1), i(5) }), 1 },
        { "document keys first", doc({ { "a", i(1) } }), doc({ { "b", i(0) } }), -1 },
        { "fewer entries first", doc({ { "a", i(1) } }), doc({ { "a", i(1) }, { "b", i(2) } }),
            -1 },
        { "entry value decides", doc({ { "a", i(2) } }), doc({ { "a", i(1) }, { "b", i(0) } }), 1 },
        { "bytes unsigned", Value::bytes({ 0xFF }), Value::bytes({ 0x01 }), 1 },
        { "text bytes unsigned", t("\xC3\xA9"), t("z"), 1 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(cmp(c.a, c.b)), c.expected) << c.name;
        // The swapped call must give the opposite sign; an order that disagrees with itself would
        // break sorting.
        EXPECT_EQ(sign(cmp(c.b, c.a)), -c.expected) << c.name << " (reversed)";
    }
}

// Floats are written without an exponent, so 1e21 shows all 22 digits, and NaN loses its sign.
// Years are padded to four digits and take a plus sign from 10000 on. Fractions of a second are
// dropped, not rounded: 86399 s with 999,999,999 ns stays 23:59:59. Nanoseconds of 1,000,000,000
// or more mark a leap second, shown as 23:59:60.
TEST(ValueDisplay, WritesEveryVariantWithinBounds)
{
    struct Case {
        Value v;
        std::string expected;
    } cases[] = {
        { Value::null(), "NULL" },
        { Value::boolean(true), "true" },
        { i(-42), "-42" },
        { f(100.0), "100" },
        { f(0.1), "0.1" },
        { f(1e21), "1000000000000000000000" },
        { f(1e-7), "0.0000001" },
        { f(-0.0), "-0" },
        { f(std::numeric_limits<double>::infinity()), "inf" },
        { f(-std::numeric_limits<double>::infinity()), "-inf" },
        { f(-std::numeric_limits<double>::quiet_NaN()), "NaN" },
        { Value::bytes({}), "<0 bytes>" },
        { Value::array({ i(1) }), "[1 items]" },
        { doc({}), "{0 fields}" },
        { Value::date_time({ { 2024, 1, 2 }, { 86399, 999'999'999 } }), "2024-01-02 23:59:59" },
        { Value::date({ 42, 3, 4 }), "0042-03-04" },
        { Value::date({ -1, 3, 4 }), "-0001-03-04" },
        { Value::date({ 12345, 3, 4 }), "+12345-03-04" },
        { Value::date({ 0, 1, 1 }), "0000-01-01" },
        { Value::date({ 9999, 12, 31 }), "9999-12-31" },
        { Value::date({ 10000, 1, 1 }), "+10000-01-01" },
        { Value::date_time({ { 2016, 12, 31 }, { 86399, 1'000'000'000 } }), "2016-12-31 23:59:60" },
        { Value::date_time({ { 1999, 10, 9 }, { 36000, 0 } }), "1999-10-09 10:00:00" },
        { Value::time({ 3661, 5 }), "01:01:01" },
        { Value::object_id("65a1"), "ObjectId(65a1)" },
        { Value::unsupported("box"), "UNSUPPORTED<box>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(as_display_string_truncated(c.v), c.expected);
}

TEST(ValueDisplay, CutsLongTextByCharactersAfterByteLimit)
{
    // Exactly 1,000 bytes pass unchanged; one byte more and the text is cut to 1,000 characters
    // with three dots added, which makes it 1,003 long.
    EXPECT_EQ(as_display_string_truncated(t(std::string(1000, 'a'))), std::string(1000, 'a'));
    EXPECT_EQ(
        as_display_string_truncated(t(std::string(1001, 'a'))), std::string(1000, 'a') + "...");
    // 600 two-byte characters are 1200 bytes: cut at 1000 characters keeps all 600.
    std::string wide;
    for (int k = 0; k < 600; ++k)
        wide += "\xC3\xA9";
    EXPECT_EQ(as_display_string_truncated(t(wide)), wide + "...");
    // The wrapper counts towards the limit: 9 characters of "ObjectId(", 988 of the id and 3 dots
    // make 1,000, and the closing bracket comes on top.
    std::string id(1200, 'x');
    EXPECT_EQ(as_display_string_truncated(Value::object_id(id)),
        "ObjectId(" + std::string(988, 'x') + "...)");
}

// The count taken without building the text agrees with the text shown, for every kind and
// both sides of the fixed forms and of the 1,000-byte cut.
TEST(ValueDisplay, CodePointsAreThoseOfTheShownText)
{
    // 1,200 bytes are over the byte limit while 600 characters are under the character limit, so
    // the shown text is all 600 plus the dots, 603 in total.
    std::string wide;
    for (int k = 0; k < 600; ++k)
        wide += "\xC3\xA9";
    // Characters of one to four bytes, many across the eight-byte steps of the count.
    std::string mixed;
    // The literal is split because a hex escape takes in every hex digit that follows: the b, c
    // and d would otherwise become part of it. One round is 11 bytes and 6 characters; as 11 and 8
    // share no factor, successive rounds start at every offset within an eight-byte step.
    for (int k = 0; k < 20; ++k)
        mixed += "a\xF0\x9F\x99\x82"
                 "bc\xE2\x82\xAC"
                 "d";
    // Neighbouring entries sit on either side of a change in width: 1,000 and 1,001 bytes of text,
    // 99 and 100 hours, years of four and five digits.
    const Value values[] = {
        Value::null(),
        Value::boolean(false),
        i(0),
        i(-7),
        i(std::numeric_limits<std::int64_t>::min()),
        i(std::numeric_limits<std::int64_t>::max()),
        f(0.1),
        f(-0.0),
        t(""),
        t("\xD7\x90\xD7\x91 ok"),
        t(std::string(1000, 'a')),
        t(std::string(1001, 'a')),
        t(wide),
        t(mixed),
        Value::json(R"({"a":1})"),
        Value::decimal("-12.50"),
        Value::bytes({ 1, 2, 3 }),
        Value::array({ i(1), i(2) }),
        doc({ { "k", i(1) } }),
        Value::object_id("65a1"),
        Value::unsupported("box"),
        Value::date({ 2024, 1, 2 }),
        Value::date({ -1, 3, 4 }),
        Value::date({ 12345, 3, 4 }),
        Value::time({ 3661, 5 }),
        Value::time({ 99 * 3600 + 59, 0 }),
        Value::time({ 100 * 3600, 0 }),
        Value::date_time({ { 2016, 12, 31 }, { 86399, 1'000'000'000 } }),
        Value::date_time({ { 10000, 1, 1 }, { 0, 0 } }),
    };
    // The reference count, taken the slow way from the finished text. UTF-8 continuation bytes
    // have the form 10xxxxxx and are skipped, so each character counts once, at its first byte.
    // Counting stops at the limit: for "UNSUPPORTED<box>", 16 characters long, a limit of 9 gives
    // 9 and one of 5,000 gives 16.
    auto shown = [](const Value& v, std::size_t limit) {
        std::size_t n = 0;
        for (unsigned char c : as_display_string_truncated(v))
            if ((c & 0xC0) != 0x80 && ++n >= limit)
                break;
        return n;
    };
    // The small limits make the count stop early; 5,000 is more than any text shown here, so it
    // compares full lengths.
    for (const auto& v : values)
        for (std::size_t limit :
            { std::size_t(3), std::size_t(9), std::size_t(46), std::size_t(5000) })
            EXPECT_EQ(display_code_points(v, limit), shown(v, limit))
                << as_display_string_truncated(v).substr(0, 40) << " up to " << limit;
}

TEST(ValueClone, IsDeepAndIndependent)
{
    // The text sits two levels down, a document inside an array, so a copy that shared its inner
    // containers would be caught.
    Value original = Value::array({ doc({ { "k", t("v") } }) });
    Value copy = original.clone();
    // Has to be a reference: a plain `auto` would change a further copy, and the check below would
    // pass whatever `clone` did.
    auto& inner = std::get<Array>(copy.data).items[0];
    std::get<Document>(inner.data).entries["k"] = t("changed");
    EXPECT_EQ(as_display_string_truncated(
                  std::get<Document>(std::get<Array>(original.data).items[0].data).entries["k"]),
        "v");
}

// Each value is an object with its kind as the single key, except null, which has no payload and
// is a bare string. JSON and decimals stay strings, keeping their spacing and trailing zeros.
TEST(ValueJson, TaggedFormMatchesFixedTexts)
{
    // Floats keep a decimal point or an exponent, so 1.0 does not turn into the integer 1; the
    // exponent form is used for 1e16 and for 0.000001, but not for 0.00001. NaN has no JSON number
    // and becomes null. Fractions of a second take 3, 6 or 9 digits, the fewest that lose nothing:
    // 500,000,000 ns is .500, 250,000 ns is .000250, 1,500 ns is .000001500, and zero writes none.
    // In text, control characters are escaped, while the slash and 0x7F pass as they are.
    struct Case {
        Value v;
        std::string expected;
    } cases[] = {
        { Value::null(), "\"Null\"" },
        { Value::boolean(true), "{\"Bool\":true}" },
        { f(1.0), "{\"Float\":1.0}" },
        { f(1e16), "{\"Float\":1e+16}" },
        { f(0.00001), "{\"Float\":0.00001}" },
        { f(0.000001), "{\"Float\":1e-6}" },
        { f(1.5e-7), "{\"Float\":1.5e-7}" },
        { f(-0.0), "{\"Float\":-0.0}" },
        { f(std::nan("")), "{\"Float\":null}" },
        { Value::bytes({ 0, 255, 16 }), "{\"Bytes\":[0,255,16]}" },
        { Value::bytes({}), "{\"Bytes\":[]}" },
        { Value::json("[1, 2]"), "{\"Json\":\"[1, 2]\"}" },
        { Value::decimal("12.50"), "{\"Decimal\":\"12.50\"}" },
        { Value::date_time({ { 2024, 1, 2 }, { 3 * 3600 + 4 * 60 + 5, 500'000'000 } }),
            "{\"DateTime\":\"2024-01-02T03:04:05.500Z\"}" },
        { Value::date_time({ { 2024, 1, 2 }, { 3 * 3600 + 4 * 60 + 5, 0 } }),
            "{\"DateTime\":\"2024-01-02T03:04:05Z\"}" },
        { Value::date_time({ { 2024, 1, 2 }, { 3 * 3600 + 4 * 60 + 5, 1500 } }),
            "{\"DateTime\":\"2024-01-02T03:04:05.000001500Z\"}" },
        { Value::time({ 12 * 3600, 250'000 }), "{\"Time\":\"12:00:00.000250\"}" },
        { Value::time({ 86399, 1'000'000'000 }), "{\"Time\":\"23:59:60\"}" },
        { Value::array({ i(1), t("x") }), "{\"Array\":[{\"Int\":1},{\"Text\":\"x\"}]}" },
        { doc({ { "b", i(1) }, { "a", i(2) } }),
            "{\"Document\":{\"a\":{\"Int\":2},\"b\":{\"Int\":1}}}" },
        { doc({}), "{\"Document\":{}}" },
        { Value::object_id("65a1"), "{\"ObjectId\":\"65a1\"}" },
        { Value::unsupported("box"), "{\"Unsupported\":\"box\"}" },
        { t("q\"\t\x01/\x7F\\"), "{\"Text\":\"q\\\"\\t\\u0001/\x7F\\\\\"}" },
    };
    for (const auto& c : cases) {
        // A new string for each case, so nothing from the one before can end up in the comparison.
        std::string out;
        serialize(c.v, out);
        EXPECT_EQ(out, c.expected);
    }
}

// Kinds with no JSON counterpart get a wrapper key such as $binary or $date, but a decimal becomes
// a plain string that can no longer be told from text. Dates end in +00:00 here, where the tagged
// form writes Z.
TEST(ValueJson, PlainFormAndJsonTextFollowWrappers)
{
    // A JSON value at the top level is returned as it stands, even when it does not parse. Inside
    // an array it is parsed and written again: keys are sorted, 1.50 becomes 1.5, 1e2 becomes
    // 100.0, and of two equal keys the last wins. Text that fails to parse there is written as a
    // JSON string, so the surrounding array stays valid.
    struct Case {
        Value v;
        std::string expected;
    } cases[] = {
        { Value::null(), "null" },
        { f(1.0), "1.0" },
        { Value::bytes({ 0, 255, 16 }), "{\"$binary\":{\"hex\":\"00ff10\"}}" },
        { Value::bytes({}), "{\"$binary\":{\"hex\":\"\"}}" },
        { Value::json("[1, 2]"), "[1, 2]" },
        { Value::json("not json"), "not json" },
        { Value::array({ Value::json("{\"b\":1,\"a\":2}") }), "[{\"a\":2,\"b\":1}]" },
        { Value::array({ Value::json("{\"n\":1.50,\"m\":1e2}") }), "[{\"m\":100.0,\"n\":1.5}]" },
        { Value::array({ Value::json("{\"a\":1,\"a\":2}") }), "[{\"a\":2}]" },
        { Value::array({ Value::json("nope") }), "[\"nope\"]" },
        { Value::array({ i(1), t("x") }), "[1,\"x\"]" },
        { Value::decimal("12.50"), "\"12.50\"" },
        { Value::date_time({ { 2024, 1, 2 }, { 3 * 3600 + 4 * 60 + 5, 500'000'000 } }),
            "{\"$date\":\"2024-01-02T03:04:05.500+00:00\"}" },
        { doc({ { "b", i(1) }, { "a", i(2) } }), "{\"a\":2,\"b\":1}" },
        { Value::object_id("65a1"), "{\"$oid\":\"65a1\"}" },
        { Value::unsupported("box"), "{\"$unsupported\":\"box\"}" },
        { f(std::numeric_limits<double>::infinity()), "null" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_json_string(c.v), c.expected);
}

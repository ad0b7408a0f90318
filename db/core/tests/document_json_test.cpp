/*
 * Checks how JSON documents with MongoDB extended JSON wrappers become typed values, and how date
 * and hex text is parsed. Input is parsed by nlohmann::json, converted to a value and written back
 * as plain JSON, so one string comparison covers both directions.
 */
#include "db/core/data/document_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarvo_db_core;
using core::Value;

namespace {

// Text that is not valid JSON makes parse throw, so a typing mistake in a case fails the test
// instead of comparing a wrong value.
Value from(const char* text)
{
    return data::document_json_to_value(nlohmann::json::parse(text));
}

} // namespace

// A wrapper is unwrapped only if its key matches exactly, stands alone and holds a well-formed
// payload; otherwise the object is kept as ordinary data, so nothing is lost. "+7" is a number,
// while "7x" and "+-5" are not.
TEST(DocumentJson, UnwrapsWrappersAndKeepsMalformedOnesAsData)
{
    // Dates are converted to UTC: 03:04:05.5+02:00 becomes 01:04:05.500, and -1 ms falls just
    // before 1970. February 30 and an odd count of hex digits leave the wrapper as data.
    // 18446744073709551615 exceeds a signed 64-bit integer and becomes a double.
    struct Case {
        const char* json;
        std::string display; // through the plain JSON form, which writes the wrappers back
    } cases[] = {
        { "{\"$oid\":\"65a1\"}", "{\"$oid\":\"65a1\"}" },
        { "{\"$numberLong\":\"-42\"}", "-42" },
        { "{\"$numberInt\":\"+7\"}", "7" },
        { "{\"$numberInt\":\"7x\"}", "{\"$numberInt\":\"7x\"}" },
        { "{\"$numberLong\":\"99999999999999999999\"}",
            "{\"$numberLong\":\"99999999999999999999\"}" },
        { "{\"$numberDouble\":\"-Infinity\"}", "null" },
        { "{\"$numberDouble\":\"1.5\"}", "1.5" },
        { "{\"$numberDouble\":\"+-5\"}", "{\"$numberDouble\":\"+-5\"}" },
        { "{\"$numberDouble\":\"+-Infinity\"}", "{\"$numberDouble\":\"+-Infinity\"}" },
        { "{\"$numberInt\":\"+-5\"}", "{\"$numberInt\":\"+-5\"}" },
        { "{\"$numberDecimal\":\"12.50\"}", "\"12.50\"" },
        { "{\"$date\":-1}", "{\"$date\":\"1969-12-31T23:59:59.999+00:00\"}" },
        { "{\"$date\":{\"$numberLong\":\"0\",\"x\":1}}",
            "{\"$date\":\"1970-01-01T00:00:00+00:00\"}" },
        { "{\"$date\":\"2024-01-02T03:04:05.5+02:00\"}",
            "{\"$date\":\"2024-01-02T01:04:05.500+00:00\"}" },
        { "{\"$date\":\"2024-01-02 03:04\"}", "{\"$date\":\"2024-01-02T03:04:00+00:00\"}" },
        { "{\"$date\":\"2024-01-02\"}", "{\"$date\":\"2024-01-02T00:00:00+00:00\"}" },
        { "{\"$date\":\"2024-02-30\"}", "{\"$date\":\"2024-02-30\"}" },
        { "{\"$date\":1.5}", "{\"$date\":1.5}" },
        { "{\"$binary\":{\"hex\":\"00Ff\"}}", "{\"$binary\":{\"hex\":\"00ff\"}}" },
        { "{\"$binary\":{\"hex\":\"0\"}}", "{\"$binary\":{\"hex\":\"0\"}}" },
        { "{\"$OID\":\"x\"}", "{\"$OID\":\"x\"}" },
        { "{\"$oid\":\"a\",\"b\":1}", "{\"$oid\":\"a\",\"b\":1}" },
        { "[{\"a\":{\"$numberInt\":\"1\"}}, 18446744073709551615]",
            "[{\"a\":1},1.8446744073709552e+19]" },
        { "\"2024-01-02\"", "\"2024-01-02\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::to_json_string(from(c.json)), c.display) << c.json;
    // The output for $oid looks the same whether it was unwrapped or kept, so the kind has to be
    // checked directly.
    EXPECT_EQ(from("{\"$oid\":\"65a1\"}").kind(), core::ValueKind::ObjectId);
    EXPECT_EQ(from("{\"$numberDecimal\":\"x\"}").kind(), core::ValueKind::Decimal);
}

TEST(DocumentJson, TaggedDateTimeTextReadsBack)
{
    // 1500 ns is finer than a millisecond, so the round trip fails if the serialised text drops
    // digits.
    core::DateTime dt { { 2024, 1, 2 }, { 3723, 1500 } };
    std::string tagged;
    core::serialize(Value::date_time(dt), tagged);
    auto text = nlohmann::json::parse(tagged)["DateTime"].get<std::string>();
    EXPECT_EQ(data::parse_date_time(text), dt);
    // 11045 is 3 * 3600 + 4 * 60 + 5, and all nine fraction digits survive. The form with a space
    // may omit the offset, but the form with T is refused without one.
    EXPECT_EQ(data::parse_date_time("2024-01-02 03:04:05.123456789"),
        (core::DateTime { { 2024, 1, 2 }, { 11045, 123456789 } }));
    EXPECT_EQ(data::parse_date_time("2024-01-02T03:04:05"), std::nullopt);
    EXPECT_EQ(data::decode_hex(""), std::vector<std::uint8_t> {});
    EXPECT_EQ(data::decode_hex("zz"), std::nullopt);
}

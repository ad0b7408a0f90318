// ClickHouse type texts into type trees and JSON cells into shared values.

#include "db/clickhouse/driver/types.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tarvo_db_clickhouse::driver::types;
using nlohmann::json;
using tarvo_db_core::core::Value;

// The tree as text: Name(arg, arg) with literals in braces.
std::string shape(const ClickHouseType& t)
{
    std::string out = t.name;
    // A type without arguments prints without parentheses, so the "Tuple()" case is expected as
    // plain "Tuple".
    if (t.arguments.empty())
        return out;
    out += "(";
    for (std::size_t i = 0; i < t.arguments.size(); ++i) {
        out += i ? ", " : "";
        // An argument is either a nested type or a literal. type() gives a null pointer for a
        // literal, and only then is literal() dereferenced.
        out += t.arguments[i].type() ? shape(*t.arguments[i].type())
                                     : "{" + *t.arguments[i].literal() + "}";
    }
    return out + ")";
}

TEST(ClickHouseTypeParser, TreesLiteralsAndFallbacks)
{
    // The expected trees show what parsing drops and keeps: tuple element names go ("id UInt64"
    // becomes UInt64), a trailing comma adds no argument, and a comma inside quotes does not split
    // an Enum8 entry. Braces tell a literal such as {18} from a type.
    struct Case {
        std::string text;
        std::string tree;
    } cases[] = {
        { "Nullable(LowCardinality(String))", "Nullable(LowCardinality(String))" },
        { "DateTime64(3, 'Europe/Berlin')", "DateTime64({3}, {'Europe/Berlin'})" },
        { "Enum8('a,b' = 1, 'c' = 2)", "Enum8({'a,b' = 1}, {'c' = 2})" },
        { "Tuple(id UInt64, tags Array(String))", "Tuple(UInt64, Array(String))" },
        { "AggregateFunction(quantiles(0.5, 0.9), UInt64)",
            "AggregateFunction({quantiles(0.5, 0.9)}, UInt64)" },
        { "Tuple()", "Tuple" },
        { "Decimal(18, 4,)", "Decimal({18}, {4})" },
        { "Tuple(A B)", "Tuple(A B)" },
        { "Decimal(, 2)", "Decimal(, 2)" },
        { "Int32 extra words", "Int32" },
        { " Map(String, UInt64) ", "Map(String, UInt64)" },
    };
    // The streamed text names the failing row, since all rows share this one assertion.
    for (const auto& c : cases)
        EXPECT_EQ(shape(parse_clickhouse_type(c.text)), c.tree) << c.text;
}

TEST(ClickHouseTypeParser, SizeAndDepthCaps)
{
    // The length cap is inclusive: 4096 characters still parse as a name, one more gives
    // "Unknown".
    EXPECT_EQ(parse_clickhouse_type(std::string(4097, 'A')).name, "Unknown");
    EXPECT_EQ(parse_clickhouse_type(std::string(4096, 'A')).name, std::string(4096, 'A'));
    std::string deep = "UInt8";
    // This puts 65 Array wrappers around UInt8, enough to pass the depth cap.
    for (int i = 0; i < 65; ++i)
        deep = "Array(" + deep + ")";
    auto t = parse_clickhouse_type(deep);
    int levels = 0;
    const ClickHouseType* at = &t;
    // The walk stops at the first argument that is a literal. It starts on the first Array, so 63
    // steps end on the 64th, whose argument is the 65th wrapper left as the text "Array(UInt8)".
    while (!at->arguments.empty() && at->arguments[0].type()) {
        at = at->arguments[0].type();
        ++levels;
    }
    EXPECT_EQ(levels, 63);
    ASSERT_EQ(at->arguments.size(), 1u);
    EXPECT_EQ(*at->arguments[0].literal(), "Array(UInt8)");
}

TEST(ClickHouseValues, ConversionsByType)
{
    auto v = [](const char* type, json cell) {
        return json_to_value(cell, parse_clickhouse_type(type));
    };
    EXPECT_EQ(v("Int64", "-9223372036854775808"), Value::integer(INT64_MIN));
    // One past the signed 64-bit maximum no longer fits an integer value, so the digits are kept
    // as a decimal.
    EXPECT_EQ(v("Int64", "9223372036854775808"), Value::decimal("9223372036854775808"));
    EXPECT_EQ(v("UInt64", "18446744073709551615"), Value::decimal("18446744073709551615"));
    // An unquoted number above the signed range ends up the same as the quoted one.
    EXPECT_EQ(v("UInt64", json(18446744073709551615ull)), Value::decimal("18446744073709551615"));
    EXPECT_EQ(v("UInt64", "+7"), Value::integer(7));
    EXPECT_EQ(v("Int64", "+7"), Value::integer(7));
    // A single leading plus is accepted, but a second sign makes the text no integer, and it is
    // kept unchanged as a decimal.
    EXPECT_EQ(v("Int64", "+-7"), Value::decimal("+-7"));
    // The declared width is not enforced: 300 passes through UInt8 as it is.
    EXPECT_EQ(v("UInt8", 300), Value::integer(300));
    EXPECT_EQ(v("Int256",
                  "-57896044618658097711785492504343953926634992332820282019728792003956564819968"),
        Value::decimal(
            "-57896044618658097711785492504343953926634992332820282019728792003956564819968"));
    EXPECT_EQ(v("Decimal(18, 4)", "12.5000"), Value::decimal("12.5000"));
    EXPECT_EQ(v("Float64", "inf"), Value::text("inf"));
    EXPECT_EQ(v("Float64", "nan"), Value::text("nan"));
    EXPECT_EQ(v("Float64", 1.5), Value::floating(1.5));
    // A negative zero keeps its sign, written as a number or as a quoted one.
    for (const auto& [kind, text] : { std::pair { Cell::Kind::Number, "-0" },
             std::pair { Cell::Kind::String, "-0" }, std::pair { Cell::Kind::Number, "-0.0" } }) {
        const auto t = parse_clickhouse_type("Float64");
        const auto zero = cell_to_value(Cell { kind, false, text }, t, conversion_kind(t));
        ASSERT_NE(zero.get_if<double>(), nullptr) << text;
        // Comparing values would not do here, because -0.0 == 0.0 is true; only the sign bit tells
        // them apart.
        EXPECT_TRUE(std::signbit(*zero.get_if<double>())) << text;
    }
    EXPECT_EQ(v("Bool", "TRUE"), Value::boolean(true));
    EXPECT_EQ(v("Bool", "yes"), Value::boolean(false));
    EXPECT_EQ(v("Bool", 2), Value::boolean(true));
    EXPECT_EQ(v("Bool", -1), Value::boolean(false));
    EXPECT_EQ(
        v("DateTime", "2024-03-01 10:00:00"), Value::date_time({ { 2024, 3, 1 }, { 36000, 0 } }));
    // The offset is subtracted to reach UTC: 10:00 at +02:00 is 08:00, or 28800 seconds, and .250
    // becomes 250,000,000 nanoseconds.
    EXPECT_EQ(v("DateTime64(3)", "2024-03-01T10:00:00.250+02:00"),
        Value::date_time({ { 2024, 3, 1 }, { 28800, 250'000'000 } }));
    EXPECT_EQ(v("DateTime", "10:00:00"), Value::time({ 36000, 0 }));
    EXPECT_EQ(v("DateTime", 1709287200), Value::text("1709287200"));
    // February 30 has the right form but is no real date, so the text survives instead of a
    // shifted day.
    EXPECT_EQ(v("Date", "2024-02-30"), Value::text("2024-02-30"));
    EXPECT_EQ(v("Nullable(Int32)", nullptr), Value::null());
    EXPECT_EQ(v("Nothing", 5), Value::null());
    // nlohmann::json sorts object keys, so "a" comes first although the input starts with "b".
    EXPECT_EQ(v("Map(String, UInt64)", json::parse(R"({"b":"2","a":"1"})")),
        Value::document({ { "a", Value::integer(1) }, { "b", Value::integer(2) } }));
    // The third element has no matching type argument and falls back to raw JSON.
    EXPECT_EQ(v("Tuple(String, Nullable(Int8))", json::parse(R"(["x", null, 3])")),
        Value::array({ Value::text("x"), Value::null(), Value::json("3") }));
    EXPECT_EQ(v("Array(LowCardinality(String))", json::parse(R"(["a"])")),
        Value::array({ Value::text("a") }));
    EXPECT_EQ(v("JSON", "s"), Value::json("\"s\""));
    EXPECT_EQ(v("UUID", "61f0c404-5cb3-11e7-907b-a6006ad3dba0"),
        Value::text("61f0c404-5cb3-11e7-907b-a6006ad3dba0"));
    EXPECT_EQ(v("Unparsed(", json::parse("[1]")), Value::json("[1]"));
    EXPECT_EQ(v("String", json(18446744073709551615ull)), Value::floating(18446744073709551615.0));
}

// Numbers inside an array, a tuple or a map keep their digits as written: a decimal's trailing
// zeros, a 128-bit integer, a Decimal256, whether the server quotes them or not.
TEST(ClickHouseValues, NestedNumbersKeepTheirDigits)
{
    auto nested = [](const char* type, const char* text) {
        const auto t = parse_clickhouse_type(type);
        // The cell carries the raw text, because going through a json object first would turn long
        // numbers into doubles.
        return cell_to_value(Cell { Cell::Kind::Nested, false, text }, t, conversion_kind(t));
    };
    EXPECT_EQ(
        nested("Array(Decimal(76, 2))",
            "[1.10, -578960446186580977117854925043439539266349923328202820197287920039565.50]"),
        Value::array({ Value::decimal("1.10"),
            Value::decimal(
                "-578960446186580977117854925043439539266349923328202820197287920039565.50") }));
    // A small UInt128 is still a decimal, unlike the UInt64 "+7" above, which becomes an integer.
    EXPECT_EQ(nested("Array(UInt128)", R"([340282366920938463463374607431768211455, "7"])"),
        Value::array(
            { Value::decimal("340282366920938463463374607431768211455"), Value::decimal("7") }));
    // Each element follows the type at its own position, so similar numbers become a decimal and a
    // double.
    EXPECT_EQ(nested("Tuple(Decimal(38, 10), Float64)", "[0.1000000000, 0.1]"),
        Value::array({ Value::decimal("0.1000000000"), Value::floating(0.1) }));
    EXPECT_EQ(nested("Map(String, Int128)", R"({"k": -170141183460469231731687303715884105728})"),
        Value::document({ { "k", Value::decimal("-170141183460469231731687303715884105728") } }));
}

TEST(ClickHouseValues, KindsAndNullability)
{
    using K = tarvo_db_core::query::ColumnKind;
    EXPECT_EQ(column_kind(parse_clickhouse_type("LowCardinality(Nullable(String))")), K::Text);
    EXPECT_TRUE(is_nullable(parse_clickhouse_type("LowCardinality(Nullable(String))")));
    // The column kind is coarser than the value: a Decimal column reports Float while its cells
    // stay decimals.
    EXPECT_EQ(column_kind(parse_clickhouse_type("Nullable(Decimal(18, 4))")), K::Float);
    EXPECT_EQ(column_kind(parse_clickhouse_type("Bool")), K::Unknown);
    // Only nullability of the column itself counts; nullable elements inside an Array do not make
    // it nullable.
    EXPECT_FALSE(is_nullable(parse_clickhouse_type("Array(Nullable(Int32))")));
}

} // namespace

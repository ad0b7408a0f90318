/*
 * Checks how single Values become BSON for writing and how the identity filter of a document edit
 * is built. A Value is either converted by a fixed table or conformed to the BSON already stored
 * in the field, which keeps the stored type or refuses the value. Helpers turn both outcomes into
 * one string, canonical extended JSON for a success and "error: " plus the message for a failure,
 * so a table row needs a single expected text.
 */
#include "db/mongodb/document_ops/document_ops.hpp"
#include "db/mongodb/driver/convert.hpp"

#include <climits>
#include <gtest/gtest.h>

#include <cmath>

using namespace tarvo_db_mongodb::document_ops;
using tarvo_db_mongodb::driver::new_document;
namespace core = tarvo_db_core::core;

namespace {

// The canonical extended JSON of a value, under the key "v".
std::string canonical(const BsonValue& value)
{
    // libbson prints whole documents only, so the value is wrapped and the wrapper cut off again.
    // For the text x the output is { "v" : "x" }, 13 characters: dropping the 8 of the prefix and
    // the final 2 leaves "x" with its quotes.
    auto doc = new_document();
    bson_append_value(doc.get(), "v", 1, &value.get());
    char* text = bson_as_canonical_extended_json(doc.get(), nullptr);
    std::string out(text);
    bson_free(text);
    const std::string prefix = "{ \"v\" : ";
    return out.substr(prefix.size(), out.size() - prefix.size() - 2);
}

std::string converted(const Value& v)
{
    auto r = value_to_bson(v);
    return r ? canonical(*r) : "error: " + r.error().text();
}

// stored supplies the type to keep and is only read; v supplies the new content.
std::string conformed(const Value& v, const BsonValue& stored)
{
    auto r = conform_to_existing(v, &stored.get());
    return r ? canonical(*r) : "error: " + r.error().text();
}

// The iterator's value points into doc, so out has to be built before bson_destroy and must hold
// its own copy to be returned.
BsonValue from_json(const char* relaxed)
{
    std::string text = std::string("{\"v\": ") + relaxed + "}";
    bson_error_t error;
    bson_t* doc
        = bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.c_str()), -1, &error);
    EXPECT_NE(doc, nullptr) << error.message;
    bson_iter_t it;
    bson_iter_init_find(&it, doc, "v");
    BsonValue out(*bson_iter_value(&it));
    bson_destroy(doc);
    return out;
}

const BsonValue int32_7 = BsonValue::int32(7);
const BsonValue int64_7 = BsonValue::int64(7);
const BsonValue double_7 = BsonValue::dbl(7);

// Unlike the constants above, a Decimal128 has to be parsed into a struct first, hence a function.
BsonValue decimal_7()
{
    bson_decimal128_t d;
    bson_decimal128_from_string("7", &d);
    return BsonValue::decimal128(d);
}

} // namespace

// Integers take the smallest fitting type: 2147483647 is an Int32 and 2147483648 an Int64, and the
// same holds inside JSON text. A date is midnight UTC, so 2 January 1970 is 86400000 ms. The last
// nanosecond of 1969 is -86400000 + 86399000 + 999 = -1 ms, with the digits below a millisecond
// dropped. A time becomes text with three fraction digits, or six when microseconds are needed.
TEST(ValueToBson, FixedTable)
{
    struct Case {
        Value value;
        std::string bson;
    } cases[] = {
        { Value::integer(2147483647), R"({ "$numberInt" : "2147483647" })" },
        { Value::integer(2147483648), R"({ "$numberLong" : "2147483648" })" },
        { Value::integer(-2147483648), R"({ "$numberInt" : "-2147483648" })" },
        { Value::integer(-2147483649), R"({ "$numberLong" : "-2147483649" })" },
        { Value::floating(2.5), R"({ "$numberDouble" : "2.5" })" },
        { Value::text("x"), R"("x")" },
        { Value::bytes({ 0, 1 }), R"({ "$binary" : { "base64" : "AAE=", "subType" : "00" } })" },
        { Value::json(R"({"b": 1, "a": {"$oid": "65a1b2c3d4e5f60718293a4b"}})"),
            R"({ "a" : { "$oid" : "65a1b2c3d4e5f60718293a4b" }, "b" : { "$numberInt" : "1" } })" },
        { Value::decimal("12.50"), R"({ "$numberDecimal" : "12.50" })" },
        { Value::date({ 1970, 1, 2 }), R"({ "$date" : { "$numberLong" : "86400000" } })" },
        { Value::date_time({ { 1969, 12, 31 }, { 86399, 999'999'999 } }),
            R"({ "$date" : { "$numberLong" : "-1" } })" },
        { Value::time({ 13 * 3600 + 5 * 60, 250'000'000 }), R"("13:05:00.250")" },
        { Value::time({ 1, 1'000 }), R"("00:00:01.000001")" },
        { Value::document({ { "b", Value::integer(1) }, { "a", Value::integer(2) } }),
            R"({ "a" : { "$numberInt" : "2" }, "b" : { "$numberInt" : "1" } })" },
        { Value::object_id("65a1b2c3d4e5f60718293a4b"),
            R"({ "$oid" : "65a1b2c3d4e5f60718293a4b" })" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(converted(c.value), c.bson) << core::to_json_string(c.value);
}

// 23 and 25 digits fail as odd, 26 digits make 13 bytes instead of 12, and the x is reported at
// position 23, counted from zero. Only the start of each message is compared, since the JSON
// parser adds its own detail.
TEST(ValueToBson, Refusals)
{
    struct Case {
        Value value;
        std::string error;
    } cases[] = {
        { Value::object_id("65a1b2c3d4e5f60718293a4"),
            "error: Invalid ObjectId \"65a1b2c3d4e5f60718293a4\": Odd number of digits" },
        { Value::object_id("65a1b2c3d4e5f60718293a4b0"),
            "error: Invalid ObjectId \"65a1b2c3d4e5f60718293a4b0\": Odd number of digits" },
        { Value::object_id("65a1b2c3d4e5f60718293a4b00"),
            "error: Invalid ObjectId \"65a1b2c3d4e5f60718293a4b00\": Invalid string length 13, "
            "expected 12 bytes" },
        { Value::object_id("65a1b2c3d4e5f60718293a4x"),
            "error: Invalid ObjectId \"65a1b2c3d4e5f60718293a4x\": Invalid character 'x' at "
            "position 23" },
        { Value::decimal("abc"), "error: Invalid decimal \"abc\": not a decimal128 number" },
        { Value::json("{bad"), "error: Invalid JSON value: " },
        { Value::unsupported("geometry"), "error: A geometry value cannot be written back" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(converted(c.value).rfind(c.error, 0), 0u) << converted(c.value);
}

// A number is adapted only if the stored type can hold it: 2.0 fits an Int32 field, 2.5 and NaN do
// not, and 3000000000 exceeds the Int32 range. A decimal going into an integer field must be
// written as an integer, so +42 passes and 4.0 fails. Text and non-number fields get the plain
// conversion. Arrays are matched by index and documents by key; the third element and the key a
// have no stored partner, so they become Int32.
TEST(ConformToExisting, KeepsTheStoredNumberType)
{
    struct Case {
        Value value;
        BsonValue stored;
        std::string bson;
    } cases[] = {
        { Value::integer(5), int64_7, R"({ "$numberLong" : "5" })" },
        { Value::integer(5), double_7, R"({ "$numberDouble" : "5.0" })" },
        { Value::integer(5), decimal_7(), R"({ "$numberDecimal" : "5" })" },
        { Value::integer(3000000000), int32_7,
            "error: 3000000000 cannot be stored in a field that holds Int32 without changing its "
            "type" },
        { Value::floating(2.0), int32_7, R"({ "$numberInt" : "2" })" },
        { Value::floating(2.5), int32_7,
            "error: 2.5 cannot be stored in a field that holds an integer without changing its "
            "type" },
        { Value::floating(std::nan("")), int64_7,
            "error: NaN cannot be stored in a field that holds an integer without changing its "
            "type" },
        { Value::floating(1e10), int32_7,
            "error: 10000000000 cannot be stored in a field that holds Int32 without changing its "
            "type" },
        { Value::floating(1e300), int64_7, R"({ "$numberLong" : "9223372036854775807" })" },
        { Value::floating(0.25), decimal_7(), R"({ "$numberDecimal" : "0.25" })" },
        { Value::decimal("42"), int64_7, R"({ "$numberLong" : "42" })" },
        { Value::decimal("+42"), int64_7, R"({ "$numberLong" : "42" })" },
        { Value::decimal("4.0"), int64_7,
            "error: 4.0 cannot be stored in a field that holds an integer without changing its "
            "type" },
        { Value::decimal("1e3"), double_7, R"({ "$numberDouble" : "1000.0" })" },
        { Value::decimal("-Infinity"), double_7, R"({ "$numberDouble" : "-Infinity" })" },
        { Value::decimal("abc"), double_7,
            "error: abc cannot be stored in a field that holds Double without changing its type" },
        { Value::text("12"), int32_7, R"("12")" },
        { Value::integer(5), BsonValue::utf8("x"), R"({ "$numberInt" : "5" })" },
        { Value::array({ Value::integer(1), Value::floating(2.5), Value::integer(3) }),
            from_json(R"([{"$numberLong": "0"}, 1.5])"),
            R"([ { "$numberLong" : "1" }, { "$numberDouble" : "2.5" }, { "$numberInt" : "3" } ])" },
        { Value::document({ { "b", Value::integer(1) }, { "a", Value::integer(2) } }),
            from_json(R"({"b": {"$numberLong": "0"}, "z": 1})"),
            R"({ "a" : { "$numberInt" : "2" }, "b" : { "$numberLong" : "1" } })" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(conformed(c.value, c.stored), c.bson) << core::to_json_string(c.value);
    // A null pointer means there is no stored value, and the fixed table applies.
    auto plain = conform_to_existing(Value::integer(5), nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(canonical(*plain), R"({ "$numberInt" : "5" })");
}

// What an edit leaves as it read keeps its stored type, even where the cell shows it as text
// or as bytes without a subtype.
TEST(ConformToExisting, UnchangedFieldsKeepTheirStoredBson)
{
    // The raw string needs the x delimiter because the code value f() is followed by a quote,
    // which would otherwise end the literal early.
    const auto stored = from_json(R"x({
        "uuid": {"$binary": {"base64": "AQIDBAUGBwgJCgsMDQ4PEA==", "subType": "04"}},
        "ts": {"$timestamp": {"t": 5, "i": 6}},
        "re": {"$regularExpression": {"pattern": "^a", "options": "i"}},
        "min": {"$minKey": 1},
        "code": {"$code": "f()"},
        "n": {"$numberLong": "9"}})x");
    bson_t view;
    // The view lets the stored value be read as a document; stored stays alive through the whole
    // test.
    tarvo_db_mongodb::driver::view_of(stored.get(), view);
    const auto as_read = tarvo_db_mongodb::driver::bson_document_to_value(view);
    // Working on a copy of the values as read leaves each untouched entry equal to its reading,
    // which is how it can be recognised as unchanged. Only n differs, and it stays an Int64 at 10.
    auto edited = *as_read.get_if<core::Document>();
    edited.entries["n"] = Value::integer(10);
    EXPECT_EQ(conformed(Value(edited), stored),
        R"x({ "code" : { "$code" : "f()" }, "min" : { "$minKey" : 1 }, "n" : { "$numberLong" : "10" }, )x"
        R"x("re" : { "$regularExpression" : { "pattern" : "^a", "options" : "i" } }, )x"
        R"x("ts" : { "$timestamp" : { "t" : 5, "i" : 6 } }, )x"
        R"x("uuid" : { "$binary" : { "base64" : "AQIDBAUGBwgJCgsMDQ4PEA==", "subType" : "04" } } })x");
    // A changed binary is written as generic binary.
    edited.entries["uuid"] = Value::bytes({ 9 });
    EXPECT_NE(conformed(Value(edited), stored).find(R"x("subType" : "00")x"), std::string::npos);
}

// An empty identity is refused, since a filter without conditions would match any document. Values
// go through the fixed table with no stored type to follow, so 7 becomes an Int32; MongoDB
// compares numbers across types, so it still matches an Int64 _id.
TEST(IdentityFilter, PlainConversionInOrder)
{
    auto empty = identity_filter({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "A document edit needs the document's identity (_id)");
    auto filter = identity_filter({ { "_id", Value::integer(7) }, { "a", Value::text("x") } });
    ASSERT_TRUE(filter);
    char* text = bson_as_canonical_extended_json(filter->get(), nullptr);
    EXPECT_EQ(std::string(text), R"({ "_id" : { "$numberInt" : "7" }, "a" : "x" })");
    bson_free(text);
    // A value that cannot be converted fails the whole filter, so no broader filter is built from
    // the rest.
    auto bad = identity_filter({ { "_id", Value::object_id("zz") } });
    ASSERT_FALSE(bad);
}

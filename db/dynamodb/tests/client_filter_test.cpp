// Filter documents evaluated on DynamoDB items, for the filters the service cannot take.

#include "db/dynamodb/driver/client_filter.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_dynamodb::driver;
using json = nlohmann::json;

// The attributes "a.b" and "a" (a map holding "b") are both present on purpose: a filter key "a.b"
// must find the attribute of that very name, "dotted", and not walk the path to "nested".
const json item = json::parse(R"({
    "name": {"S": "apple"},
    "n": {"N": "10"},
    "price": {"N": "2.5"},
    "big": {"N": "18446744073709551615"},
    "ok": {"BOOL": true},
    "gone": {"NULL": true},
    "a.b": {"S": "dotted"},
    "a": {"M": {"b": {"S": "nested"}}},
    "tags": {"SS": ["x", "y"]},
    "raw": {"B": "AAH/"}
})");

TEST(DynamoClientFilter, DocumentsAgainstOneItem)
{
    struct Case {
        const char* filter;
        bool holds;
    };
    // A missing attribute fails $ne just as it fails $eq, so $ne is not the plain negation of $eq.
    // Sets and lists compare in order, an empty $or holds for no item and an empty $and for every
    // item.
    const Case cases[] = {
        { R"({})", true },
        { R"({"name":"apple"})", true },
        { R"({"missing":{"$ne":1}})", false },
        { R"({"missing":{"$eq":1}})", false },
        // An integer never equals a double, but they are ordered by value.
        { R"({"n":10.0})", false },
        { R"({"n":10})", true },
        { R"({"n":{"$gte":10.0,"$lte":10.0}})", true },
        { R"({"price":{"$gt":2,"$lt":3}})", true },
        { R"({"name":{"$gt":"app"}})", true },
        { R"({"name":{"$begins_with":"app"}})", true },
        { R"({"name":{"$begins_with":""}})", true },
        { R"({"name":{"$lt":"apple"}})", false },
        { R"({"ok":{"$eq":true}})", true },
        { R"({"gone":null})", true },
        { R"({"a.b":"dotted"})", true },
        { R"({"a":{"b":"nested"}})", true },
        { R"({"tags":["x","y"]})", true },
        { R"({"tags":["y","x"]})", false },
        { R"({"raw":[0,1,255]})", true },
        { R"({"$or":[]})", false },
        { R"({"$and":[]})", true },
        { R"({"$or":[{"n":1},{"name":"apple"}]})", true },
        { R"({"$and":[{"n":10},{"name":"pear"}]})", false },
        // The first failing member (in key order) decides before a later one's error.
        { R"({"a.b":"other","z":{"$in":[1]}})", false },
        { R"({"$or":[{"n":10},{"bad":{"$in":[1]}}]})", true },
    };
    for (const auto& c : cases) {
        auto r = evaluate_filter_object(item, json::parse(c.filter));
        // Stops the test before *r is read from a failed result; the filter text in the message
        // tells which row broke.
        ASSERT_TRUE(r) << c.filter << ": " << r.error().text();
        EXPECT_EQ(*r, c.holds) << c.filter;
    }
}

TEST(DynamoClientFilter, Errors)
{
    struct Case {
        const char* filter;
        const char* message;
    };
    // The attribute n is a number and name a string, so the two $begins_with rows fail on
    // different sides and get different messages. Comparing a number with "4" is an error, not a
    // false, and booleans have no order although $eq accepts them.
    const Case cases[] = {
        { R"({"n":{"$in":[10]}})", "Unsupported DynamoDB filter operator '$in'" },
        { R"({"$nor":[]})", "Unsupported DynamoDB top-level filter operator '$nor'" },
        { R"({"$and":{}})", "$and requires an array of filter objects" },
        { R"({"$or":[1]})", "$or requires an array of filter objects" },
        { R"({"n":{"$begins_with":"1"}})",
            "$begins_with requires a string field value for DynamoDB filtering" },
        { R"({"name":{"$begins_with":1}})",
            "$begins_with requires a string comparison value for DynamoDB filtering" },
        { R"({"n":{"$gt":"4"}})",
            "DynamoDB comparison operators require comparable string or numeric values" },
        { R"({"ok":{"$gt":false}})",
            "DynamoDB comparison operators require comparable string or numeric values" },
    };
    for (const auto& c : cases) {
        auto r = evaluate_filter_object(item, json::parse(c.filter));
        ASSERT_FALSE(r) << c.filter;
        // The whole message is compared, so a change of wording in the evaluator has to be made
        // here too.
        EXPECT_EQ(r.error().formatted()->message, c.message) << c.filter;
    }
}

TEST(DynamoClientFilter, AttributeValuesAsJson)
{
    // json_or_error is read as JSON text when ok is true and as the exact error message when it is
    // false.
    struct Case {
        const char* attribute;
        const char* json_or_error;
        bool ok;
    };
    // Digits alone become an integer, leading zeros dropped ("007" gives 7), while an exponent
    // makes a double ("1e3" gives 1000.0). "1e999" is beyond the range of a double and must be
    // refused, not turned into infinity.
    const Case cases[] = {
        { R"({"N":"-7"})", "-7", true },
        { R"({"N":"007"})", "7", true },
        { R"({"N":"1e3"})", "1000.0", true },
        { R"({"NS":["1","2.5"]})", "[1,2.5]", true },
        { R"({"N":"nan"})", "Invalid DynamoDB numeric value 'nan'", false },
        { R"({"N":"1e999"})", "Invalid DynamoDB numeric value '1e999'", false },
        { R"({"N":""})", "Invalid DynamoDB numeric value '': cannot parse float from empty string",
            false },
        { R"({"N":" 1"})", "Invalid DynamoDB numeric value ' 1': invalid float literal", false },
        { R"({"NULL":false})", "Unsupported DynamoDB attribute value in filter evaluation", false },
        { R"({"X":1})", "Unsupported DynamoDB attribute value in filter evaluation", false },
    };
    for (const auto& c : cases) {
        auto r = attribute_value_to_json(json::parse(c.attribute));
        ASSERT_EQ(bool(r), c.ok) << c.attribute;
        // The dumps are compared because the JSON library's == treats 1000 and 1000.0 as equal,
        // which would hide a wrong number type.
        if (r)
            EXPECT_EQ(r->dump(), json::parse(c.json_or_error).dump()) << c.attribute;
        else
            EXPECT_EQ(r.error().formatted()->message, c.json_or_error) << c.attribute;
    }
    // The integer 10 and the double 10.0 stay apart after the conversion.
    EXPECT_TRUE(attribute_value_to_json(json::parse(R"({"N":"10"})"))->is_number_integer());
}

TEST(DynamoClientFilter, ListsKeepOrderAndANonObjectFilterFailsOnlyWithItems)
{
    const std::vector<json> items { json::parse(R"({"k":{"N":"1"}})"),
        json::parse(R"({"k":{"N":"2"}})"), json::parse(R"({"k":{"N":"3"}})") };
    // Keeps the items with k 1 and 3, so the second one kept must be items[2]: filtering removes
    // entries without reordering the rest.
    auto odd = apply_item_filter(items, json::parse(R"({"k":{"$ne":2}})"));
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->size(), 2u);
    EXPECT_EQ((*odd)[1], items[2]);
    // No filter at all keeps all three items.
    EXPECT_EQ(apply_item_filter(items, std::nullopt)->size(), 3u);
    // With no items the filter is not evaluated, so even the number 5 passes; the same filter
    // fails below once there are items.
    EXPECT_TRUE(apply_item_filter({}, json(5))->empty());
    auto bad = apply_item_filter(items, json(5));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().formatted()->message, "DynamoDB filter must be a JSON object");
}

} // namespace

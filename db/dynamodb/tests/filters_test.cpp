// Filter documents as key conditions and filter expressions.

#include "db/dynamodb/driver/filters.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_dynamodb::driver;
using json = nlohmann::json;
using tarvo_db_core::core::DbErrorKind;

DynamoReadPlan plan_of(const char* filter, std::vector<std::string> keys = { "pk", "sk" })
{
    auto p = plan_read(json::parse(filter), keys);
    EXPECT_TRUE(p) << filter << ": " << (p ? "" : p.error().text());
    return p ? *p : DynamoReadPlan {};
}

TEST(DynamoFilters, KeyConditionsAndExpressions)
{
    auto worked = plan_of(R"({"status":"active","age":{"$gte":18,"$lt":65}})");
    EXPECT_FALSE(worked.query);
    EXPECT_EQ(worked.filter_expression, "#n0 >= :v0 AND #n0 < :v1 AND #n1 = :v2");
    EXPECT_EQ(worked.names, json::parse(R"({"#n0":"age","#n1":"status"})"));
    EXPECT_EQ(worked.values[":v2"], json::parse(R"({"S":"active"})"));

    auto by_key = plan_of(R"({"pk":"a"})");
    EXPECT_TRUE(by_key.query);
    EXPECT_EQ(by_key.key_condition, "#pk = :pk");
    EXPECT_FALSE(by_key.filter_expression);

    auto range = plan_of(R"({"pk":{"$eq":"a"},"sk":{"$gt":5},"note":{"$begins_with":"x"}})");
    EXPECT_TRUE(range.query);
    EXPECT_EQ(range.key_condition, "#pk = :pk AND #sk > :sk_gt");
    EXPECT_EQ(range.values[":sk_gt"], json::parse(R"({"N":"5"})"));
    EXPECT_EQ(range.filter_expression, "begins_with(#n0, :v0)");

    // Without the partition key by equality the read is a scan over the whole document.
    auto scan = plan_of(R"({"pk":{"$ne":"a"}})");
    EXPECT_FALSE(scan.query);
    EXPECT_EQ(scan.filter_expression, "#n0 <> :v0");

    // A group is one clause: beside another member it must not bind as "a OR (b AND c)".
    auto nested = plan_of(R"({"$or":[{"a.b":1},{"a":{"$begins_with":"x"}}],"z":3})");
    EXPECT_EQ(nested.filter_expression, "(#n0.#n1 = :v0 OR begins_with(#n0, :v1)) AND #n2 = :v2");
    EXPECT_EQ(plan_of(R"({"$and":[{"a":1}]})").filter_expression, "(#n0 = :v0)");
    EXPECT_FALSE(nested.client_filter);
}

TEST(DynamoFilters, WhatTheServiceCannotTakeIsCheckedOnTheClient)
{
    struct Case {
        const char* filter;
        const char* client; // the document left to the client, or the strict error's reason
    };
    const Case cases[] = {
        { R"({"a":{"$in":[1,2]}})", "operator '$in' is not translatable" },
        { R"({"$not":{"a":1}})",
            "top-level operator '$not' is not supported for server-side "
            "translation" },
        { R"({"a..b":1})", "attribute path 'a..b' is invalid" },
        { R"({"$and":[{},{"a":1}]})", "empty filter object is not translatable" },
        // An invalid member after an untranslatable one is the client's to judge.
        { R"({"a":{"$in":[1]},"b":{"$begins_with":5}})", "operator '$in' is not translatable" },
    };
    for (const auto& c : cases) {
        auto plan = plan_read(json::parse(c.filter), { "pk" });
        ASSERT_TRUE(plan) << c.filter << ": " << plan.error().text();
        EXPECT_FALSE(plan->filter_expression) << c.filter;
        EXPECT_EQ(plan->client_filter, json::parse(c.filter)) << c.filter;
        auto strict = plan_read(json::parse(c.filter), { "pk" }, true);
        ASSERT_FALSE(strict) << c.filter;
        EXPECT_EQ(strict.error().formatted()->message,
            std::string("DynamoDB scan filter translation failed: ") + c.client);
    }
    // The key condition stays a Query; only what it left goes to the client.
    auto keyed = plan_of(R"({"pk":"a","tag":{"$in":["x"]}})", { "pk" });
    EXPECT_TRUE(keyed.query);
    EXPECT_EQ(keyed.key_condition, "#pk = :pk");
    EXPECT_EQ(keyed.client_filter, json::parse(R"({"tag":{"$in":["x"]}})"));
    EXPECT_EQ(keyed.names, json::parse(R"({"#pk":"pk"})"));

    struct Bad {
        const char* filter;
        const char* message;
    };
    const Bad bad[] = {
        { R"({"$or":[]})", "$or requires at least one filter object" },
        { R"({"$and":{}})", "$and requires an array of filter objects" },
        { R"({"$or":[1]})", "DynamoDB filter must be a JSON object" },
        { R"({"b":{"$begins_with":5},"c":{"$in":[1]}})",
            "$begins_with requires a string comparison value" },
    };
    for (const auto& b : bad) {
        auto r = plan_read(json::parse(b.filter), { "pk" });
        ASSERT_FALSE(r) << b.filter;
        EXPECT_EQ(r.error().kind(), DbErrorKind::Query) << b.filter;
        EXPECT_EQ(r.error().formatted()->message, b.message) << b.filter;
    }
    EXPECT_FALSE(*filter_document(std::string(" {} ")));
    EXPECT_FALSE(filter_document(std::string("[1]")));
}

} // namespace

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

    auto nested = plan_of(R"({"$or":[{"a.b":1},{"a":2}]})");
    EXPECT_EQ(nested.filter_expression, "(#n0.#n1 = :v0) OR (#n0 = :v1)");

    for (const char* bad : { R"({"a":{"$regex":"x"}})", R"({"$not":{"a":1}})", R"({"a..b":1})" }) {
        auto r = plan_read(json::parse(bad), { "pk" });
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind(), DbErrorKind::NotSupported) << bad;
    }
    auto empty_or = plan_read(json::parse(R"({"$or":[]})"), { "pk" });
    ASSERT_FALSE(empty_or);
    EXPECT_EQ(empty_or.error().formatted()->message, "$or requires at least one filter object");
    EXPECT_FALSE(*filter_document(std::string(" {} ")));
    EXPECT_FALSE(filter_document(std::string("[1]")));
}

} // namespace

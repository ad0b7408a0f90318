// Filter documents as key conditions and filter expressions.

#include "db/dynamodb/driver/filters.hpp"
#include "db/dynamodb/driver/semantic_filter.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_dynamodb::driver;
using json = nlohmann::json;
using tarvo_db_core::core::DbErrorKind;

// Parses the filter text and plans it, with the keys given as the partition key and then, if there
// is one, the sort key. A plan that fails is recorded with its filter and error text, and an empty
// plan is returned, so the caller's later checks fail on their values instead of dereferencing an
// error.
DynamoReadPlan plan_of(const char* filter, std::vector<std::string> keys = { "pk", "sk" })
{
    auto p = plan_read(json::parse(filter), keys);
    EXPECT_TRUE(p) << filter << ": " << (p ? "" : p.error().text());
    return p ? *p : DynamoReadPlan {};
}

TEST(DynamoFilters, KeyConditionsAndExpressions)
{
    // Placeholders are numbered as the members are visited, and a JSON object keeps its members
    // sorted by name. So age comes first although the text starts with status: it takes #n0 with
    // :v0 for 18 and :v1 for 65, and status gets #n1 and :v2. Neither member is a key, so the read
    // stays a scan.
    auto worked = plan_of(R"({"status":"active","age":{"$gte":18,"$lt":65}})");
    EXPECT_FALSE(worked.query);
    EXPECT_EQ(worked.filter_expression, "#n0 >= :v0 AND #n0 < :v1 AND #n1 = :v2");
    EXPECT_EQ(worked.names, json::parse(R"({"#n0":"age","#n1":"status"})"));
    EXPECT_EQ(worked.values[":v2"], json::parse(R"({"S":"active"})"));

    auto by_key = plan_of(R"({"pk":"a"})");
    EXPECT_TRUE(by_key.query);
    EXPECT_EQ(by_key.key_condition, "#pk = :pk");
    EXPECT_FALSE(by_key.filter_expression);

    // An explicit $eq on the partition key counts like the plain value. The comparison on the sort
    // key joins the key condition under a placeholder named after its operator, :sk_gt, and note
    // is left over. Its numbering starts at #n0 and :v0, since the key placeholders have names of
    // their own.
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
    // Each filter is planned twice. The lenient plan succeeds, leaves the filter expression unset
    // and hands the client the document exactly as given, not just the member that failed to
    // translate. The strict plan, asked for by the third argument, turns the same obstacle into an
    // error that names it.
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
    // These are errors even in the lenient mode, since the document itself is malformed. In the
    // last row b is visited before c, so its wrong operand is reported before $in could send the
    // filter to the client; the last row of the table above has the two the other way round.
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
    // A filter text is read, not judged: its shape is refused where it is used.
    EXPECT_EQ(*filter_document(std::string(" {} ")), json::object());
    EXPECT_EQ(*filter_document(std::string("[1]")), json::array({ 1 }));
    EXPECT_FALSE(filter_document(std::string("{not json")));
}

} // namespace

namespace {

using tarvo_db_core::core::Value;
using tarvo_db_core::driver::WhereOperator;
using tarvo_db_core::query::SemanticFieldRef;
using tarvo_db_core::query::SemanticFilter;

SemanticFilter where(SemanticFieldRef field, WhereOperator op, std::optional<Value> value)
{
    return SemanticFilter::predicate(std::move(field), op, std::move(value));
}

TEST(DynamoSemanticFilters, ConversionsAndTheirErrors)
{
    const auto age = SemanticFieldRef::column("age");
    tarvo_db_core::query::ColumnRef qualified { "id", std::string("t"), std::string("alias") };
    // With error unset, document is the JSON expected from the conversion; with it set, document
    // is a piece of the error text and error is the kind that must come with it.
    struct Case {
        const char* what;
        SemanticFilter filter;
        const char* document; // or the error text
        std::optional<DbErrorKind> error = std::nullopt;
    };
    // A plain equality is written as the bare value, other comparisons as an object with the
    // operator. The last row has two things wrong, an empty path and an operator with no
    // translation, and expects the path error: the field is resolved before the operator is looked
    // at. The negation sits inside a group to show that a child's error comes out as the error of
    // the whole.
    const Case cases[] = {
        { "equality", where(age, WhereOperator::Eq, Value::integer(30)), R"({"age":30})" },
        { "comparison", where(age, WhereOperator::Gte, Value::integer(30)),
            R"({"age":{"$gte":30}})" },
        { "not equal", where(age, WhereOperator::Ne, Value::text("x")), R"({"age":{"$ne":"x"}})" },
        { "null ignores its value",
            where(SemanticFieldRef::column("deleted"), WhereOperator::Null, Value::integer(1)),
            R"({"deleted":null})" },
        { "qualified column, alias ignored",
            where({ qualified }, WhereOperator::Lt, Value::integer(2)), R"({"t.id":{"$lt":2}})" },
        { "path",
            where(SemanticFieldRef::path({ "address", "city" }), WhereOperator::Eq,
                Value::text("Oslo")),
            R"({"address.city":"Oslo"})" },
        { "groups in order",
            SemanticFilter::all_of({ where(age, WhereOperator::Gt, Value::integer(1)),
                SemanticFilter::any_of({ where(age, WhereOperator::Lte, Value::integer(9)) }) }),
            R"({"$and":[{"age":{"$gt":1}},{"$or":[{"age":{"$lte":9}}]}]})" },
        { "negation in a group",
            SemanticFilter::all_of({ where(age, WhereOperator::Eq, Value::integer(1)),
                SemanticFilter::negate(where(age, WhereOperator::Eq, Value::integer(2))) }),
            "DynamoDB semantic filters do not support NOT expressions", DbErrorKind::NotSupported },
        { "empty any-of", SemanticFilter::any_of({}),
            "DynamoDB semantic filter '$or' requires at least one child expression",
            DbErrorKind::Query },
        { "like", where(age, WhereOperator::Like, Value::text("a%")),
            "DynamoDB semantic filters do not support operator Like", DbErrorKind::NotSupported },
        { "no value", where(age, WhereOperator::Lte, std::nullopt),
            "DynamoDB semantic filter requires a value", DbErrorKind::Query },
        { "empty path before the operator",
            where(SemanticFieldRef::path({}), WhereOperator::Regex, Value::text("x")),
            "DynamoDB semantic filter path must contain at least one segment", DbErrorKind::Query },
    };
    for (const auto& c : cases) {
        const auto got = dynamo_filter_json_from_semantic(c.filter);
        if (!c.error) {
            ASSERT_TRUE(got) << c.what << ": " << got.error().text();
            EXPECT_EQ(*got, json::parse(c.document)) << c.what;
            continue;
        }
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error().kind(), *c.error) << c.what;
        EXPECT_NE(got.error().text().find(c.document), std::string::npos) << got.error().text();
    }
}

TEST(DynamoSemanticFilters, TheSemanticFilterWinsOverTheDocument)
{
    const auto semantic
        = where(SemanticFieldRef::column("pk"), WhereOperator::Eq, Value::text("a"));
    auto both = dynamo_filter_json_from_request(std::string(R"({"pk":"b"})"), semantic);
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, json::parse(R"({"pk":"a"})"));
    auto text_only = dynamo_filter_json_from_request(std::string(R"({"pk":"b"})"), std::nullopt);
    ASSERT_TRUE(text_only);
    EXPECT_EQ(*text_only, json::parse(R"({"pk":"b"})"));
    // Two layers are checked: the call succeeds, and the optional inside it is empty. No filter is
    // a valid request and not an error.
    auto neither = dynamo_filter_json_from_request(std::nullopt, std::nullopt);
    ASSERT_TRUE(neither);
    EXPECT_FALSE(*neither);
}

TEST(DynamoSemanticFilters, PreviewTextIsIndentedOrRefused)
{
    auto text = dynamo_preview_text(json::parse(R"({"table":"t","filter":{"a":[1]}})"));
    ASSERT_TRUE(text);
    EXPECT_EQ(
        *text, "{\n  \"filter\": {\n    \"a\": [\n      1\n    ]\n  },\n  \"table\": \"t\"\n}");
    // A table name that is not UTF-8 is refused, not thrown out of the plan.
    auto bad = dynamo_preview_text(json { { "table", std::string("t\xff") } });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), DbErrorKind::Query);
    EXPECT_TRUE(bad.error().text().starts_with("Failed to render DynamoDB preview: "))
        << bad.error().text();
}

} // namespace

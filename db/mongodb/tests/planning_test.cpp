/*
 * Follows semantic filters, requests, aggregates and single values to the MongoDB text they
 * become, without running any of it. Two helpers fold a result or its error into one string, so
 * one comparison can check either outcome. Semantic filters come back in each stage of planning:
 * alone, inside browse and count statements, and as the $match stages of a pipeline. Shell
 * statements are compared as exact text, the pipeline mostly as parsed JSON, where layout does not
 * matter.
 */
#include "db/mongodb/driver/planning.hpp"
#include "db/mongodb/query_generator/query_generator.hpp"
#include "db/mongodb/query_parser/query_parser.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvo_db_mongodb::driver;
namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using query::SemanticFieldRef;
using query::SemanticFilter;
using tarvo_db_core::driver::WhereOperator;

namespace {

// The value is optional because an operator such as Null takes none.
SemanticFilter where(const char* field, WhereOperator op, std::optional<core::Value> v)
{
    return SemanticFilter::predicate(SemanticFieldRef::column(field), op, std::move(v));
}

// dump() without an indent writes no blanks, which is why the expected filters are compact.
std::string filter_text(const SemanticFilter& f)
{
    auto r = mongo_filter_json_from_semantic(f);
    return r ? r->dump() : "error: " + r.error().text();
}

// "shop" is the database to fall back on when the request names none. Only the first statement of
// the plan is looked at, and at(0) throws if the plan is empty.
std::string plan_text(const query::SemanticRequest& r)
{
    auto plan = plan_mongo_semantic_request(r, std::string("shop"));
    return plan ? plan->queries.at(0).statement : "error: " + plan.error().text();
}

} // namespace

TEST(MongoPlanning, SemanticFilters)
{
    EXPECT_EQ(filter_text(where("status", WhereOperator::Eq, core::Value::text("open"))),
        R"({"status":"open"})");
    // MongoDB has no $not at the top level of a filter, so a negation becomes $nor over a list of
    // one.
    EXPECT_EQ(
        filter_text(SemanticFilter::negate(where("a", WhereOperator::Gt, core::Value::integer(5)))),
        R"({"$nor":[{"a":{"$gt":5}}]})");
    // An empty group is an error and not a filter that matches everything; MongoDB itself rejects
    // an empty $and.
    EXPECT_EQ(filter_text(SemanticFilter::all_of({})),
        "error: MongoDB semantic filter '$and' requires at least one child expression");
    // Null becomes a comparison with null and needs no value. The list for $in keeps the type of
    // each element, here a number beside a text.
    EXPECT_EQ(filter_text(SemanticFilter::any_of({ where("a", WhereOperator::Null, std::nullopt),
                  where("b", WhereOperator::In,
                      core::Value::array({ core::Value::integer(1), core::Value::text("x") })) })),
        R"({"$or":[{"a":null},{"b":{"$in":[1,"x"]}}]})");
    // The segments of a path are joined with dots, MongoDB's notation for a nested field.
    EXPECT_EQ(filter_text(SemanticFilter::predicate(SemanticFieldRef::path({ "address", "city" }),
                  WhereOperator::Ne, core::Value::text("Oslo"))),
        R"({"address.city":{"$ne":"Oslo"}})");
    // ColumnRef takes the column first and the table second, but the field name puts the table in
    // front: t.x.
    EXPECT_EQ(filter_text(SemanticFilter::predicate(
                  SemanticFieldRef { query::ColumnRef { "x", "t", std::nullopt } },
                  WhereOperator::Lte, core::Value::integer(1))),
        R"({"t.x":{"$lte":1}})");
    // A dot already in the column name is kept as it is, so the result looks the same as a joined
    // path.
    EXPECT_EQ(filter_text(where("a.b", WhereOperator::Regex, core::Value::text("^x"))),
        R"({"a.b":{"$regex":"^x"}})");
    // A missing value is reported and not silently treated as null.
    EXPECT_EQ(filter_text(where("a", WhereOperator::Gt, std::nullopt)),
        "error: MongoDB semantic filter requires a value");
    EXPECT_EQ(filter_text(where("a", WhereOperator::Like, core::Value::text("x"))),
        "error: Operation not supported: MongoDB semantic filters do not support operator Like");
    EXPECT_EQ(filter_text(SemanticFilter::predicate(
                  SemanticFieldRef::path({}), WhereOperator::Eq, core::Value::integer(1))),
        "error: MongoDB semantic filter path must contain at least one segment");
    // The {"$oid": ...} form keeps the type through JSON; MongoDB would not match an ObjectId
    // against a plain string of the same digits.
    EXPECT_EQ(filter_text(where(
                  "id", WhereOperator::Eq, core::Value::object_id("65a1b2c3d4e5f60718293a4b"))),
        R"({"id":{"$oid":"65a1b2c3d4e5f60718293a4b"}})");
}

TEST(MongoPlanning, BrowseCountAndMutationPlans)
{
    // This request is reused and changed below, so fields set here, such as the limit of 50, still
    // hold in the later expectations.
    query::CollectionBrowseRequest browse;
    browse.collection = "orders";
    browse.database = "shop";
    browse.filter_json = R"({"status": "open"})";
    browse.limit = 50;
    // The filter text is parsed and printed again with an indent of two, which is where the line
    // breaks come from.
    EXPECT_EQ(plan_text({ browse }),
        "db.getSiblingDB(\"shop\").getCollection(\"orders\").find({\n  \"status\": "
        "\"open\"\n}).limit(50)");
    // A nonzero offset adds skip(20) ahead of the limit; with an offset of zero, as above, the
    // call is left out. Without a filter the statement falls back to find({}).
    browse.offset = 20;
    browse.filter_json.reset();
    browse.sort_json = R"({"a": 1})";
    EXPECT_EQ(plan_text({ browse }),
        "db.getSiblingDB(\"shop\").getCollection(\"orders\").find({}).skip(20).limit(50)");
    // No database is given, so the fallback from plan_text is used.
    EXPECT_EQ(plan_text({ query::CollectionCountRequest { "orders", std::nullopt, std::nullopt } }),
        "db.getSiblingDB(\"shop\").getCollection(\"orders\").countDocuments({})");
    // A semantic filter wins over the JSON text, which is then not read.
    browse.offset = 0;
    browse.filter_json = "{not json";
    browse.semantic_filter = where("status", WhereOperator::Eq, core::Value::text("open"));
    EXPECT_EQ(plan_text({ browse }),
        "db.getSiblingDB(\"shop\").getCollection(\"orders\").find({\n  \"status\": "
        "\"open\"\n}).limit(50)");
    query::CollectionCountRequest count { "orders", std::nullopt, "{not json" };
    count.semantic_filter = where("n", WhereOperator::Gt, core::Value::integer(5));
    EXPECT_EQ(plan_text({ count }),
        "db.getSiblingDB(\"shop\").getCollection(\"orders\").countDocuments({\n  \"n\": {\n"
        "    \"$gt\": 5\n  }\n})");
    EXPECT_EQ(mongo_collection_shell_prefix("a\"b", "c\n\x01"),
        "db.getSiblingDB(\"a\\\"b\").getCollection(\"c\\n\\u0001\")");
    EXPECT_EQ(plan_text({ query::TableBrowseRequest {} }),
        "error: Operation not supported: MongoDB semantic planning does not support this request");

    // With no fallback database the statement starts at plain db, without getSiblingDB. An array
    // holding one document is written as insertOne with the document itself, not as a list.
    query::MutationSpec insert { query::EngineMutation { "insert", "users", std::nullopt,
        core::Value::array({ core::Value::document({ { "a", core::Value::integer(1) } }) }) } };
    auto plan = plan_mongo_semantic_request({ insert }, std::nullopt);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->mutates);
    EXPECT_EQ(plan->queries[0].statement, "db.users.insertOne({\n  \"a\": 1\n})");
    // A row insert belongs to tables, and the planner refuses it instead of turning it into a
    // document.
    query::MutationSpec row { tarvo_db_core::data::RowInsert {} };
    EXPECT_EQ(plan_text({ row }),
        "error: Operation not supported: MongoDB semantic planning does not support this mutation");
}

// The order of the stages carries the meaning: the filter runs before grouping, the having
// condition after $project has given the results their final names, and the limit after the sort,
// so that it keeps the largest totals.
TEST(MongoPlanning, Aggregates)
{
    query::AggregateRequest a;
    a.table = "orders";
    a.group_by = { { "city", std::nullopt, std::nullopt } };
    // Each entry is an alias, an optional column and a function. Count appears twice on purpose of
    // contrast: without a column it counts documents, with one it counts values that are not null.
    a.aggregates = { { "n", std::nullopt, query::AggregateFunction::Count },
        { "total", query::ColumnRef { "amount", std::nullopt, std::nullopt },
            query::AggregateFunction::Sum },
        { "seen", query::ColumnRef { "amount", std::nullopt, std::nullopt },
            query::AggregateFunction::Count } };
    a.filter = where("status", WhereOperator::Eq, core::Value::text("paid"));
    // Refers to the alias n, not to a stored field, so it can only be applied once the groups
    // exist.
    a.having = where("n", WhereOperator::Gt, core::Value::integer(1));
    a.order_by = { { query::ColumnRef { "total", std::nullopt, std::nullopt },
        query::SortDirection::Desc } };
    a.limit = 10;
    // The schema serves as the database, both on the planned query and inside its JSON text.
    a.schema = "shop";
    auto plan = plan_mongo_aggregate(a);
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(plan->queries[0].database, "shop");
    auto parsed = nlohmann::json::parse(plan->queries[0].statement);
    EXPECT_EQ(parsed["collection"], "orders");
    EXPECT_EQ(parsed["database"], "shop");
    const auto& stages = parsed["aggregate"];
    // Guards the indexing below, which would be undefined past the end of the array.
    ASSERT_EQ(stages.size(), 6u);
    EXPECT_EQ(stages[0], nlohmann::json::parse(R"({"$match": {"status": "paid"}})"));
    EXPECT_EQ(stages[1]["$group"]["_id"], nlohmann::json::parse(R"({"city": "$city"})"));
    EXPECT_EQ(stages[1]["$group"]["n"], nlohmann::json::parse(R"({"$sum": 1})"));
    // $ifNull turns a missing field into null, so missing and null both add 0. For the amounts 5,
    // null and missing the count is 1.
    EXPECT_EQ(stages[1]["$group"]["seen"],
        nlohmann::json::parse(
            R"({"$sum": {"$cond": [{"$ne": [{"$ifNull": ["$amount", null]}, null]}, 1, 0]}})"));
    // $group leaves the key nested under _id. This stage lifts it out as city and hides _id, so
    // later stages and the reader see flat columns.
    EXPECT_EQ(stages[2]["$project"],
        nlohmann::json::parse(
            R"({"_id": 0, "city": "$_id.city", "n": "$n", "seen": "$seen", "total": "$total"})"));
    EXPECT_EQ(stages[3], nlohmann::json::parse(R"({"$match": {"n": {"$gt": 1}}})"));
    EXPECT_EQ(stages[4], nlohmann::json::parse(R"({"$sort": {"total": -1}})"));
    EXPECT_EQ(stages[5], nlohmann::json::parse(R"({"$limit": 10})"));
    // The keys are printed in sorted order, which puts "aggregate" first.
    EXPECT_EQ(plan->queries[0].statement.rfind("{\n  \"aggregate\": [", 0), 0u);

    // Without group columns _id is null, which puts all matching documents into one group.
    auto ungrouped = a;
    ungrouped.group_by.clear();
    EXPECT_TRUE(nlohmann::json::parse(
        plan_mongo_aggregate(ungrouped)->queries[0].statement)["aggregate"][1]["$group"]["_id"]
                    .is_null());
    // The column name would become an output field of the group, where a dot is not allowed, so
    // the request is refused with the name in the message.
    auto dotted = a;
    dotted.group_by = { { "a.b", std::nullopt, std::nullopt } };
    EXPECT_EQ(plan_mongo_aggregate(dotted).error().text(),
        "Operation not supported: MongoDB aggregate group-by column 'a.b' is not supported because "
        "output field "
        "names cannot contain '.' or start with '$'");
    auto empty_alias = a;
    empty_alias.aggregates[0].alias = "";
    EXPECT_EQ(plan_mongo_aggregate(empty_alias).error().text(),
        "MongoDB aggregate aggregation alias cannot be empty");
    // Count can do without a column, but an average has nothing to work on.
    auto no_column = a;
    no_column.aggregates = { { "s", std::nullopt, query::AggregateFunction::Avg } };
    EXPECT_EQ(
        plan_mongo_aggregate(no_column).error().text(), "MongoDB AVG aggregate requires a column");
    auto none = a;
    none.aggregates.clear();
    EXPECT_EQ(plan_mongo_aggregate(none).error().text(),
        "MongoDB aggregate request requires at least one aggregation");
}

// A whole floating number loses its fraction here (1.0 gives 1), and a fraction of a second is
// written only when it is not zero. Bytes are written in base64, so 0 and 1 give AAE=. Times are
// seconds of the day: 36000 is 10:00. Document keys are sorted, and escaped like texts, so a quote
// inside a key cannot end it.
TEST(MongoDialect, Literals)
{
    const auto& d = MongoDialect::instance();
    struct Case {
        core::Value value;
        std::string literal;
    } cases[] = {
        { core::Value::null(), "null" },
        { core::Value::boolean(false), "false" },
        { core::Value::integer(-42), "-42" },
        { core::Value::floating(1.5), "1.5" },
        { core::Value::floating(1.0), "1" },
        { core::Value::floating(std::nan("")), "NaN" },
        { core::Value::text("\""), "\"\\\"\"" },
        // A backslash is escaped too, so that a text ending in one keeps its closing quote.
        { core::Value::text("a\\b"), "\"a\\\\b\"" },
        { core::Value::text("end\\"), "\"end\\\\\"" },
        { core::Value::text("line\n"), "\"line\\n\"" },
        { core::Value::bytes({ 0, 1 }), "BinData(0, \"AAE=\")" },
        { core::Value::decimal("12.50"), "12.50" },
        // A decimal or JSON text read from a file may hold anything: only a number, only JSON.
        { core::Value::decimal("1}, {$where: 1"), "null" },
        { core::Value::json("{\"a\": [1, \"}\"]}"), "{\"a\": [1, \"}\"]}" },
        { core::Value::json("1}, {$where: 1"), "null" },
        { core::Value::date_time({ { 2024, 3, 1 }, { 36000, 0 } }),
            "ISODate(\"2024-03-01T10:00:00+00:00\")" },
        { core::Value::date_time({ { 2024, 3, 1 }, { 36000, 250'000'000 } }),
            "ISODate(\"2024-03-01T10:00:00.250+00:00\")" },
        { core::Value::date({ 2024, 3, 1 }), "ISODate(\"2024-03-01T00:00:00Z\")" },
        { core::Value::time({ 10 * 3600 + 30 * 60, 250'000'000 }), "\"10:30:00.250\"" },
        { core::Value::array({ core::Value::integer(1), core::Value::text("x") }), "[1, \"x\"]" },
        { core::Value::document(
              { { "b", core::Value::integer(1) }, { "a", core::Value::text("x") } }),
            "{\"a\": \"x\", \"b\": 1}" },
        { core::Value::document({ { "k\": 1, \"$where", core::Value::integer(1) } }),
            "{\"k\\\": 1, \\\"$where\": 1}" },
        { core::Value::object_id("65a1b2c3d4e5f60718293a4b"),
            "ObjectId(\"65a1b2c3d4e5f60718293a4b\")" },
        { core::Value::unsupported("geometry"), "\"UNSUPPORTED<geometry>\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.value_to_literal(c.value), c.literal);
    // The input is a, backslash, quote, b. The backslash is doubled and the quote gets one of its
    // own, giving three backslashes before the quote.
    EXPECT_EQ(d.escape_string("a\\\"b"), "a\\\\\\\"b");
    EXPECT_EQ(d.quote_identifier("we ird"), "we ird");
    // The schema and its dot are written only when there is a schema.
    EXPECT_EQ(d.qualified_table(std::string("s"), "t"), "s.t");
    EXPECT_EQ(d.qualified_table(std::nullopt, "t"), "t");
}

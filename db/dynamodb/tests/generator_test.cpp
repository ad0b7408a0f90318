// The text the DynamoDB editors produce and how the editor judges a text: PartiQL reads of the
// visual builder, mutation envelopes, the danger, classification and diagnostics of a text,
// and semantic plans.

#include "db/core/data/document_json.hpp"
#include "db/dynamodb/driver/dynamodb_driver.hpp"
#include "db/dynamodb/query_generator/generator.hpp"
#include "db/dynamodb/query_parser/language_service.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tarvo_db_dynamodb;
namespace query = tarvo_db_core::query;
using query::Comparator;
using query::FilterNode;
using query::LiteralValue;
using json = nlohmann::json;

LiteralValue text(std::string t)
{
    LiteralValue v;
    v.kind = LiteralValue::Kind::Text;
    v.text = std::move(t);
    return v;
}
LiteralValue number(std::int64_t n)
{
    LiteralValue v;
    v.kind = LiteralValue::Kind::Integer;
    v.integer = n;
    return v;
}
// An empty value list sets the kind to Empty whatever kind was passed. The default Single is kept
// even for a list comparator, which the refusal of In below relies on: it gives one value without
// the List kind.
FilterNode predicate(std::string column, Comparator c, std::vector<LiteralValue> values = {},
    query::PredicateValue::Kind kind = query::PredicateValue::Kind::Single)
{
    query::Predicate p;
    p.column = std::move(column);
    p.comparator = c;
    p.value.kind = values.empty() ? query::PredicateValue::Kind::Empty : kind;
    p.value.values = std::move(values);
    return { p };
}
FilterNode group(std::vector<FilterNode> children, query::Conjunction c = query::Conjunction::And)
{
    return { FilterNode::Group { std::move(children), c } };
}

TEST(DynamoGenerator, VisualReads)
{
    // The generator as the database views reach it, through the connection's generator.
    const query::QueryGenerator& g = query_generator::DynamoQueryGenerator::instance();
    query::VisualQuery spec;
    spec.from.name = " we\"ird";
    // The filter mixes what has to be quoted, grouped or dropped: a quote inside a value, an Or
    // group inside the outer And, a group that holds just an empty group, and a comparator that
    // takes no value.
    spec.filter = group({ predicate("name", Comparator::Eq, { text("O'Brien") }),
        group({ predicate("n", Comparator::Gte, { number(1) }),
                  predicate("tag", Comparator::In, { text("a"), text("b") },
                      query::PredicateValue::Kind::List) },
            query::Conjunction::Or),
        group({ group({}) }), predicate("gone", Comparator::IsNull) });
    spec.order_by = { { "", "n", true }, { "", "name", false }, { "", "x", false } };
    auto read = g.generate_read_from_spec(spec);
    ASSERT_TRUE(read && *read) << read.error().message();
    // Quotes are escaped by doubling: O'Brien becomes 'O''Brien', and the table name keeps its
    // leading space and doubles its inner quote. The Or group has its own parentheses, the nested
    // empty groups leave no trace, and of the three sort terms the first alone is written.
    EXPECT_EQ((*read)->statement,
        R"(SELECT * FROM " we""ird" WHERE ("name" = 'O''Brien' AND ("n" >= 1 OR "tag" IN ['a', 'b']) AND "gone" IS NULL) ORDER BY "n" DESC)");
    EXPECT_EQ((*read)->language.custom_name, "DynamoDB");

    // A group with one child is written without parentheses.
    spec.filter = group({ predicate("only", Comparator::Ne, { number(-3) }) });
    spec.order_by.clear();
    EXPECT_EQ(g.generate_read_from_spec(spec).value()->statement,
        R"(SELECT * FROM " we""ird" WHERE "only" <> -3)");
    // Empty groups all the way down leave no condition, so the WHERE keyword is left out with
    // them.
    spec.filter = group({ group({}) });
    EXPECT_EQ(g.generate_read_from_spec(spec).value()->statement, R"(SELECT * FROM " we""ird")");

    struct Bad {
        FilterNode filter;
        const char* message;
    };
    // The second row fails although it holds a value: it came in as Single, and IN wants the List
    // kind. The third was built without values, so its kind is Empty.
    const Bad bad[] = {
        { predicate("a", Comparator::Like, { text("x%") }),
            "DynamoDB PartiQL does not support LIKE/ILIKE in the visual builder" },
        { predicate("a", Comparator::In, { text("x") }), "IN requires a non-empty value list" },
        { predicate("a", Comparator::Gt), "operator > requires a single value" },
    };
    for (const auto& b : bad) {
        spec.filter = b.filter;
        auto r = g.generate_read_from_spec(spec);
        ASSERT_FALSE(r) << b.message;
        EXPECT_EQ(r.error().text, b.message);
    }
    // The last refused predicate is still in spec and is cleared, so that the next two errors can
    // come from nothing but the table name and the grouping. A name made of spaces is refused,
    // while the leading space of the name above was kept.
    spec.filter.reset();
    spec.from.name = "  ";
    EXPECT_EQ(g.generate_read_from_spec(spec).error().text, "source table must not be empty");
    spec.from.name = "t";
    spec.group_by = { { "", "a" } };
    EXPECT_EQ(g.generate_read_from_spec(spec).error().text,
        "DynamoDB PartiQL reads do not support GROUP BY or aggregates");

    // 1e21 is written out in digits with no exponent, and 0.1 in its shortest form, not as the
    // longer decimal expansion of the double.
    LiteralValue f;
    f.kind = LiteralValue::Kind::Float;
    for (auto [value, written] : std::initializer_list<std::pair<double, const char*>> {
             { 0.1, "0.1" }, { 1e21, "1000000000000000000000" }, { -2.5, "-2.5" },
             { std::nan(""), "NaN" }, { std::numeric_limits<double>::infinity(), "inf" } }) {
        f.floating = value;
        EXPECT_EQ(query_generator::partiql_literal(f), written);
    }
}

TEST(DynamoGenerator, MutationEnvelopes)
{
    const auto& g = query_generator::DynamoQueryGenerator::instance();
    using tarvo_db_core::core::Value;
    // Wraps one engine mutation on table t and returns the statement written for it. A result
    // without a query becomes (nothing), which lets the refused kinds be compared like the others.
    auto mutation = [&](std::string kind, Value payload, std::optional<std::string> db = {}) {
        query::EngineMutation m { std::move(kind), "t", std::move(db), std::move(payload) };
        auto q = g.generate_mutation({ m });
        return q ? q->statement : std::string("(nothing)");
    };
    auto doc = [](const char* text) {
        return tarvo_db_core::data::document_json_to_value(json::parse(text));
    };
    // The payload's filter is written as the envelope's key, and the members come out sorted by
    // name. The update below gives no many, yet its envelope says many false.
    EXPECT_EQ(mutation("delete", doc(R"({"filter":{"pk":"a"},"many":false})")),
        R"({"key":{"pk":"a"},"many":false,"op":"delete","table":"t"})");
    EXPECT_EQ(
        mutation("update", doc(R"({"filter":{"pk":"a"},"update":{"$set":{"n":1}},"upsert":true})"),
            "dynamodb"),
        R"({"database":"dynamodb","key":{"pk":"a"},"many":false,"op":"update","table":"t","update":{"$set":{"n":1}},"upsert":true})");
    // An insert payload is an array: one document is written as item and two as items, while an
    // empty array gives no statement.
    EXPECT_EQ(mutation("insert", doc(R"([{"pk":"a"}])")),
        R"({"item":{"pk":"a"},"op":"put","table":"t"})");
    EXPECT_EQ(mutation("insert", doc(R"([{"pk":"a"},{"pk":"b"}])")),
        R"({"items":[{"pk":"a"},{"pk":"b"}],"op":"put","table":"t"})");
    EXPECT_EQ(mutation("insert", doc("[]")), "(nothing)");
    EXPECT_EQ(mutation("rename", doc("{}")), "(nothing)");
    // What the generator writes, the envelope parser reads.
    auto written = mutation("update", doc(R"({"filter":{"pk":"a"},"update":{"n":1},"many":true})"));
    EXPECT_TRUE(query_parser::parse_command_envelope(written)) << written;
}

TEST(DynamoLanguage, DangerClassificationAndDiagnostics)
{
    const auto& s = query_parser::DynamoLanguageService::instance();
    using D = query::DangerousOperation;
    using C = query::ExecutionClassification;
    struct Case {
        const char* text;
        std::optional<D> danger;
        C classified;
    };
    // The danger is read off the text: a leading -- comment is passed over, keywords match in
    // either case, and a newline next to where serves as well as a space. A delete found dangerous
    // is classified as Destructive, while a dangerous update stays a Write. The empty text falls
    // to Write, so it does not count as a read.
    const Case cases[] = {
        { "-- tidy up\nUPDATE t SET a = 1", D::UpdateWithoutWhere, C::Write },
        { "update t set a = 1 where\npk = 'x'", std::nullopt, C::Write },
        { "DELETE FROM t WHERE\"pk\" = 'x'", D::DeleteWithoutWhere, C::Destructive },
        { "update t set a = 'x where y'", std::nullopt, C::Write },
        { "update t set a = 'where'", D::UpdateWithoutWhere, C::Write },
        { "/* c */ DELETE FROM t", std::nullopt, C::Write },
        { "select * from t", std::nullopt, C::Read },
        { R"({"op":"delete","table":"t","key":{"pk":"a"}})", D::DeleteWithoutWhere,
            C::Destructive },
        { R"({"op": "delete","table":"t","key":{"pk":"a"}})", std::nullopt, C::Write },
        { R"({"OP":"UPDATE","table":"t"})", D::UpdateWithoutWhere, C::Write },
        { R"({"op":"scan","table":"t"})", std::nullopt, C::Read },
        { R"({"op":"query","table":"t"})", std::nullopt, C::Read },
        { R"({"op":"put","table":"t","item":{}})", std::nullopt, C::Write },
        { "", std::nullopt, C::Write },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.detect_dangerous(c.text), c.danger) << c.text;
        EXPECT_EQ(s.classify_execution(c.text), c.classified) << c.text;
    }

    auto broken = s.editor_diagnostics("{\"op\":\"scan\",\n \"nope\": 1\r\n}");
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].start_line, 0u);
    EXPECT_EQ(broken[0].end_line, 2u);
    EXPECT_EQ(broken[0].end_column, 1u);
    EXPECT_FALSE(broken[0].message.empty());
    // PartiQL and loose text are not envelopes, so the envelope checks have nothing to report on
    // them.
    for (const char* fine :
        { "", "select * from t", "  nothing like an envelope", R"({"op":"scan","table":"t"})" })
        EXPECT_TRUE(s.editor_diagnostics(fine).empty()) << fine;
}

TEST(DynamoPlans, ScanEnvelopesMutationsAndRefusals)
{
    driver::DynamoProfileConfig config;
    config.region = "us-east-1";
    // Planning never calls the service: the client points nowhere.
    driver::DynamoConnection c(config,
        std::make_shared<const driver::DynamoClient>("us-east-1", "http://127.0.0.1:9",
            tarvo_aws::Credentials { "k", tarvo_base::SecretString("s"), std::nullopt }));
    query::CollectionBrowseRequest browse;
    browse.collection = "t";
    browse.database = "dynamodb";
    browse.limit = 100;
    auto plan = c.plan_semantic_request({ browse });
    ASSERT_TRUE(plan) << plan.error().text();
    ASSERT_EQ(plan->queries.size(), 1u);
    // The offset is written as 0 although the request did not set it, and the members are sorted
    // by name.
    EXPECT_EQ(plan->queries[0].statement,
        "{\n  \"database\": \"dynamodb\",\n  \"limit\": 100,\n  \"offset\": 0,\n  \"op\": "
        "\"scan\",\n  \"table\": \"t\"\n}");
    EXPECT_FALSE(plan->mutates);
    EXPECT_TRUE(plan->notes.empty());
    // The browse plan runs as the envelope it shows.
    auto parsed = query_parser::parse_command_envelope(plan->queries[0].statement);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().text());

    browse.filter_json = R"({"pk":"a"})";
    auto filtered = c.plan_semantic_request({ browse });
    ASSERT_TRUE(filtered);
    EXPECT_NE(filtered->queries[0].statement.find("\"database\": \"dynamodb\",\n  \"filter\""),
        std::string::npos);

    // A filter is shown as given, whatever its shape; the read itself judges it.
    for (const auto& [given, shown] : { std::pair { "[1]", "\"filter\": [\n    1\n  ]" },
             std::pair { "{}", "\"filter\": {}" } }) {
        browse.filter_json = given;
        auto shaped = c.plan_semantic_request({ browse });
        ASSERT_TRUE(shaped) << given << ": " << shaped.error().text();
        EXPECT_NE(shaped->queries[0].statement.find(shown), std::string::npos)
            << shaped->queries[0].statement;
    }

    // A count is planned as a read with select COUNT and carries one note, where the browse above
    // had none.
    query::CollectionCountRequest count { "t", "dynamodb", std::nullopt };
    auto counted = c.plan_semantic_request({ count });
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->notes.size(), 1u);
    EXPECT_NE(counted->queries[0].statement.find("\"select\": \"COUNT\""), std::string::npos);

    // The mutation names no database, and the planned query leaves its database unset too instead
    // of filling in dynamodb.
    query::EngineMutation m { "delete", "t", std::nullopt,
        tarvo_db_core::data::document_json_to_value(json::parse(R"({"filter":{"pk":"a"}})")) };
    auto mutation = c.plan_semantic_request({ query::MutationSpec { m } });
    ASSERT_TRUE(mutation);
    EXPECT_TRUE(mutation->mutates);
    EXPECT_FALSE(mutation->queries[0].database);

    query::TableBrowseRequest table;
    auto refused = c.plan_semantic_request({ table });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), tarvo_db_core::core::DbErrorKind::NotSupported);
    // Both drops are refused by their arguments alone: the client's address has no service behind
    // it, yet the errors speak of the object kind and the database name. The last flag, which lets
    // a missing table pass, does not soften them. The database name is compared with its case, so
    // DynamoDB is not dynamodb.
    auto view = c.drop_schema_object(
        { "v", std::nullopt, std::nullopt, tarvo_db_core::core::SchemaObjectKind::View }, false,
        true);
    ASSERT_FALSE(view);
    EXPECT_NE(view.error().text().find("only supports tables, got View"), std::string::npos);
    auto elsewhere = c.drop_schema_object({ "t", std::nullopt, std::string("DynamoDB"),
                                              tarvo_db_core::core::SchemaObjectKind::Table },
        false, true);
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().formatted()->message,
        "Database 'DynamoDB' is not available for DynamoDB");
    EXPECT_EQ(*c.version_query(), "DescribeTable");
}

} // namespace

/*
 * Checks that the generator, the parser and the language service agree on MongoDB shell text. The
 * helpers build a filter leaf from the inside out: a literal goes into a predicate value, and that
 * into a filter node. The generator tests compare whole statements, so spacing, key order and
 * quoting are all fixed by them, and one test feeds such statements to the parser. The language
 * service tests start from typed text instead and look at the error, the danger, the execution
 * class or the marked range that comes back.
 */
#include "db/mongodb/language_service/language_service.hpp"
#include "db/mongodb/query_generator/query_generator.hpp"
#include "db/mongodb/query_parser/query_parser.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_mongodb;
using query_generator::MongoShellGenerator;
namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using core::Value;
using D = query::DangerousOperation;
using C = query::ExecutionClassification;

namespace {

// The same instance that face() returns, but typed as the concrete class, so a test can call its
// members without going through the QueryGenerator interface.
const MongoShellGenerator& gen()
{
    return MongoShellGenerator::instance();
}

// The generator as the database views reach it, through the connection's generator.
const query::QueryGenerator& face()
{
    return MongoShellGenerator::instance();
}

// Sets kind together with the field that holds the number; the other fields keep their defaults.
query::LiteralValue integer(std::int64_t n)
{
    query::LiteralValue l;
    l.kind = query::LiteralValue::Kind::Integer;
    l.integer = n;
    return l;
}

query::LiteralValue text(std::string t)
{
    query::LiteralValue l;
    l.kind = query::LiteralValue::Kind::Text;
    l.text = std::move(t);
    return l;
}

// The braces fill Predicate by position, and there the value comes before the comparator, the
// reverse of this helper's parameters. The leading {} leaves the first member empty.
query::FilterNode predicate(const char* column, query::Comparator c, query::PredicateValue v)
{
    return { query::Predicate { {}, column, std::move(v), c } };
}

// Wraps the literal in a one-element list, since even a Single value is held as a list.
query::PredicateValue single(query::LiteralValue l)
{
    return { query::PredicateValue::Kind::Single, { std::move(l) } };
}

const language_service::MongoLanguageService& service()
{
    return language_service::MongoLanguageService::instance();
}

} // namespace

// A name that can stand bare in the shell is written bare; others are quoted, in brackets for a
// collection and in plain quotes for a key.
TEST(ShellGenerator, NamesKeysAndLiterals)
{
    EXPECT_EQ(query_generator::collection_accessor("users"), "db.users");
    EXPECT_EQ(query_generator::collection_accessor("my-coll"), "db[\"my-coll\"]");
    // A leading dollar forces the bracket form for a collection, while shell_key below leaves $set
    // bare, so the two functions cannot share one rule for names.
    EXPECT_EQ(query_generator::collection_accessor("$cmd"), "db[\"$cmd\"]");
    // An empty name still gives a complete accessor, not a dangling "db.".
    EXPECT_EQ(query_generator::collection_accessor(""), "db[\"\"]");
    EXPECT_EQ(query_generator::shell_key("$set"), "$set");
    EXPECT_EQ(query_generator::shell_key("_id"), "_id");
    // Unquoted, a.b would not be a valid key in an object literal, and neither would 1st, which
    // starts with a digit.
    EXPECT_EQ(query_generator::shell_key("a.b"), "\"a.b\"");
    EXPECT_EQ(query_generator::shell_key("1st"), "\"1st\"");
    // Floating values keep a fraction and their sign (2.0, -0.0), so they do not read as integers.
    // A date_time holds seconds of the day and nanoseconds: 12 * 3600 + 30 * 60 + 5 = 45005 is
    // 12:30:05, and 500'000'000 becomes .500. Document keys come out sorted, so "a b" precedes b
    // although it was given second. Bytes and unsupported values yield only a description, from
    // which the value cannot be rebuilt.
    struct Case {
        Value value;
        std::string literal;
    } cases[] = {
        { Value::floating(2.0), "2.0" },
        { Value::floating(-0.0), "-0.0" },
        { Value::floating(2.5), "2.5" },
        { Value::document({}), "{}" },
        { Value::array({}), "[]" },
        { Value::date({ 2024, 5, 1 }), "ISODate(\"2024-05-01T00:00:00Z\")" },
        { Value::date_time({ { 2024, 5, 1 }, { 12 * 3600 + 30 * 60 + 5, 500'000'000 } }),
            "ISODate(\"2024-05-01T12:30:05.500Z\")" },
        { Value::text("a\"b\nc"), "\"a\\\"b\\nc\"" },
        { Value::bytes({ 1, 2, 3 }), "BinData(0, <3 bytes>)" },
        { Value::decimal("1.50"), "Decimal128(\"1.50\")" },
        { Value::document({ { "b", Value::integer(1) }, { "a b", Value::boolean(true) } }),
            "{ \"a b\": true, b: 1 }" },
        { Value::unsupported("geo"), "<geo>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(query_generator::shell_literal(c.value), c.literal);
}

// Two styles of output meet here. Patch and replace take cell values and write one line of shell
// literals with bare keys, while document_mutation takes JSON and prints it indented with quoted
// keys, leaving {"$oid": ...} as it is instead of turning it into ObjectId(...).
TEST(ShellGenerator, GridEditsAsShellText)
{
    const query_generator::Identity id { { "_id", Value::object_id("65f1a2b3c4d5e6f708192a3b") } };
    // The two lists after the identity are the fields to set and the fields to remove. With the
    // second one empty, the $unset clause is left out altogether.
    auto patch = face().document_patch_query({ "users", id,
        { { { "name" }, Value::text("Ann") }, { { "age" }, Value::integer(31) } }, {} });
    EXPECT_EQ(patch->statement,
        R"(db.users.updateOne({ _id: ObjectId("65f1a2b3c4d5e6f708192a3b") }, { $set: { name: "Ann", age: 31 } }))");
    // MongoDB looks only at the field names under $unset and ignores the value beside each.
    patch = face().document_patch_query(
        { "users", id, { { { "name" }, Value::text("Ann") }, { { "age" }, Value::integer(31) } },
            { { "nickname" } } });
    EXPECT_EQ(patch->statement,
        R"(db.users.updateOne({ _id: ObjectId("65f1a2b3c4d5e6f708192a3b") }, { $set: { name: "Ann", age: 31 }, $unset: { nickname: "" } }))");
    // With nothing to set and nothing to remove there is no statement at all, so a caller has to
    // test the result before using it.
    EXPECT_EQ(face().document_patch_query({ "users", id, {}, {} }), std::nullopt);
    // The _id of 1 inside the replacement is dropped and the identity alone picks the document;
    // MongoDB refuses a replacement that changes _id. The other keys are sorted, hence age before
    // name.
    auto replace = face().document_replace_query({ "users", id,
        Value::document({ { "_id", Value::integer(1) }, { "name", Value::text("x") },
            { "age", Value::integer(2) } }) });
    EXPECT_EQ(replace->statement,
        R"(db.users.replaceOne({ _id: ObjectId("65f1a2b3c4d5e6f708192a3b") }, { age: 2, name: "x" }))");
    // Empty objects are written here with two spaces between the braces, unlike the "{}" that
    // shell_literal gives for an empty document.
    EXPECT_EQ(face().document_replace_query({ "c", {}, Value::document({}) })->statement,
        "db.c.replaceOne({  }, {  })");

    // Without "many" in the payload the single-document method is chosen; the next case sets it
    // and gets deleteMany.
    auto del = gen().document_mutation("delete", "users",
        nlohmann::json::parse(R"({"filter": {"_id": {"$oid": "65f1a2b3c4d5e6f708192a3b"}}})"));
    EXPECT_EQ(del->statement,
        "db.users.deleteOne({\n  \"_id\": {\n    \"$oid\": \"65f1a2b3c4d5e6f708192a3b\"\n  }\n})");
    del = gen().document_mutation(
        "delete", "users", nlohmann::json::parse(R"({"filter": {}, "many": true})"));
    EXPECT_EQ(del->statement, "db.users.deleteMany({})");
    // A true upsert adds a third argument with the options; the calls that do not ask for it have
    // none.
    auto update = gen().document_mutation("update", "my-coll",
        nlohmann::json::parse(
            R"({"filter": {}, "update": {"$set": {"a": 1}}, "many": true, "upsert": true})"));
    EXPECT_EQ(update->statement,
        "db.my-coll.updateMany({}, {\n  \"$set\": {\n    \"a\": 1\n  }\n}, { upsert: true })");
    EXPECT_EQ(gen().document_mutation("insert", "c", nlohmann::json::array())->statement,
        "db.c.insertMany([])");
    EXPECT_EQ(
        gen()
            .document_mutation("insert", "c", nlohmann::json::parse(R"([{"a": 1}, {"a": 2}])"))
            ->statement,
        "db.c.insertMany([\n  {\n    \"a\": 1\n  },\n  {\n    \"a\": 2\n  }\n])");
    // An unknown kind of mutation gives no statement and raises no error.
    EXPECT_EQ(gen().document_mutation("frob", "c", {}), std::nullopt);
    EXPECT_EQ(gen().supported_categories(),
        std::vector<query::QueryCategory> { query::QueryCategory::Document });
    // The pipeline arrives as text and is printed anew, so compact input comes back indented.
    auto pipeline = gen().aggregate_query({ "orders", std::nullopt, R"([{"$match": {}}])" });
    EXPECT_EQ(pipeline->statement, "db.orders.aggregate([\n  {\n    \"$match\": {}\n  }\n])");
}

// One spec is changed step by step, so each expectation also depends on what earlier steps left in
// it: the limit of 20 and the offset of 40 set for the second read show up again in the third.
TEST(ShellGenerator, VisualReads)
{
    // Columns, order and filter are unset: the projection and the sort are omitted, but the filter
    // is still written as {}.
    query::VisualQuery spec;
    spec.from.name = "users";
    spec.limit = 50;
    EXPECT_EQ(
        face().generate_read_from_spec(spec).value()->statement, "db.users.find({}).limit(50)");

    // The group's operator is not set here, and its default joins the children with $and. Equality
    // shrinks to a bare value ("status":"A"), while Gt needs an operator object.
    query::FilterNode::Group both;
    both.children = { predicate("age", query::Comparator::Gt, single(integer(30))),
        predicate("status", query::Comparator::Eq, single(text("A"))) };
    spec.filter = query::FilterNode { both };
    // The column whose name is a single space is skipped, so the projection holds only name.
    spec.columns = std::vector<query::SelectColumn> { { {}, "name", std::nullopt },
        { {}, " ", std::nullopt } };
    // True means descending and is written as -1.
    spec.order_by = { { {}, "age", true } };
    spec.limit = 20;
    spec.offset = 40;
    // MongoDB applies skip before limit whatever their order in the chain, so this reads the 41st
    // to the 60th match.
    EXPECT_EQ(face().generate_read_from_spec(spec).value()->statement,
        R"(db.users.find({"$and":[{"age":{"$gt":30}},{"status":"A"}]}, {"name":1}).sort({"age":-1}).limit(20).skip(40))");
    // A name given twice is written twice, in the order given.
    spec.filter.reset();
    spec.columns = std::vector<query::SelectColumn> { { {}, "name", std::nullopt },
        { {}, "age", std::nullopt }, { {}, "name", std::nullopt } };
    spec.order_by = { { {}, "age", false }, { {}, "name", true }, { {}, "age", true } };
    EXPECT_EQ(face().generate_read_from_spec(spec).value()->statement,
        R"(db.users.find({}, {"name":1,"age":1,"name":1}).sort({"age":1,"name":-1,"age":-1}).limit(20).skip(40))");

    // $in needs an array, so a single value is wrapped in one; with no value at all, below, the
    // list is empty and matches nothing.
    auto in = query_generator::filter_node_to_value(
        predicate("col", query::Comparator::In, single(integer(5))));
    EXPECT_EQ(in->dump(), R"({"col":{"$in":[5]}})");
    in = query_generator::filter_node_to_value(predicate("col", query::Comparator::In, {}));
    EXPECT_EQ(in->dump(), R"({"col":{"$in":[]}})");
    // The value 1 is ignored, as IsNull needs none. In MongoDB, comparing with null also matches
    // documents that lack the field.
    EXPECT_EQ(query_generator::filter_node_to_value(
                  predicate("col", query::Comparator::IsNull, single(integer(1))))
                  ->dump(),
        R"({"col":{"$eq":null}})");
    // The text goes through as the pattern itself, so ^ still anchors the match; the "i" option
    // makes it ignore case.
    EXPECT_EQ(query_generator::filter_node_to_value(
                  predicate("n", query::Comparator::ILike, single(text("^a"))))
                  ->dump(),
        R"({"n":{"$regex":"^a","$options":"i"}})");
    // A predicate with a blank column is dropped. That leaves the group without children, and the
    // result is no filter instead of {"$and":[]}, which MongoDB would reject.
    query::FilterNode::Group blank;
    blank.children = { predicate(" ", query::Comparator::Eq, single(integer(1))) };
    EXPECT_EQ(query_generator::filter_node_to_value(query::FilterNode { blank }), std::nullopt);

    // The spec now has two faults, a join and an empty collection name. The message about joins
    // shows which check comes first.
    spec.joins.push_back({});
    spec.from.name = "";
    EXPECT_EQ(face().generate_read_from_spec(spec).error().message(),
        "invalid spec: MongoDB find() does not support joins");
    spec.joins.clear();
    EXPECT_EQ(face().generate_read_from_spec(spec).error().message(),
        "invalid spec: MongoDB find() requires a collection name");
    // The name is still empty, so the check for aggregates also runs before the one for the name.
    spec.aggregates.push_back({});
    EXPECT_EQ(face().generate_read_from_spec(spec).error().message(),
        "invalid spec: MongoDB find() does not support GROUP BY / HAVING / aggregates");
}

// What the generator writes for the console, the console's parser reads back.
TEST(ShellGenerator, TextReadsBackThroughTheParser)
{
    query::VisualQuery spec;
    spec.from.name = "users";
    query::FilterNode::Group g;
    g.children = { predicate("age", query::Comparator::Gte, single(integer(30))) };
    spec.filter = query::FilterNode { g };
    auto read = face().generate_read_from_spec(spec).value();
    auto parsed = query_parser::parse_query(read->statement);
    // Has to be an ASSERT, since the next check dereferences the result.
    ASSERT_TRUE(parsed) << read->statement << ": " << parsed.error().text();
    EXPECT_EQ(parsed->collection, "users");
    // For these statements only acceptance by the parser is checked, not what it made of them.
    for (const auto& text : {
             gen()
                 .document_mutation("insert", "users", nlohmann::json::parse(R"([{"a": 1}])"))
                 ->statement,
             gen()
                 .document_mutation("update", "users",
                     nlohmann::json::parse(R"({"filter": {"a": 1}, "update": {"$set": {"b": 2}}})"))
                 ->statement,
             gen()
                 .document_mutation("delete", "users",
                     nlohmann::json::parse(R"({"filter": {"a": 1}, "many": true})"))
                 ->statement,
             gen()
                 .aggregate("users", { nlohmann::json::parse(R"({"$group": {"_id": "$city"}})") })
                 .statement,
             // Shell literals such as ObjectId(...) are not console syntax; plain values are.
             face()
                 .document_patch_query({ "users", { { "_id", Value::integer(7) } },
                     { { { "n" }, Value::text("x") } }, { { "old" } } })
                 ->statement,
             face()
                 .document_replace_query({ "users", { { "_id", Value::integer(7) } },
                     Value::document({ { "n", Value::floating(2.0) } }) })
                 ->statement,
         }) {
        auto back = query_parser::parse_query(text);
        // The error text is read only after a failure, because a successful result holds no error.
        EXPECT_TRUE(back) << text << ": " << (back ? "" : back.error().text());
    }
}

// For both calls, nullopt means there is nothing to report. Blank text counts as valid.
TEST(MongoLanguageService, ValidationAndDangers)
{
    EXPECT_EQ(service().validate("  "), std::nullopt);
    // SQL is recognised despite the leading blanks and the lower case, and expected_language tells
    // it apart from a plain syntax error.
    auto sql = service().validate("  select * FROM users");
    ASSERT_TRUE(sql);
    EXPECT_TRUE(sql->expected_language);
    EXPECT_EQ(sql->message,
        "SQL syntax not supported for MongoDB. Use db.collection.method() or db.method() syntax.");
    // Starts with the letters of "select" but is a different word, so it is not taken for SQL and
    // falls through to the JSON parser. Only the start of the message is compared, since the
    // parser's own detail follows it.
    auto selected = service().validate("selected");
    ASSERT_TRUE(selected);
    EXPECT_FALSE(selected->expected_language);
    EXPECT_EQ(selected->message.rfind("Invalid MongoDB query: Invalid JSON: ", 0), 0u);
    EXPECT_EQ(selected->hint, "Use db.collection.method() or db.method() syntax");
    EXPECT_EQ(service().validate("db.users.find({})"), std::nullopt);

    // A missing filter counts as an empty one, and blanks inside the braces change nothing.
    // Malformed arguments such as "})" report no danger, nor does deleteOne({}), which removes one
    // document at most. Method names match in any case, as DROP shows. For scripts the words of a
    // comment count too: "// drop later" is enough for MultiStatement, while a script that only
    // finds and prints passes.
    struct Case {
        const char* text;
        std::optional<D> danger;
    } cases[] = {
        { "db.users.deleteMany({})", D::DeleteManyEmptyFilter },
        { "db.users.deleteMany( { } )", D::DeleteManyEmptyFilter },
        { "db.users.deleteMany()", D::DeleteManyEmptyFilter },
        { "db.users.deleteMany({a: 1})", std::nullopt },
        { "db.users.deleteMany(})", std::nullopt },
        { "db.users.deleteOne({})", std::nullopt },
        { "db.users.updateMany({}, {$set: {a: 1}})", D::UpdateManyEmptyFilter },
        { "db.users.drop()", D::DropCollection },
        { "db.dropDatabase()", D::DropDatabase },
        { "db.Users.DROP()", D::DropCollection },
        { "db.users.aggregate([{$match: {}}, {$out: 'copy'}])", D::AggregateOutput },
        { "let d = db.users.find(); print(d.length)", std::nullopt },
        { "let d = 1; // drop later", D::MultiStatement },
        { "db.users.runCommand({drop: 'x'})", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(service().detect_dangerous(c.text), c.danger) << c.text;
}

TEST(MongoLanguageService, ClassificationAndDiagnostics)
{
    // The class of a script comes from its text, comments included: the second one calls nothing
    // on db, yet "drop" in its comment makes it Destructive.
    EXPECT_EQ(service().classify_execution("let d = db.users.find()"), C::Read);
    EXPECT_EQ(service().classify_execution("let d = 1 // drop"), C::Destructive);
    // A shell call or a JSON query is classified by its operation when it runs, not here.
    for (const char* statement : { "db.users.find()", "db.stats()", "db.users.deleteMany({})",
             "db.users.fnd()", R"({"find": "users"})" })
        EXPECT_EQ(service().classify_execution(statement), std::nullopt) << statement;

    // Lines and columns count from zero and the end is exclusive: in "db.users.fnd({})" the method
    // name fills columns 9 to 12. A bad argument is marked whole, 14 to 19 for "{a: }". A mark is
    // at least one column wide, so "db." is marked from 3 to 4 although the text ends at 3.
    struct Case {
        const char* text;
        std::uint32_t line, start, end_line, end;
        const char* prefix;
    } cases[] = {
        { "SELECT * FROM users\nx", 0, 0, 0, 19, "SQL syntax not supported" },
        { "db.users.fnd({})", 0, 9, 0, 12, "Unsupported method: fnd." },
        { "db.users.find({a: })", 0, 14, 0, 19, "Invalid JSON: " },
        { "db.users.find({}).count()", 0, 9, 0, 10, "Chained method '.count()'" },
        { "   {bad", 0, 3, 0, 4, "Invalid JSON: " },
        { "let x = 1\nprint(x)", 0, 0, 0, 9, "JavaScript scripts are not supported yet." },
        { "db.", 0, 3, 0, 4, "Expected method call with ()" },
        { "\xC3\xA9t\xC3\xA9", 0, 0, 0, 1, "Invalid JSON: " },
        { "db.frobnicate(1)", 0, 3, 0, 4, "Expected collection.method format" },
        { "db.stats(1)", 0, 9, 0, 10, "stats does not take arguments" },
    };
    // limit() may follow find() without a mark, in contrast to the count() in the table.
    EXPECT_TRUE(service().editor_diagnostics("db.users.find({}).limit(50)").empty());
    for (const auto& c : cases) {
        const auto marks = service().editor_diagnostics(c.text);
        // Stops the test before front() is called on an empty list.
        ASSERT_EQ(marks.size(), 1u) << c.text;
        const auto& m = marks.front();
        EXPECT_EQ(m.message.rfind(c.prefix, 0), 0u) << c.text << ": " << m.message;
        EXPECT_EQ(std::make_tuple(m.start_line, m.start_column, m.end_line, m.end_column),
            std::make_tuple(c.line, c.start, c.end_line, c.end))
            << c.text;
    }
    EXPECT_TRUE(service().editor_diagnostics("db.users.find({})").empty());
    EXPECT_TRUE(service().editor_diagnostics(" ").empty());
    EXPECT_EQ(
        language_service::byte_offset_to_position("ab\ncd\xC3\xA9x", 7), std::make_pair(1u, 3u));
    // An offset past the end is clamped to the end of the text.
    EXPECT_EQ(language_service::byte_offset_to_position("ab", 99), std::make_pair(0u, 2u));
}

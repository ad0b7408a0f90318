/*
 * Feeds shell statements and JSON queries to parse_query and checks what comes back: a collection,
 * an optional database and a typed operation, or an error text. Tests reach the operation through
 * get_if, which gives null for another type, and compare its BSON documents as text through
 * json_of. Refusals go through error_of, so they can be listed in tables of statement and expected
 * message. parse_arguments and is_script_input are also called directly, since splitting arguments
 * and telling scripts from single statements have edge cases of their own.
 */
#include "db/mongodb/query_parser/query_parser.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_mongodb::query_parser;
using tarvo_db_mongodb::driver::MongoOperationKind;
namespace op = tarvo_db_mongodb::driver::op;

namespace {

// Gives "none" for a null document, so a test can tell an option that was not set from one set to
// an empty document, which prints as "{ }".
std::string json_of(const bson_t* doc)
{
    if (!doc)
        return "none";
    // libbson allocates this text; it is copied into a std::string first because bson_free ends
    // its life.
    char* text = bson_as_relaxed_extended_json(doc, nullptr);
    std::string out(text);
    bson_free(text);
    return out;
}

// Turns success into "ok", so a statement that parses by mistake shows up as a text mismatch and
// q.error() is not touched on a success.
std::string error_of(std::string_view statement)
{
    auto q = parse_query(statement);
    return q ? "ok" : q.error().text();
}

} // namespace

TEST(ShellParser, CollectionCalls)
{
    auto q = parse_query("  db.users.find()  ");
    ASSERT_TRUE(q) << q.error().text();
    EXPECT_EQ(q->collection, "users");
    EXPECT_EQ(q->database, std::nullopt);
    const auto* find = q->operation.get_if<op::Find>();
    ASSERT_TRUE(find);
    EXPECT_EQ(json_of(find->filter.get()), "{ }");
    // A missing filter becomes an empty document, but a missing projection stays null, so a reader
    // of Find must check the projection before using it.
    EXPECT_EQ(find->projection.get(), nullptr);
    EXPECT_EQ(find->limit, std::nullopt);

    // The ')' inside the string must not close the call. findOne has no operation of its own: it
    // becomes a Find whose limit is 1.
    q = parse_query("db.users.findOne({a: 1, name: ')'}, {name: 1})");
    ASSERT_TRUE(q) << q.error().text();
    find = q->operation.get_if<op::Find>();
    EXPECT_EQ(find->limit, 1);
    EXPECT_EQ(json_of(find->filter.get()), R"x({ "a" : 1, "name" : ")" })x");
    EXPECT_EQ(json_of(find->projection.get()), R"({ "name" : 1 })");

    // Collection names may hold dots: only the part after the last one, find, is the method, which
    // leaves "app.logs". Trailing semicolons are dropped, even two of them.
    q = parse_query("db.app.logs.find();;");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->collection, "app.logs");

    q = parse_query(
        R"(db.users.aggregate([{"$match": {"age": {"$gte": 30}}}, {"$group": {"_id": "$city"}}]))");
    ASSERT_TRUE(q) << q.error().text();
    EXPECT_EQ(q->operation.get_if<op::Aggregate>()->pipeline.size(), 2u);

    // Only a boolean sets upsert. The string 'yes' is ignored without an error and leaves it
    // false.
    q = parse_query("db.users.updateMany({}, {$set: {a: 1}}, {upsert: 'yes'})");
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->operation.get_if<op::UpdateMany>()->upsert);
    q = parse_query("db.users.updateOne({}, {$set: {a: 1}}, {upsert: true})");
    EXPECT_TRUE(q->operation.get_if<op::UpdateOne>()->upsert);
    // A third argument that cannot be read as options does not refuse the statement; the options
    // keep their defaults.
    q = parse_query("db.users.replaceOne({a: 1}, {b: 2}, not json at all)");
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->operation.get_if<op::ReplaceOne>()->upsert);

    q = parse_query("db.users.deleteMany()");
    ASSERT_TRUE(q);
    EXPECT_EQ(json_of(q->operation.get_if<op::DeleteMany>()->filter.get()), "{ }");
    // A blank slot before the comma is no error, and the {} written after it does not turn up as a
    // projection.
    q = parse_query("db.users.find(, {})");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->operation.get_if<op::Find>()->projection.get(), nullptr);
    // Keys are quoted because array arguments do not take the loose shell syntax: Refusals expects
    // insertMany({a: 1}) to fail as invalid, while {"a": 1} gets as far as "Expected array".
    q = parse_query(R"(db.users.insertMany([{"a": 1}, {"a": 2}]))");
    EXPECT_EQ(q->operation.get_if<op::InsertMany>()->documents.size(), 2u);
    EXPECT_EQ(parse_query("db.c.drop(whatever)")->operation.kind(), MongoOperationKind::Drop);
    EXPECT_EQ(
        parse_query("db.c.countDocuments({a: 1})")->operation.kind(), MongoOperationKind::Count);
}

// The console's starter texts chain cursor methods after find; a find takes them as its
// options, whatever their order, and dots inside arguments and strings are not chain steps.
TEST(ShellParser, CursorMethodsAfterFindAreItsOptions)
{
    // One chained statement and the Find it must give. "none" in sort stands for a null document,
    // as json_of prints it, and nullopt for a method that was not chained.
    struct Case {
        const char* statement;
        const char* filter;
        const char* sort;
        std::optional<std::int64_t> limit;
        std::optional<std::uint64_t> skip;
    } cases[] = {
        { "db.users.find({}).limit(50)", "{ }", "none", 50, std::nullopt },
        { "db.users.find({}).sort({ _id: -1 }).limit(50)", "{ }", "{ \"_id\" : -1 }", 50,
            std::nullopt },
        { "db.users.find({a: 'x.y'}).skip(5).limit(2);", "{ \"a\" : \"x.y\" }", "none", 2, 5 },
    };
    for (const auto& c : cases) {
        auto q = parse_query(c.statement);
        // Stops before q is dereferenced below; the statement is printed because the rows share
        // these lines.
        ASSERT_TRUE(q) << c.statement << ": " << q.error().text();
        const auto* find = q->operation.get_if<op::Find>();
        ASSERT_TRUE(find) << c.statement;
        EXPECT_EQ(json_of(find->filter.get()), c.filter) << c.statement;
        EXPECT_EQ(json_of(find->sort.get()), c.sort) << c.statement;
        EXPECT_EQ(find->limit, c.limit) << c.statement;
        EXPECT_EQ(find->skip, c.skip) << c.statement;
    }
    // The chain has to be taken off before the collection is split from its method, or the last
    // dot would be the one before limit.
    EXPECT_EQ(parse_query("db.users.find({}).limit(50)")->collection, "users");
}

TEST(ShellParser, DatabaseCalls)
{
    // Blanks between the parentheses count as no arguments, so this passes while stats(1) is
    // refused.
    EXPECT_EQ(parse_query("db.stats( )")->operation.kind(), MongoOperationKind::Stats);
    EXPECT_EQ(error_of("db.stats(1)"), "stats does not take arguments");
    auto q = parse_query("db.createCollection('logs')");
    ASSERT_TRUE(q);
    // The new name belongs to the operation. The query's own collection stays unset, as the call
    // is made on the database.
    EXPECT_EQ(q->collection, std::nullopt);
    EXPECT_EQ(q->operation.get_if<op::CreateCollection>()->name, "logs");
    // Both pairs of quotes go here: the outer double ones, then the single ones inside, leaving x.
    EXPECT_EQ(parse_query(R"(db.createCollection("'x'"))")
                  ->operation.get_if<op::CreateCollection>()
                  ->name,
        "x");
    // With the quotes the other way round only the outer single pair goes, so the double quotes
    // stay part of the name.
    EXPECT_EQ(parse_query(R"(db.createCollection('"x"'))")
                  ->operation.get_if<op::CreateCollection>()
                  ->name,
        "\"x\"");
    // Blanks inside the quotes are part of the name and are not trimmed.
    EXPECT_EQ(parse_query("db.createCollection(' logs ')")
                  ->operation.get_if<op::CreateCollection>()
                  ->name,
        " logs ");
    // An empty name and a missing argument are told apart by their messages.
    EXPECT_EQ(error_of("db.createCollection('')"), "createCollection requires a non-empty name");
    EXPECT_EQ(error_of("db.createCollection()"), "createCollection requires a collection name");
    EXPECT_EQ(parse_query("db.adminCommand({ping: 1})")->operation.kind(),
        MongoOperationKind::AdminCommand);
    EXPECT_EQ(error_of("db.runCommand()"), "runCommand requires a command document");
    // Not a database-level name: taken as collection "stats " with no method.
    EXPECT_EQ(error_of("db.stats ()"), "Expected collection.method format");
    // Two statements in one input are refused with script_marker itself as the whole error text,
    // so a caller can recognise a script by comparing with it.
    EXPECT_EQ(error_of("db.version(); db.stats()"), std::string(script_marker));
}

TEST(ShellParser, Refusals)
{
    // The error is the start of the expected text, not all of it: a row ending in "Invalid JSON: "
    // leaves out the reader's own detail. Input that does not begin with db., such as "show dbs",
    // is read as a JSON query and fails there.
    struct Case {
        const char* statement;
        const char* error;
    } cases[] = {
        { "db.users.find({}).count()",
            "Chained method '.count()' is not supported. Express it in the method's own "
            "arguments, or use db.collection.aggregate([...])." },
        { "db.users.aggregate([]).limit(5)",
            "Chained method '.limit()' is not supported. Express it in the method's own "
            "arguments, or use db.collection.aggregate([...])." },
        // The name runs over letters, decimal digits of any script and "_"; "²" ends it.
        { "db.users.find({}).x_٣²()",
            "Chained method '.x_٣()' is not supported. Express it in the method's own "
            "arguments, or use db.collection.aggregate([...])." },
        { "db.users.find({}).limit(-1)", "limit takes a whole number that is not negative" },
        { "db.users.find({}).skip(1.5)", "skip takes a whole number that is not negative" },
        { "db.users.find({a: [1, 2)", "Unmatched parenthesis" },
        { "db..find()", "Collection name cannot be empty" },
        { "db.find()", "Expected collection.method format" },
        { "db.users", "Expected method call with ()" },
        { "db.users.fnd({})",
            "Unsupported method: fnd. Supported: find, findOne, aggregate, count, countDocuments, "
            "insertOne, insertMany, updateOne, updateMany, replaceOne, deleteOne, deleteMany, "
            "drop" },
        { "db.getCollection('x').find()", "Expected collection.method format" },
        { "db.users.insertOne()", "insertOne requires a document" },
        { "db.users.insertMany()", "insertMany requires an array of documents" },
        { "db.users.insertMany({a: 1})", "Invalid documents array: " },
        { "db.users.insertMany({\"a\": 1})", "Expected array" },
        { "db.users.updateOne({a: 1})", "update requires filter and update documents" },
        { "db.users.replaceOne({a: 1})", "replaceOne requires filter and replacement documents" },
        { "db.users.aggregate()", "aggregate requires a pipeline array" },
        { "db.users.aggregate([{$match: {}}])", "Invalid pipeline JSON: " },
        { R"(db.users.aggregate([{"a": 1}, 3]))", "Expected BSON document" },
        { "db.users.find([1])", "Expected BSON document" },
        { "db.users.find({a: })", "Invalid JSON: " },
        { "db.users.find({_id: {$oid: 'nope'}})", "Invalid ObjectId: " },
        { "db.frob()", "Expected collection.method format" },
        { "show dbs", "Invalid JSON: " },
        { "SELECT * FROM t", "Invalid JSON: " },
        { "{}", "Missing 'collection' field" },
        { "[1]", "Query must be a JSON object" },
    };
    for (const auto& c : cases) {
        const auto e = error_of(c.statement);
        // rfind with position 0 can match only at the start, so this is a prefix test. A statement
        // that parsed gives "ok", which no row accepts.
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.statement << " -> " << e;
    }
    // The braces are balanced, so the parentheses match and depth is the reported cause: 200
    // levels against a limit of 128.
    std::string deep = "db.c.find(" + std::string(200, '{') + std::string(200, '}') + ")";
    EXPECT_EQ(error_of(deep).rfind("Invalid JSON: nesting deeper than 128 levels", 0), 0u);
}

TEST(ShellParser, ScriptsAreToldApart)
{
    // A script begins with a keyword or a comment, or holds a second statement. Semicolons with
    // nothing after them do not count, and "letter" shows that let must be a whole word.
    struct Case {
        const char* statement;
        bool script;
    } cases[] = {
        { "let x = 1", true },
        { "// note", true },
        { "  const a = db.c.find()", true },
        { "db.a.find(); db.b.find()", true },
        { "db.a.find();;", false },
        { "db.a.find().limit(5)", false },
        { "show dbs", false },
        { "letter = 1", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_script_input(c.statement), c.script) << c.statement;
    // Counts bytes, so an edit that changes the marker's length fails here.
    EXPECT_EQ(script_marker.size(), 126u);
}

TEST(JsonQueryFormat, Rules)
{
    // With no key that names another operation, the object is a find. The negative limit is kept,
    // unlike in the shell form, which refuses limit(-1); the negative skip is dropped, as skip is
    // unsigned.
    auto q = parse_query(
        R"({"collection": "c", "database": "d", "filter": {"a": 1}, "limit": -3, "skip": -3, "sort": {"a": -1}})");
    ASSERT_TRUE(q) << q.error().text();
    EXPECT_EQ(q->database, "d");
    const auto* find = q->operation.get_if<op::Find>();
    ASSERT_TRUE(find);
    EXPECT_EQ(find->limit, -3);
    EXPECT_EQ(find->skip, std::nullopt);
    EXPECT_EQ(json_of(find->sort.get()), R"({ "a" : -1 })");
    // A database of the wrong type is treated as not given, and a count without a filter counts
    // with an empty one.
    q = parse_query(R"({"collection": "c", "database": 5, "count": true})");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->database, std::nullopt);
    EXPECT_EQ(json_of(q->operation.get_if<op::Count>()->filter.get()), "{ }");
    q = parse_query(R"({"collection": "c", "pipeline": [{"$match": {}}]})");
    EXPECT_EQ(q->operation.kind(), MongoOperationKind::Aggregate);
    // Here upsert sits inside the replace object, next to filter and replacement.
    q = parse_query(
        R"({"collection": "c", "replace": {"filter": {"a": 1}, "replacement": {"b": 2}, "upsert": true}})");
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->operation.get_if<op::ReplaceOne>()->upsert);
    EXPECT_EQ(error_of(R"({"collection": "c", "replace": 1})"), "replace must be an object");
    EXPECT_EQ(error_of(R"({"collection": "c", "replace": {}})"), "replace.filter is required");
    EXPECT_EQ(error_of(R"({"collection": "c", "aggregate": {}})"), "Expected array");
    // A collection of the wrong type is reported as missing, where a wrong database is ignored: a
    // query needs its collection.
    EXPECT_EQ(error_of(R"({"collection": 3})"), "Missing 'collection' field");
}

TEST(ShellParser, ArgumentsSplitAtTopLevelCommas)
{
    // Commas inside brackets and strings do not split. Pieces are trimmed, and the blank one after
    // the last comma is dropped, leaving two.
    EXPECT_EQ(parse_arguments("{a: 1, b: [1, 2]}, {c: 'x,y'}, "),
        (std::vector<std::string> { "{a: 1, b: [1, 2]}", "{c: 'x,y'}" }));
    // Blank input gives no arguments rather than one empty argument; the calls that need an
    // argument rely on the difference.
    EXPECT_EQ(parse_arguments("   "), std::vector<std::string> {});
    // The parser sees 'a\',b', c. The escaped quote does not end the string, so the comma after it
    // belongs to the first piece, which keeps its backslash.
    EXPECT_EQ(parse_arguments("'a\\',b', c"), (std::vector<std::string> { "'a\\',b'", "c" }));
}

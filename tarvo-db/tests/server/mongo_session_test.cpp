// The session facade on the MongoDB test server (CongoDB), as a database tab drives it: the
// collections of the tree with their counts, a collection page with _id first narrowed by a
// JSON filter, console statements and scripts, the read-only guard, cancelling a read of a
// million documents, a grid edit of an Int64 field, and a JSON export inserted again.

#include "testing/run_command.hpp"
#include "testing/server_env.hpp"
#include "testing/temp_dir.hpp"

#include "db/mongodb/driver/bson.hpp"
#include "db/mongodb/driver/connection.hpp"
#include "tarvo-db/extract/extract.hpp"
#include "tarvo-db/session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using tarvo_core::model::DbSsl;
namespace core = tarvo_db_core::core;
namespace driver = tarvo_db_mongodb::driver;

namespace {

std::string unique_database()
{
    static std::mt19937_64 rng(std::random_device {}());
    return "session_" + std::to_string(rng() % 1000000000000ull);
}

Database mongo_entry(const std::string& port, const std::string& database)
{
    Database d;
    d.name = "documents";
    d.engine = DbEngine::Mongo;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.database = database;
    d.ssl = DbSsl::Disable;
    return d;
}

class MongoSessionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* p = std::getenv("TEST_MONGO_PORT");
        if (!p || !*p) {
            if (torvane_testing::servers_required())
                FAIL() << "TEST_MONGO_PORT is not set although the test servers were started";
            GTEST_SKIP() << "TEST_MONGO_PORT is not set: start scripts/test-servers";
        }
        port = p;
        db = unique_database();
        auto s = DbSession::open(mongo_entry(port, db));
        ASSERT_TRUE(s) << s.error();
        session = *s;
        for (const char* doc : { "{name: 'ada', age: 36, city: 'london'}",
                 "{name: 'bob', age: 25, city: 'paris'}", "{name: 'cy', age: 41, city: 'london'}" })
            ASSERT_TRUE(session->run_impl(std::string("db.users.insertOne(") + doc + ")", 10));
    }
    void TearDown() override
    {
        if (session)
            (void)session->run_impl("db.dropDatabase()", 1);
    }
    RunOutcome run(const std::string& text, std::uint32_t limit = 500)
    {
        auto r = session->run_impl(text, limit);
        EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
        return r ? *r : RunOutcome {};
    }
    driver::MongoConnection& mongo()
    {
        return dynamic_cast<driver::MongoConnection&>(session->connection());
    }

    std::string port;
    std::string db;
    std::shared_ptr<DbSession> session;
};

} // namespace

TEST_F(MongoSessionFixture, TreeAndCollectionPages)
{
    // No version is asked for after connecting: the label is the product's.
    EXPECT_EQ(session->server(), "MongoDB");
    auto objects = session->objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    ASSERT_EQ(objects->size(), 1u);
    EXPECT_EQ((*objects)[0].name, "users");
    EXPECT_EQ((*objects)[0].schema, db);
    EXPECT_EQ((*objects)[0].rows, 3u);

    auto page = session->browse({ (*objects)[0], "{age: {$gte: 30}}", "age desc", 0, 50 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_FALSE(page->columns.empty());
    EXPECT_EQ(page->columns.front().name, "_id");
    EXPECT_TRUE(page->columns.front().key);
    ASSERT_EQ(page->row_count(), 2u);
    // Typed documents reach the server with their members in key order: age, city, name.
    ASSERT_EQ(page->columns.size(), 4u);
    EXPECT_EQ(page->columns[3].name, "name");
    EXPECT_EQ(page->cell(0, 3).text, "cy");
    auto refused = session->browse({ (*objects)[0], "age > 30", "", 0, 50 });
    ASSERT_FALSE(refused);
}

TEST_F(MongoSessionFixture, ConsoleStatementsAndScripts)
{
    auto found = run(
        R"({"collection": "users", "filter": {"age": {"$gte": 30}}, "sort": {"age": -1}, "limit": 5})");
    ASSERT_TRUE(found.grid);
    EXPECT_EQ(found.grid->row_count(), 2u);
    // Cursor methods chained after a find are its options, as in the JSON form above.
    auto chained
        = session->run_impl("db.users.find({age: {$gte: 30}}).sort({age: -1}).limit(5)", 50);
    ASSERT_TRUE(chained) << chained.error();
    ASSERT_TRUE(chained->grid);
    EXPECT_EQ(chained->grid->row_count(), 2u);
    auto stats = run("db.stats()");
    ASSERT_TRUE(stats.grid);
    EXPECT_EQ(stats.grid->row_count(), 1u);
    auto grouped = run(R"(db.users.aggregate([{"$group": {"_id": "$city", "n": {"$sum": 1}}}]))");
    ASSERT_TRUE(grouped.grid);
    EXPECT_EQ(grouped.grid->row_count(), 2u);
    // A script's printed text and its calls stand under the status line; a call that failed
    // and was caught is listed with its error.
    auto script = run("const people = db.users.find({});\nfor (const p of people) print(p.name);\n"
                      "try { db.users.aggregate(5) } catch (e) {}");
    ASSERT_TRUE(script.grid);
    EXPECT_EQ(script.grid->row_count(), 3u);
    EXPECT_EQ(script.status.substr(0, script.status.find('\n')),
        fmt::format("3 rows retrieved in {} ms", script.elapsed_ms));
    EXPECT_EQ(script.status.substr(script.status.find('\n') + 1),
        "Printed:\nada\nbob\ncy\nCalls:\n1. find on users · read · success\n"
        "2. aggregate on users · read · failed: Expected array")
        << script.status;
    auto printing = run("const note = 'only'\nprint(note)\nthrow new Error('stop here')");
    EXPECT_FALSE(printing.grid);
    EXPECT_EQ(printing.status.substr(printing.status.find('\n') + 1),
        "Printed:\nonly\nNo database calls\nThe script stopped: stop here")
        << printing.status;
}

TEST_F(MongoSessionFixture, ReadOnlyEntryRefusesWritesBeforeSending)
{
    auto entry = mongo_entry(port, db);
    entry.read_only = true;
    auto ro = DbSession::open(entry);
    ASSERT_TRUE(ro) << ro.error();
    // Writes are refused by the driver's Read ceiling, before anything is sent.
    for (const char* write :
        { "db.users.deleteMany({})", "db.users.insertOne({name: 'eve'})", "db.users.drop()" }) {
        auto refused = (*ro)->run_impl(write, 10);
        ASSERT_FALSE(refused) << write;
        EXPECT_TRUE(refused.error().starts_with("ERROR: MongoDB: the operation is classified "))
            << refused.error();
        EXPECT_TRUE(refused.error().ends_with(" ceiling of this read-only request; nothing was "
                                              "sent to the server"))
            << refused.error();
    }
    // A script that may write is refused by the session itself.
    auto script = (*ro)->run_impl("const n = 1\ndb.users.deleteMany({})", 10);
    ASSERT_FALSE(script);
    EXPECT_EQ(script.error(), "ERROR: cannot execute CONST in a read-only transaction");
    // Reads the text rules do not know still run: the driver classes them as reads.
    for (const char* read :
        { "db.stats()", "db.getCollectionNames()", "db.users.findOne({})", "db.users.find({})" }) {
        auto ran = (*ro)->run_impl(read, 10);
        EXPECT_TRUE(ran) << read << ": " << (ran ? "" : ran.error());
    }
    auto count = (*ro)->run_impl("db.users.countDocuments()", 10);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->grid->cell(0, 0).text, "3");
    auto page = (*ro)->browse({ { "users", db }, "", "", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    EXPECT_FALSE((*ro)->write_changes({ "users", db }, *page, { { RowChange::Delete { 0 } } }));
}

TEST_F(MongoSessionFixture, CancellingAMillionDocumentReadKeepsTheConsole)
{
    for (int start = 0; start < 1'000'000; start += 20'000) {
        std::string docs = "[";
        for (int i = start; i < start + 20'000; ++i)
            docs += (i > start ? "," : "") + std::string(R"({"n": )") + std::to_string(i)
                + R"(, "s": "x"})";
        run("db.big.insertMany(" + docs + "])", 1);
    }
    auto running = std::async(
        std::launch::async, [&] { return session->run_impl("db.big.find()", 2'000'000); });
    for (int i = 0; i < 500 && !mongo().active_query_id(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(mongo().active_query_id());
    ASSERT_TRUE(session->cancel());
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto r = running.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "ERROR: Query cancelled");
    auto after = run("db.big.countDocuments({n: {$lt: 5}})");
    ASSERT_TRUE(after.grid);
    EXPECT_EQ(after.grid->cell(0, 0).text, "5");
    (void)session->run_impl("db.big.drop()", 1);
}

// A grid edit of a document: the edited Int64 cell goes out as an Int64 (CongoDB itself keeps
// numbers as JavaScript doubles, so the stored type is read back from the request the driver
// builds in db/mongodb's tests; here the edit's road through the session is checked).
TEST_F(MongoSessionFixture, GridEditsOfDocuments)
{
    auto page = session->browse({ { "users", db }, "{name: 'ada'}", "", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->row_count(), 1u);
    const auto id = page->values.row(0)[0];
    ASSERT_EQ(id.kind(), core::ValueKind::ObjectId);
    // The edited column shows numbers: the typed text goes out as a number.
    std::size_t age = 0;
    for (std::size_t c = 0; c < page->columns.size(); ++c)
        if (page->columns[c].name == "age")
            age = c;
    ASSERT_TRUE(page->columns[age].numeric);
    using E = RowChange::Edit;
    auto written = session->write_changes(
        { "users", db }, *page, { { E { "age", "37", 0 } }, { E { "city", "oslo", 0 } } });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, 1u);
    auto again = session->browse({ { "users", db }, "{name: 'ada'}", "", 0, 10 });
    ASSERT_TRUE(again);
    const auto row = again->values.row(0);
    EXPECT_NE(std::find(row.begin(), row.end(), core::Value::text("oslo")), row.end());

    auto inserted = session->write_changes(
        { "users", db }, *page, { { RowChange::Insert { { { "name", "di" } } } } });
    ASSERT_TRUE(inserted) << inserted.error().message;
    auto removed = session->write_changes({ "users", db }, *page, { { RowChange::Delete { 0 } } });
    ASSERT_TRUE(removed) << removed.error().message;
    auto count = run("db.users.countDocuments()");
    EXPECT_EQ(count.grid->cell(0, 0).text, "3");
    // A delete that finds nothing to delete is no success.
    auto twice = session->write_changes({ "users", db }, *page, { { RowChange::Delete { 0 } } });
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().message.find("The document no longer exists"), std::string::npos)
        << twice.error().message;
    auto gone = session->write_changes({ "users", db }, *page, { { E { "age", "1", 0 } } });
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.error().message.find("The document no longer exists"), std::string::npos);

    // A typed text of 24 hexadecimal digits is stored as that text, not as an ObjectId.
    const std::string hex = "65a1b2c3d4e5f60718293a4b";
    auto texted = session->write_changes(
        { "users", db }, *page, { { RowChange::Insert { { { "name", hex } } } } });
    ASSERT_TRUE(texted) << texted.error().message;
    auto all = session->browse({ { "users", db }, "", "", 0, 50 });
    ASSERT_TRUE(all) << all.error();
    bool as_text = false;
    bool as_id = false;
    for (std::size_t r = 0; r < all->row_count(); ++r)
        for (const auto& cell : all->values.row(r)) {
            as_text = as_text || cell == core::Value::text(hex);
            as_id = as_id || cell == core::Value::object_id(hex);
        }
    EXPECT_TRUE(as_text);
    EXPECT_FALSE(as_id);
}

// A collection's structure is its columns alone: the indexes the server lists (made here with
// createIndexes, as the mongo shell would) give it no keys and no indexes.
TEST_F(MongoSessionFixture, TheStructureOfACollectionIsItsColumns)
{
    run("db.runCommand({createIndexes: 'users', indexes: [{key: {age: -1, city: 1}, name: "
        "'age_city'}, {key: {name: 1}, name: 'by_name', unique: true}]})");
    auto objects = session->objects_impl();
    ASSERT_TRUE(objects && objects->size() == 1) << (objects ? "" : objects.error());
    auto detail = session->details(objects->front());
    ASSERT_TRUE(detail) << detail.error();
    EXPECT_TRUE(detail->indexes.empty());
    EXPECT_TRUE(detail->keys.empty());
    ASSERT_FALSE(detail->columns.empty());
    for (const auto& c : detail->columns) {
        EXPECT_FALSE(c.unique) << c.name;
        EXPECT_TRUE(c.nullable) << c.name;
    }
}

namespace {

// The collection's documents as the bson package reads them from the server (canonical
// Extended JSON, one a line), after inserting those of `file` when one is given.
std::string documents(const std::string& port, const std::string& db, const std::string& collection,
    const std::string& file = "")
{
    const std::string tools
        = std::filesystem::path(std::getenv("TEST_MONGO_START_SCRIPT")).parent_path().string();
    return torvane_testing::run_command(
        fmt::format("node {} {} {} {} {} {} 2>&1", torvane_testing::quoted(MONGO_DOCUMENTS_SCRIPT),
            torvane_testing::quoted(tools), port, db, collection,
            file.empty() ? "" : torvane_testing::quoted(file)))
        .output;
}

} // namespace

// A page of documents exported as JSON and inserted again from the console holds the same
// values, each of its BSON type, as the server reads them back: Decimal128 with its digits,
// Int64 past 2^53, Int32, the doubles plain JSON has no number for (a negative zero, NaN,
// infinities), a date to the millisecond, nested documents and arrays, texts with quotes.
TEST_F(MongoSessionFixture, AJsonExportInsertedAgainHoldsTheSameValues)
{
    ASSERT_NE(std::getenv("TEST_MONGO_START_SCRIPT"), nullptr);
    torvane_testing::TempDir dir;
    dir.write("docs.json",
        R"({"_id": {"$oid": "65a000000000000000000001"}, "dec": {"$numberDecimal": "1.100"}, )"
        R"("big": {"$numberLong": "9007199254740993"}, "i": {"$numberInt": "7"}, )"
        R"("negz": {"$numberDouble": "-0.0"}, "nan": {"$numberDouble": "NaN"}, )"
        R"("inf": {"$numberDouble": "-Infinity"}, "f": {"$numberDouble": "0.1"}, )"
        R"("when": {"$date": {"$numberLong": "1706961600500"}}, "doc": {"d": {"$numberDecimal": )"
        R"("12345678901234567890.5"}, "a": [{"$numberInt": "1"}, "x", {"$numberDouble": "-0.0"}]}, )"
        R"("s": "it's \"q\" \\ é", "t": true, "n": null})"
        "\n"
        R"({"_id": {"$oid": "65a000000000000000000002"}, "dec": {"$numberDecimal": "-1E+400"}, )"
        R"("big": {"$numberLong": "-9223372036854775808"}, "i": {"$numberInt": "-2147483648"}, )"
        R"("negz": {"$numberDouble": "0.0"}, "nan": {"$numberDouble": "Infinity"}, )"
        R"("inf": {"$numberDouble": "1.7976931348623157E+308"}, "f": {"$numberDouble": "-2.5"}, )"
        R"("when": {"$date": {"$numberLong": "-1"}}, "doc": {"d": null, "a": []}, "s": "", )"
        R"("t": false, "n": null})"
        "\n");
    const std::string source = documents(port, db, "vals", (dir.path / "docs.json").string());
    ASSERT_EQ(std::count(source.begin(), source.end(), '\n'), 2) << source;
    auto page = session->browse({ { "vals", db }, "", "", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    const std::string json
        = extract::extract(DbEngine::Mongo, "vals", *page, {}, extract::Extractor::Json, {});
    run("db.twin.insertMany(" + json + ")");
    EXPECT_EQ(documents(port, db, "twin"), source) << json;
}

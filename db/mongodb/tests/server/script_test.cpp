/*
 * Sends small JavaScript texts through the driver's execute() and checks the printed output, the
 * rows and the ledger of operations that come back. A script that fails while running still gives
 * a successful result, with the failure under "script_failure" in the metadata; a text refused
 * before it runs gives an error instead. Tests must therefore look in both places. The fixture's
 * script() builds each request, and the plain client counts the stored documents where a write, or
 * its refusal, has to be proved.
 */
#include "db/mongodb/tests/server/mongo_test_support.hpp"

#include <chrono>
#include <future>
#include <thread>

using namespace mongo_test;
using C = tarvo_db_core::query::ExecutionClassification;

namespace {

// Each test starts with three documents, n = 1 to 3, in a database of its own; the expected counts
// all build on these.
class MongoScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* p = std::getenv("TEST_MONGO_PORT");
        if (!p || !*p) {
            if (torvane_testing::servers_required())
                FAIL() << "TEST_MONGO_PORT is not set although the test servers were started";
            GTEST_SKIP() << "TEST_MONGO_PORT is not set: start scripts/test-servers";
        }
        port = port_of(p);
        db = unique_database("script");
        raw = std::make_unique<RawClient>(port);
        raw->insert(db, "c", { R"({"n": 1})", R"({"n": 2})", R"({"n": 3})" });
        connection = connect(field_config(port, db));
        ASSERT_TRUE(connection);
    }
    void TearDown() override
    {
        // Also reached when SetUp() skipped or failed, when raw may still be null.
        if (raw) {
            driver::DatabasePtr d(mongoc_client_get_database(raw->get(), db.c_str()));
            mongoc_database_drop(d.get(), nullptr);
        }
    }
    // The ceiling counts only when read_only is true, since that sets enforce_ceiling. With the
    // defaults no operation is refused for its class and no row limit is set.
    tarvo_base::Result<query::QueryResult, core::DbError> script(std::string text,
        C ceiling = C::AdminDestructive, bool read_only = false,
        std::optional<std::uint32_t> limit = {})
    {
        auto r = statement(std::move(text), db);
        r.ceiling = ceiling;
        r.enforce_ceiling = read_only;
        r.row_limit = limit;
        return connection->execute(r);
    }

    std::uint16_t port = 0;
    std::string db;
    std::unique_ptr<RawClient> raw;
    std::unique_ptr<driver::MongoConnection> connection;
};

// Returns a reference, so the empty fallback is static and outlives the call, and otherwise r must
// outlive the reference. A const json must not be indexed by a key it lacks; tests use contains()
// where a key may be absent.
const nlohmann::json& metadata(const query::QueryResult& r)
{
    static const nlohmann::json none = nlohmann::json::object();
    return r.metadata ? *r.metadata : none;
}

} // namespace

TEST_F(MongoScripts, AFindLoopPrintsAndTheLedgerComesBack)
{
    // print() joins its arguments with a space, and each call gives a line. The last line is 4:
    // three seeded documents and the one just inserted.
    auto r = script("const docs = db.c.find({n: {$gte: 2}});\n"
                    "for (const d of docs) print('n =', d.n);\n"
                    "db.c.insertOne({n: 4});\n"
                    "print(db.c.countDocuments().documents[0]);");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->message, "n = 2\nn = 3\n4");
    // The main rows are the two documents of the find. The insert and the count follow as the two
    // additional results, which makes three ledger entries.
    EXPECT_EQ(r->rows.size(), 2u);
    ASSERT_EQ(r->additional_results.size(), 2u);
    const auto& ops = metadata(*r)["script_operations"];
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0]["method"], "find");
    EXPECT_EQ(ops[0]["classification"], "read");
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(ops[0]["target"], (nlohmann::json { { "kind", "container" }, { "name", "c" } }));
    EXPECT_EQ(ops[1]["classification"], "write");
    EXPECT_EQ(ops[1]["counts"]["inserted"], 1);
    EXPECT_EQ(ops[2]["outcome"], "success");
    EXPECT_EQ(raw->count(db, "c"), 4);
    EXPECT_FALSE(metadata(*r).contains("script_failure"));
}

TEST_F(MongoScripts, CeilingsFailuresAndBudgets)
{
    // A read-only run refuses the write, and the uncaught refusal ends the script.
    auto r = script("db.c.find(); db.c.deleteMany({}); print('not reached')", C::Read, true);
    // The refused write does not turn the result into an error, because the find before it had
    // already run.
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_FALSE(r->message);
    // This refers into r, so it must not be used once r is assigned again below.
    const auto& ops = metadata(*r)["script_operations"];
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[1]["outcome"], "failed");
    EXPECT_EQ(ops[1]["classification"], "destructive");
    // The index is the place in the ledger, counted from 0: the find is 0 and the deleteMany is 1.
    EXPECT_EQ(metadata(*r)["script_failure"]["index"], 1);
    EXPECT_EQ(metadata(*r)["script_failure"]["message"],
        ".deleteMany() is classified Destructive, which exceeds the confirmed Read ceiling for "
        "this run");
    EXPECT_EQ(raw->count(db, "c"), 3);

    // A caught failure: the run goes on, the ledger keeps it.
    r = script("let m; try { db.c.updateOne({n: 1}) } catch (e) { m = e.message } print(m)");
    ASSERT_TRUE(r);
    // The printed text is the caught exception's message, so a driver failure reaches the script
    // as an ordinary JavaScript error.
    EXPECT_EQ(r->message, "updateOne() requires a document argument");
    EXPECT_FALSE(metadata(*r).contains("script_failure"));

    // Two finds of three documents share a budget of four.
    r = script("db.c.find(); db.c.find();", C::Read, false, 4);
    ASSERT_TRUE(r) << r.error().text();
    // The first find takes 3 of the 4 rows and is complete. That leaves 1 for the second, which is
    // cut short and marked as truncated.
    EXPECT_EQ(r->rows.size(), 3u);
    EXPECT_FALSE(r->rows_truncated());
    ASSERT_EQ(r->additional_results.size(), 1u);
    EXPECT_EQ(r->additional_results[0].rows.size(), 1u);
    EXPECT_TRUE(r->additional_results[0].rows_truncated());

    // Refused constructs never reach the engine.
    auto refused = script("const d = await db.c.find()");
    // Unlike the failures above, this gives no result and no ledger at all.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "script uses unsupported construct: await");
    refused = script("const fs = require('fs')");
    EXPECT_EQ(refused.error().text(), "script uses unsupported construct: require");

    // A read-only run may not open a change stream even through aggregate.
    r = script("let s = db.c.aggregate([{$changeStream: {}}])", C::Read, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(metadata(*r)["script_failure"]["message"],
        "MongoDB: a read-only request cannot open a change stream ($changeStream), because it "
        "never "
        "ends; nothing was sent to the server");
}

TEST_F(MongoScripts, HostCallsOfEveryKind)
{
    // The printed numbers follow the collection's size. updateMany matches the 3 seeded documents,
    // the upsert for n = 99 makes 4, replaceOne keeps 4, insertMany makes 6 and deleteOne leaves
    // the 5 that estimatedDocumentCount() reports. The two try blocks show that calling next() on
    // the result of find() throws, and that a wrong argument type is named in the message.
    auto r
        = script("db.createCollection('made');\n"
                 "print(db.getCollectionNames().documents.length > 0);\n"
                 "print(db.c.updateMany({}, {$set: {k: 1}}).counts.matched);\n"
                 "print(db.c.updateOne({n: 99}, {$set: {k: 2}}, {upsert: true}).counts.upserted);\n"
                 "print(db.c.replaceOne({n: 1}, {n: 10}).counts.modified);\n"
                 "print(db.c.insertMany([{n: 5}, {n: 6}]).counts.inserted);\n"
                 "print(db.c.deleteOne({n: 5}).counts.deleted);\n"
                 "print(db.c.estimatedDocumentCount().documents[0]);\n"
                 "print(typeof db.stats().documents[0]);\n"
                 "print(db.runCommand({ping: 1}).documents[0].ok);\n"
                 "db.made.drop();\n"
                 "try { db.c.find({}, {n: 1}).next() } catch (e) { print('no next') }\n"
                 "try { db.createCollection(5) } catch (e) { print(e.message) }");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r->message,
        "true\n3\n1\n1\n2\n1\n5\nobject\n1\nno next\ncreateCollection() requires a string "
        "argument");
}

TEST_F(MongoScripts, ACancelStopsAnEndlessScriptAtOnce)
{
    // execute() does not return while the script loops, so it runs on a second thread and this one
    // cancels it.
    auto running
        = std::async(std::launch::async, [&] { return script("db.c.find(); for (;;) {}"); });
    // Waits up to 200 times 10 ms, about 2 seconds, for the query to become active; before that
    // there is nothing to cancel.
    for (int i = 0; i < 200 && !connection->active_query_id(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(connection->active_query_id());
    // Gives the find time to finish, so that the cancel usually meets the endless loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto cancelled_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(connection->cancel_active());
    // The timed wait comes before get(), which has no time limit of its own.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(5));
    auto r = running.get();
    ASSERT_TRUE(r) << r.error().text();
    // On a loaded machine the cancel can still meet the find before the loop: it then ends the
    // script as a cancelled query, which stops it as soon.
    const auto message = metadata(*r)["script_failure"]["message"];
    EXPECT_TRUE(message == "interrupted" || message == "Query cancelled") << message;
    // Only the find is in the ledger, as the loop calls nothing on the database.
    EXPECT_EQ(metadata(*r)["script_operations"].size(), 1u);
    // The connection works on.
    // A lone print(...) is no script (it does not look like one) but a JSON query that does not
    // read.
    EXPECT_EQ(script("print(1)").error().text().rfind("Invalid JSON: ", 0), 0u);
    // The declaration makes this text count as a script, unlike the lone print above, and its
    // success shows that the connection still runs scripts after a cancel.
    EXPECT_TRUE(script("let one = 1; print(one)"));
}

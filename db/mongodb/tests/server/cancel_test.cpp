#include "db/mongodb/tests/server/mongo_test_support.hpp"

#include <chrono>
#include <future>
#include <map>
#include <thread>

using namespace mongo_test;

namespace {

// One collection of a million documents, which the cancels below read. The server holds them
// in memory, so the database goes at the end.
class MongoCancel : public ::testing::Test {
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
        db = unique_database("cancel");
        raw = std::make_unique<RawClient>(port);
        constexpr int total = 1'000'000, batch = 10'000;
        for (int start = 0; start < total; start += batch) {
            std::vector<driver::BsonPtr> docs;
            for (int i = start; i < start + batch; ++i)
                docs.emplace_back(
                    BCON_NEW("n", BCON_INT32(i), "name", BCON_UTF8("a document"), "score",
                        BCON_DOUBLE(i * 0.5), "flag", BCON_BOOL(i % 2), "tag", BCON_UTF8("t")));
            raw->insert_many(db, "big", docs);
        }
        connection = connect(field_config(port, db));
        ASSERT_TRUE(connection);
    }
    void TearDown() override
    {
        if (raw) {
            driver::DatabasePtr d(mongoc_client_get_database(raw->get(), db.c_str()));
            mongoc_database_drop(d.get(), nullptr);
        }
    }

    // Starts a find of every document, waits (bounded) until it runs, cancels it with `cancel`
    // and returns the statement's answer.
    template <typename F>
    tarvo_base::Result<query::QueryResult, core::DbError> cancelled_find(F&& cancel)
    {
        auto running = std::async(std::launch::async,
            [&] { return connection->execute(statement("db.big.find()", db)); });
        for (int i = 0; i < 500 && !connection->active_query_id(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(connection->active_query_id());
        cancel();
        EXPECT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return running.get();
    }

    std::uint16_t port = 0;
    std::string db;
    std::unique_ptr<RawClient> raw;
    std::unique_ptr<driver::MongoConnection> connection;
};

} // namespace

TEST_F(MongoCancel, ByIdByActiveQueryAndByHandle)
{
    auto by_id = cancelled_find([&] {
        const auto id = connection->active_query_id();
        ASSERT_TRUE(id);
        EXPECT_EQ(connection->cancel_query("00000000-0000-4000-8000-000000000000").error().text(),
            "No matching active query to cancel");
        EXPECT_TRUE(connection->cancel_query(*id));
    });
    ASSERT_FALSE(by_id);
    EXPECT_EQ(by_id.error().text(), "Query cancelled");
    EXPECT_EQ(connection->active_query_id(), std::nullopt);
    // A cancel when nothing runs does nothing.
    EXPECT_TRUE(connection->cancel_query("00000000-0000-4000-8000-000000000000"));
    EXPECT_TRUE(connection->cleanup_after_cancel());

    auto by_active = cancelled_find([&] { EXPECT_TRUE(connection->cancel_active()); });
    ASSERT_FALSE(by_active);
    EXPECT_EQ(by_active.error().text(), "Query cancelled");

    auto handle = connection->cancel_handle();
    auto by_handle = cancelled_find([&] { EXPECT_TRUE(handle->cancel()); });
    ASSERT_FALSE(by_handle);
    EXPECT_EQ(by_handle.error().text(), "Query cancelled");
    EXPECT_TRUE(handle->is_cancelled());

    // The console still works, and the next statement clears the flag.
    auto count = connection->execute(statement("db.big.countDocuments({n: {$lt: 10}})", db));
    ASSERT_TRUE(count) << count.error().text();
    EXPECT_EQ(count->rows[0][0], core::Value::integer(10));
    EXPECT_FALSE(handle->is_cancelled());
}

// CongoDB takes over a second to list the indexes of a million documents: the tree's counts
// are timed on their own and still come.
TEST_F(MongoCancel, TheTreeCountsACollectionWhoseIndexesListSlowly)
{
    raw->insert(db, "small", { R"({"a": 1})", R"({"a": 2})" });
    auto tree = connection->schema();
    ASSERT_TRUE(tree) << tree.error().text();
    std::map<std::string, std::optional<std::uint64_t>> counts;
    for (const auto& c : tree->collections)
        counts[c.name] = c.documents;
    EXPECT_EQ(counts["big"], 1'000'000u);
    EXPECT_EQ(counts["small"], 2u);
}

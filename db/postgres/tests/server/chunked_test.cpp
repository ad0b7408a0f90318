// Whole results handed over in chunks: every row arrives once and in order, inside the
// user's own transaction too, statements that cannot be a cursor still run, and a
// receiver that gives up stops the run and leaves the session usable.

#include "pg_test_support.hpp"
#include "testing/server_env.hpp"

using namespace pg_test;

namespace {

struct Collected {
    std::vector<std::size_t> chunks;
    std::vector<query::Row> rows;
    core::Connection::RowChunkSink sink()
    {
        return [this](std::vector<query::Row>&& chunk) -> core::DbResult<void> {
            chunks.push_back(chunk.size());
            for (auto& r : chunk)
                rows.push_back(std::move(r));
            return {};
        };
    }
};

} // namespace

TEST(PostgresChunked, LargeResultsArriveInOrderedChunks)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    Collected got;
    auto r = c->execute_chunked(
        query::QueryRequest::from_statement(
            "SELECT g::int8 AS n, 'v' || g AS label, '1 day'::interval AS odd FROM "
            "generate_series(1, 150000) g ORDER BY g"),
        got.sink());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->rows.empty());
    ASSERT_EQ(r->columns.size(), 3u);
    EXPECT_EQ(r->columns[1].name, "label");
    EXPECT_EQ(got.chunks, (std::vector<std::size_t> { 65536, 65536, 18928 }));
    ASSERT_EQ(got.rows.size(), 150000u);
    for (std::size_t i = 0; i < got.rows.size(); i += 7919)
        ASSERT_EQ(got.rows[i][0], core::Value::integer(static_cast<std::int64_t>(i + 1)));
    EXPECT_EQ(got.rows.back()[1], core::Value::text("v150000"));
    // A type without a decoder is reported once for the whole result.
    ASSERT_TRUE(r->metadata);
    EXPECT_EQ((*r->metadata)["unsupported_types"], nlohmann::json::array({ "interval" }));
    // The cursor's transaction is over: a savepoint has no transaction to live in.
    EXPECT_FALSE(c->execute(query::QueryRequest::from_statement("SAVEPOINT still_open")));
}

TEST(PostgresChunked, UserTransactionsWritesAndRefusingReceivers)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    run(*c, "DROP TABLE IF EXISTS chunk_probe; CREATE TABLE chunk_probe (id int)");

    // Inside the user's transaction the result is read whole and the transaction stays open.
    run(*c, "BEGIN");
    run(*c, "INSERT INTO chunk_probe VALUES (1)");
    Collected inside;
    ASSERT_TRUE(c->execute_chunked(
        query::QueryRequest::from_statement("SELECT id FROM chunk_probe"), inside.sink()));
    EXPECT_EQ(inside.rows.size(), 1u);
    EXPECT_TRUE(c->execute(query::QueryRequest::from_statement(
        "SAVEPOINT still_open"))); // still in the user's transaction
    run(*c, "ROLLBACK");
    EXPECT_TRUE(run(*c, "SELECT id FROM chunk_probe").rows.empty());

    // A write with RETURNING cannot be a cursor; it runs once and returns its rows.
    Collected written;
    auto w = c->execute_chunked(
        query::QueryRequest::from_statement(
            "INSERT INTO chunk_probe SELECT g FROM generate_series(1, 3) g RETURNING id"),
        written.sink());
    ASSERT_TRUE(w) << w.error().text();
    EXPECT_EQ(written.rows.size(), 3u);
    EXPECT_EQ(
        run(*c, "SELECT count(*) FROM chunk_probe").rows.at(0).at(0), core::Value::integer(3));

    // A receiver that gives up ends the run with its error; nothing stays open.
    int calls = 0;
    auto refused = c->execute_chunked(
        query::QueryRequest::from_statement("SELECT g FROM generate_series(1, 200000) g"),
        [&](std::vector<query::Row>&&) -> core::DbResult<void> {
            ++calls;
            return tarvo_base::fail(core::DbError::not_supported("out of room"));
        });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Operation not supported: out of room");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(c->execute(query::QueryRequest::from_statement("SAVEPOINT still_open")));

    // A statement error is the usual formatted error.
    Collected none;
    auto bad = c->execute_chunked(
        query::QueryRequest::from_statement("SELECT nope FROM chunk_probe"), none.sink());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), core::DbErrorKind::ObjectNotFound);
    run(*c, "DROP TABLE chunk_probe");
}

// Whole results handed over in chunks: every row arrives once and in order, inside the
// user's own transaction too, statements that cannot be a cursor still run, and a
// receiver that gives up stops the run and leaves the session usable.

#include "pg_test_support.hpp"
#include "testing/server_env.hpp"

using namespace pg_test;

namespace {

// The rows of a run handed over in chunks, as values or packed as the results grid takes them;
// a refusing receiver fails each chunk.
struct Collected {
    std::vector<std::size_t> chunks;
    std::vector<query::Row> rows;
    core::DbResult<query::QueryResult> run(
        core::Connection& c, const std::string& sql, bool packed, bool refuse = false)
    {
        auto took = [&](std::size_t n) -> core::DbResult<void> {
            chunks.push_back(n);
            if (refuse)
                return tarvo_base::fail(core::DbError::not_supported("out of room"));
            return {};
        };
        const auto request = query::QueryRequest::from_statement(sql);
        if (packed)
            return c.execute_packed(
                request, [&](query::PackedRows&& chunk) -> core::DbResult<void> {
                    for (std::size_t i = 0; i < chunk.size(); ++i)
                        rows.push_back(chunk.row(i));
                    return took(chunk.size());
                });
        return c.execute_chunked(
            request, [&](std::vector<query::Row>&& chunk) -> core::DbResult<void> {
                const std::size_t n = chunk.size();
                for (auto& r : chunk)
                    rows.push_back(std::move(r));
                return took(n);
            });
    }
};

} // namespace

TEST(PostgresChunked, LargeResultsArriveInOrderedChunks)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    for (bool packed : { false, true }) {
        SCOPED_TRACE(packed ? "packed" : "values");
        Collected got;
        // A chunk this large is decoded on several threads, whose parts join in order.
        auto r = got.run(*c,
            "SELECT g::int8 AS n, 'v' || g AS label, '1 day'::interval AS odd, "
            "ROW('1 day'::interval) AS rec FROM generate_series(1, 150000) g ORDER BY g",
            packed);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_TRUE(r->rows.empty());
        ASSERT_EQ(r->columns.size(), 4u);
        EXPECT_EQ(r->columns[1].name, "label");
        EXPECT_EQ(got.chunks, (std::vector<std::size_t> { 65536, 65536, 18928 }));
        ASSERT_EQ(got.rows.size(), 150000u);
        for (std::size_t i = 0; i < got.rows.size(); ++i)
            ASSERT_EQ(got.rows[i][0], core::Value::integer(static_cast<std::int64_t>(i + 1)));
        EXPECT_EQ(got.rows.back()[1], core::Value::text("v150000"));
        // A type without a decoder is unsupported in every chunk, and reported once for the
        // whole result.
        EXPECT_EQ(got.rows.front()[2], core::Value::unsupported("interval"));
        EXPECT_EQ(got.rows.back()[2], core::Value::unsupported("interval"));
        EXPECT_EQ(got.rows.back()[3], core::Value::unsupported("record"));
        ASSERT_TRUE(r->metadata);
        EXPECT_EQ(
            (*r->metadata)["unsupported_types"], nlohmann::json::array({ "interval", "record" }));
        // The cursor's transaction is over: a savepoint has no transaction to live in.
        EXPECT_FALSE(c->execute(query::QueryRequest::from_statement("SAVEPOINT still_open")));
    }
}

TEST(PostgresChunked, UserTransactionsWritesAndRefusingReceivers)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    for (bool packed : { false, true }) {
        SCOPED_TRACE(packed ? "packed" : "values");
        run(*c, "DROP TABLE IF EXISTS chunk_probe; CREATE TABLE chunk_probe (id int)");

        // Inside the user's transaction the result is read whole and the transaction stays
        // open.
        run(*c, "BEGIN");
        run(*c, "INSERT INTO chunk_probe VALUES (1)");
        Collected inside;
        ASSERT_TRUE(inside.run(*c, "SELECT id FROM chunk_probe", packed));
        EXPECT_EQ(inside.rows, (std::vector<query::Row> { { core::Value::integer(1) } }));
        EXPECT_TRUE(c->execute(query::QueryRequest::from_statement(
            "SAVEPOINT still_open"))); // still in the user's transaction
        run(*c, "ROLLBACK");
        EXPECT_TRUE(run(*c, "SELECT id FROM chunk_probe").rows.empty());

        // A write with RETURNING cannot be a cursor; it runs once and returns its rows.
        Collected written;
        auto w = written.run(*c,
            "INSERT INTO chunk_probe SELECT g FROM generate_series(1, 3) g RETURNING id", packed);
        ASSERT_TRUE(w) << w.error().text();
        EXPECT_EQ(written.rows.size(), 3u);
        EXPECT_EQ(
            run(*c, "SELECT count(*) FROM chunk_probe").rows.at(0).at(0), core::Value::integer(3));

        // A batch's first rows are handed over, the later result sets stay in the result.
        Collected batch;
        auto b = batch.run(*c, "SELECT 1 AS a; SELECT 2 AS b", packed);
        ASSERT_TRUE(b) << b.error().text();
        EXPECT_EQ(batch.rows, (std::vector<query::Row> { { core::Value::text("1") } }));
        ASSERT_EQ(b->additional_results.size(), 1u);
        EXPECT_EQ(b->additional_results[0].rows,
            (std::vector<query::Row> { { core::Value::text("2") } }));

        // A receiver that gives up ends the run with its error; nothing stays open.
        Collected refusing;
        auto refused = refusing.run(*c, "SELECT g FROM generate_series(1, 200000) g", packed, true);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(), "Operation not supported: out of room");
        EXPECT_EQ(refusing.chunks.size(), 1u);
        EXPECT_FALSE(c->execute(query::QueryRequest::from_statement("SAVEPOINT still_open")));

        // A statement error is the usual formatted error.
        Collected none;
        auto bad = none.run(*c, "SELECT nope FROM chunk_probe", packed);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().kind(), core::DbErrorKind::ObjectNotFound);
        run(*c, "DROP TABLE chunk_probe");
    }
}

// Statement runs against the real MariaDB server: batches, warnings, row limits and the
// early stop of a limited read, read-only runs, bound values, streamed results, and the
// refusals made before anything is sent.

#include "mysql_test_support.hpp"
#include "testing/server_env.hpp"

using namespace mysql_test;

namespace {

// The first statement's result is the QueryResult itself and the later ones sit in
// additional_results, so a batch of four counts 1 + 3 = 4. The sum is never 0, even when no rows
// came back.
std::size_t result_sets(const query::QueryResult& r)
{
    return 1 + r.additional_results.size();
}

// Flattens the "server_notices" array of the metadata into strings of the form "Warning: text". No
// metadata or no such key gives an empty vector, which is how the tests check that nothing was
// raised. Only the result passed in is read, not its additional_results.
std::vector<std::string> notices(const query::QueryResult& r)
{
    std::vector<std::string> out;
    if (r.metadata && r.metadata->contains("server_notices"))
        for (const auto& n : (*r.metadata)["server_notices"])
            out.push_back(
                n["severity"].get<std::string>() + ": " + n["message"].get<std::string>());
    return out;
}

} // namespace

TEST(MysqlExecute, BatchesGiveOneResultPerStatementAndWarningsBecomeNotices)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    // Dropping first clears a table left by an earlier run: a failed ASSERT returns from the test
    // at once and never reaches the drop at its end.
    run(*c,
        "DROP TABLE IF EXISTS exec_batch; CREATE TABLE exec_batch (id INT PRIMARY KEY, v TEXT)");
    auto batch = run(*c,
        "SELECT 1; SELECT 2, 3; INSERT INTO exec_batch VALUES (1, 'a'), (2, 'b'); UPDATE "
        "exec_batch SET v = 'z'");
    // Fatal on purpose, since the indexes 0 to 2 below need it. Index 0 is the second statement:
    // two columns, then two rows inserted, then two rows updated.
    ASSERT_EQ(result_sets(batch), 4u);
    EXPECT_EQ(batch.rows.at(0).at(0), core::Value::integer(1));
    EXPECT_EQ(batch.additional_results[0].columns.size(), 2u);
    EXPECT_EQ(batch.additional_results[1].affected_rows, 2u);
    // Both values change ('a' and 'b' to 'z'), so the count is 2 whether matched or changed rows
    // are counted.
    EXPECT_EQ(batch.additional_results[2].affected_rows, 2u);
    EXPECT_TRUE(notices(batch).empty());

    // The cast keeps the leading digits and gives 12 with a warning instead of an error, so the
    // run succeeds and the notice alone tells of the lost "abc".
    auto warned = run(*c, "SELECT CAST('12abc' AS SIGNED)");
    EXPECT_EQ(warned.rows.at(0).at(0), core::Value::integer(12));
    ASSERT_EQ(notices(warned).size(), 1u);
    EXPECT_NE(notices(warned)[0].find("Warning: Truncated incorrect INTEGER value: '12abc' (1292)"),
        std::string::npos)
        << notices(warned)[0];
    // Only the last statement's warnings can be read back; earlier ones are counted.
    auto earlier = run(*c, "SELECT CAST('x' AS SIGNED); SELECT 1");
    ASSERT_EQ(notices(earlier).size(), 1u);
    // Statements are numbered from 1 in this text, and the notice hangs on the first result, the
    // only one that notices() reads.
    EXPECT_NE(
        notices(earlier)[0].find("Statement 1 of the batch raised 1 warning"), std::string::npos);

    // A failing statement stops the batch; the connection goes on.
    auto failing = c->execute(query::QueryRequest::from_statement(
        "INSERT INTO exec_batch VALUES (3, 'c'); INSERT INTO exec_batch VALUES (1, 'dup'); "
        "INSERT INTO exec_batch VALUES (4, 'd')"));
    ASSERT_FALSE(failing);
    EXPECT_NE(failing.error().text().find("Duplicate entry '1'"), std::string::npos);
    EXPECT_NE(failing.error().text().find("Code: 1062"), std::string::npos);
    // Two rows from the first batch plus row 3 make three. Four would mean that the batch went on
    // past the duplicate, two that the insert before it was undone.
    EXPECT_EQ(run(*c, "SELECT COUNT(*) FROM exec_batch").rows[0][0], core::Value::integer(3));
    auto missing = c->execute(query::QueryRequest::from_statement("SELECT * FROM no_such_table"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), core::DbErrorKind::ObjectNotFound);
    run(*c, "DROP TABLE exec_batch");
}

TEST(MysqlExecute, RowLimitsKeepAtMostTheLimitAcrossResultSets)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    // Here rows is the number kept and cut says whether a further row existed, which is not the
    // same as reaching the limit: 10 rows under a limit of 10 are complete, 11 are cut. A limit of
    // 0 keeps nothing and is a cut only if there was a row to lose. The last case takes the
    // largest 32-bit limit, where adding one in 32 bits would wrap to 0, and a trailing semicolon.
    struct Case {
        const char* sql;
        std::uint32_t limit;
        std::size_t rows;
        bool cut;
    } cases[] = {
        { "SELECT seq FROM seq_1_to_10", 10, 10, false },
        { "SELECT seq FROM seq_1_to_11", 10, 10, true },
        { "SELECT seq FROM seq_1_to_3", 0, 0, true },
        { "SELECT seq FROM seq_1_to_5 WHERE seq > 9", 0, 0, false },
        { "SELECT seq FROM seq_1_to_4;", 4294967295u, 4, false },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sql);
        auto r = c->execute(limited(k.sql, k.limit));
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->rows.size(), k.rows);
        EXPECT_EQ(truncated(*r), k.cut);
    }
    // The limit is one budget for the whole batch. The first result uses 3 of the 5 rows, which
    // leaves 2 for the second; that one has 4, so only it is marked as cut.
    auto script = c->execute(limited("SELECT seq FROM seq_1_to_3; SELECT seq FROM seq_1_to_4", 5));
    ASSERT_TRUE(script) << script.error().text();
    ASSERT_EQ(result_sets(*script), 2u);
    EXPECT_EQ(script->rows.size(), 3u);
    EXPECT_FALSE(truncated(*script));
    EXPECT_EQ(script->additional_results[0].rows.size(), 2u);
    EXPECT_TRUE(truncated(script->additional_results[0]));
    // After the cut results the same connection must answer a plain statement, with no unread rows
    // left in its way.
    EXPECT_EQ(run(*c, "SELECT 1").rows.size(), 1u);
}

TEST(MysqlExecute, ALimitedReadStopsTheServerInsteadOfReadingEveryRow)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    // The connection goes through the relay's port, so server_bytes() measures what the server
    // really sent, not what the driver handed on.
    Relay counted("127.0.0.1", static_cast<std::uint16_t>(std::stoi(port)));
    auto c = connect_or_fail(profile(std::to_string(counted.port()), "app", "DISABLED"));
    ASSERT_TRUE(c);
    // Some 90 MB of rows in full.
    auto r = c->execute(limited("SELECT seq, REPEAT('y', 80) FROM seq_1_to_1000000", 500));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->rows.size(), 500u);
    EXPECT_TRUE(truncated(*r));
    // The bound is loose: the 500 kept rows are well under 1 MB, but the server may have filled
    // buffers before the stop reached it. It still lies below half of the full result, so reading
    // everything would fail here.
    EXPECT_LT(counted.server_bytes(), 40'000'000u);
    // The driver's own stop is not a cancel, and the session goes on.
    EXPECT_FALSE(c->cancel_handle()->is_cancelled());
    EXPECT_EQ(run(*c, "SELECT 7").rows.at(0).at(0), core::Value::integer(7));
    // A writing statement is never stopped early: every row of it is taken.
    run(*c, "DROP TABLE IF EXISTS exec_stop; CREATE TABLE exec_stop (id INT)");
    // RETURNING gives the insert a result set, so the limit of 10 applies to a statement that also
    // writes. Stopping it like a read could lose rows, hence the check counts the table and not
    // the returned rows.
    auto write = c->execute(
        limited("INSERT INTO exec_stop SELECT seq FROM seq_1_to_5000 RETURNING id", 10));
    ASSERT_TRUE(write) << write.error().text();
    EXPECT_EQ(run(*c, "SELECT COUNT(*) FROM exec_stop").rows[0][0], core::Value::integer(5000));
    run(*c, "DROP TABLE exec_stop");
}

TEST(MysqlExecute, ReadOnlyRunsRefuseAboveTheCeilingBeforeAnythingIsSent)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    run(*c, "DROP TABLE IF EXISTS exec_ro; CREATE TABLE exec_ro (id INT)");
    struct Refused {
        const char* sql;
        const char* text;
    } refused[] = {
        { "DROP TABLE exec_ro", "read-only connection cannot run a statement classified as" },
        { "INSERT INTO exec_ro VALUES (1)", "classified as Write" },
        { "SELECT 1; DELETE FROM exec_ro", "classified as" },
        { "START TRANSACTION", "cannot run transaction-control statements" },
        { "SELECT 1; COMMIT", "cannot run transaction-control statements" },
        { "SET autocommit = 0", "cannot run transaction-control statements" },
    };
    // A batch is judged as a whole: a leading SELECT does not let the DELETE or the COMMIT after
    // it through. SET autocommit = 0 belongs with transaction control, because statements after it
    // would stay in an open transaction.
    for (const auto& k : refused) {
        SCOPED_TRACE(k.sql);
        auto r = c->execute(read_only(k.sql));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), core::DbErrorKind::NotSupported);
        EXPECT_NE(r.error().text().find(k.text), std::string::npos) << r.error().text();
        EXPECT_NE(r.error().text().find("rejected before execution"), std::string::npos);
        EXPECT_NE(r.error().text().find("MariaDB: "), std::string::npos);
    }
    EXPECT_EQ(run(*c, "SHOW TABLES LIKE 'exec_ro'").rows.size(), 1u); // DROP never ran

    // A read runs inside a read-only transaction that is gone afterwards.
    auto read = c->execute(read_only("SELECT @@in_transaction, seq FROM seq_1_to_3"));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->rows.size(), 3u);
    // The statement sees itself inside a transaction (1), while the next plain run on the session
    // sees 0. A read-only transaction left open would make later writes fail.
    EXPECT_EQ(read->rows[0][0], core::Value::integer(1));
    EXPECT_EQ(run(*c, "SELECT @@in_transaction").rows[0][0], core::Value::integer(0));
    // The row limit holds inside the read-only transaction as well: 4 of the 10 rows are kept and
    // the cut is marked.
    auto limited_read = read_only("SELECT seq FROM seq_1_to_10");
    limited_read.row_limit = 4;
    auto lr = c->execute(limited_read);
    ASSERT_TRUE(lr) << lr.error().text();
    EXPECT_EQ(lr->rows.size(), 4u);
    EXPECT_TRUE(truncated(*lr));

    // Inside the user's open transaction a read-only run is refused and the transaction stays.
    run(*c, "START TRANSACTION");
    run(*c, "INSERT INTO exec_ro VALUES (7)");
    // Starting a transaction on this server implicitly commits the one already open, so wrapping
    // this read would commit the user's pending row 7. That is why even a harmless SELECT 1 is
    // refused.
    auto inside = c->execute(read_only("SELECT 1"));
    ASSERT_FALSE(inside);
    EXPECT_NE(
        inside.error().text().find("cannot run inside an open transaction"), std::string::npos);
    EXPECT_EQ(run(*c, "SELECT @@in_transaction").rows[0][0], core::Value::integer(1));
    run(*c, "ROLLBACK");
    // A count of 0 proves that the rollback still had row 7 to undo; an implicit commit on the way
    // would leave 1.
    EXPECT_EQ(run(*c, "SELECT COUNT(*) FROM exec_ro").rows[0][0], core::Value::integer(0));
    run(*c, "DROP TABLE exec_ro");
}

TEST(MysqlExecute, RequestsTheDriverWillNotRunAreRefusedBeforeSending)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    // The session variable works as a probe: both refused requests carry SET @sent = 1, so it is
    // still 0 at the end only if neither text reached the server.
    run(*c, "SET @sent = 0");
    auto timed = query::QueryRequest::from_statement("SET @sent = 1");
    timed.statement_timeout = 5;
    auto r = c->execute(timed);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
        "Operation not supported: MariaDB: requested statement timeout is unsupported; rejected "
        "before execution");
    // A catalogue request combined with a row limit is refused. The driver must not fall back to
    // running the statement text in its place.
    auto catalogue = query::QueryRequest::from_statement("SET @sent = 1");
    catalogue.context = query::ExecutionContext {};
    catalogue.context->operation = query::ExecutionContext::InstanceQuery {
        query::ExecutionContext::InstanceQuery::Kind::MetricSeries, "mysql.questions"
    };
    catalogue.row_limit = 1;
    EXPECT_FALSE(c->execute(catalogue));
    EXPECT_EQ(run(*c, "SELECT @sent").rows[0][0], core::Value::integer(0));
}

TEST(MysqlExecute, BoundValuesBecomeLiteralsUnderEitherBackslashMode)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    // The NUL is appended as a char because a string built from a C literal would end there. The
    // value also holds a question mark, which must not be taken for a further placeholder once it
    // is in the statement.
    const std::string hostile = std::string("a'b\\c\"d?`e") + '\0' + "f; DROP TABLE x -- ";
    // By default a backslash in a literal escapes the next character and has to be doubled. Under
    // NO_BACKSLASH_ESCAPES it is an ordinary character, and doubling it would give back two. The
    // mode changes on a live session, so escaping has to follow the mode in force at each run.
    for (const char* mode : { "", "NO_BACKSLASH_ESCAPES" }) {
        SCOPED_TRACE(mode);
        run(*c, std::string("SET SESSION sql_mode = '") + mode + "'");
        // Of the seven question marks only two are placeholders; the others stand in a string, two
        // comments and two quoted names. The newline ends the "--" comment, without which the rest
        // of the statement would be lost.
        auto req = query::QueryRequest::from_statement(
            "SELECT ? AS v, '?' AS q, /* ? */ ? AS n -- ?\n, `?` FROM (SELECT 1 AS `?`) t");
        req.params = { core::Value::text(hostile), core::Value::integer(42) };
        auto r = c->execute(req);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->rows.at(0).at(0), core::Value::text(hostile));
        EXPECT_EQ(r->rows.at(0).at(1), core::Value::text("?"));
        EXPECT_EQ(r->rows.at(0).at(2), core::Value::integer(42));
    }
    // Two placeholders with one value are an error; the gap is not filled with NULL.
    auto mismatch = query::QueryRequest::from_statement("SELECT ?, ?");
    mismatch.params = { core::Value::integer(1) };
    auto r = c->execute(mismatch);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::DbErrorKind::ValueResolution);
}

TEST(MysqlExecute, StreamedResultsArriveInChunksAndTheDefaultsRunThroughExecute)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    std::vector<std::size_t> chunks;
    auto r
        = c->execute_chunked(query::QueryRequest::from_statement("SELECT seq FROM seq_1_to_200000"),
            [&chunks](std::vector<query::Row>&& rows) -> core::DbResult<void> {
                chunks.push_back(rows.size());
                return {};
            });
    ASSERT_TRUE(r) << r.error().text();
    // The rows went to the sink alone, so the returned result keeps its columns but no rows.
    EXPECT_TRUE(r->rows.empty());
    EXPECT_EQ(r->columns.size(), 1u);
    // Three full chunks hold 3 * 65536 = 196608 rows, which leaves 200000 - 196608 = 3392 for the
    // last.
    EXPECT_EQ(chunks, (std::vector<std::size_t> { 65536, 65536, 65536, 3392 }));
    // A sink that fails stops the run; the session stays usable.
    auto stopped
        = c->execute_chunked(query::QueryRequest::from_statement("SELECT seq FROM seq_1_to_200000"),
            [](std::vector<query::Row>&&) -> core::DbResult<void> {
                return tarvo_base::fail(core::DbError::not_supported("full"));
            });
    ASSERT_FALSE(stopped);
    // The sink failed on its first chunk, with most of the rows not yet delivered. They must be
    // out of the way before this statement can get its own answer.
    EXPECT_EQ(run(*c, "SELECT 2").rows.at(0).at(0), core::Value::integer(2));

    // Packed, the rows come in the same chunks; a limit keeps its rows and marks the cut.
    chunks.clear();
    // Holds the seq expected in the first row of the next chunk: 1, 65537, 131073, 196609. A lost,
    // repeated or reordered chunk breaks the match.
    std::int64_t next = 1;
    auto p = c->execute_packed(
        query::QueryRequest::from_statement("SELECT seq, CONCAT('r', seq) FROM seq_1_to_200000"),
        [&](query::PackedRows&& rows) -> core::DbResult<void> {
            chunks.push_back(rows.size());
            EXPECT_EQ(rows.value(0, 0), core::Value::integer(next));
            EXPECT_EQ(rows.value(0, 1), core::Value::text("r" + std::to_string(next)));
            next += static_cast<std::int64_t>(rows.size());
            return {};
        });
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->columns.size(), 2u);
    EXPECT_EQ(chunks, (std::vector<std::size_t> { 65536, 65536, 65536, 3392 }));
    // Summed over the calls, so the check does not depend on how the five rows are split into
    // chunks.
    std::size_t kept = 0;
    auto cut = c->execute_packed(limited("SELECT seq FROM seq_1_to_200000", 5),
        [&kept](query::PackedRows&& rows) -> core::DbResult<void> {
            kept += rows.size();
            return {};
        });
    ASSERT_TRUE(cut) << cut.error().text();
    EXPECT_EQ(kept, 5u);
    EXPECT_TRUE(truncated(*cut));
    auto refused
        = c->execute_packed(query::QueryRequest::from_statement("SELECT seq FROM seq_1_to_200000"),
            [](query::PackedRows&&) -> core::DbResult<void> {
                return tarvo_base::fail(core::DbError::not_supported("full"));
            });
    ASSERT_FALSE(refused);
    EXPECT_EQ(run(*c, "SELECT 3").rows.at(0).at(0), core::Value::integer(3));

    run(*c, "DROP TABLE IF EXISTS exec_count; CREATE TABLE exec_count (id INT)");
    run(*c, "INSERT INTO exec_count SELECT seq FROM seq_1_to_25");
    query::TableCountRequest count;
    count.table = "exec_count";
    count.schema = "appdb";
    // A failed count turns into -1 and shows as a plain mismatch, with no access to a missing
    // value.
    EXPECT_EQ(c->count_table(count).value_or(-1), 25);
    query::TableBrowseRequest browse;
    browse.table = "exec_count";
    browse.schema = "appdb";
    browse.limit = 10;
    browse.offset = 20;
    // Skipping 20 of the 25 rows leaves 5, so this is a last page shorter than its limit of 10.
    auto page = c->browse_table(browse);
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(page->rows.size(), 5u);
    // The same text run twice must give two ids: the handle names a run, not a statement.
    auto h1 = c->execute_with_handle(query::QueryRequest::from_statement("SELECT 1"));
    auto h2 = c->execute_with_handle(query::QueryRequest::from_statement("SELECT 1"));
    ASSERT_TRUE(h1 && h2);
    EXPECT_NE(h1->first.id, h2->first.id);
    run(*c, "DROP TABLE exec_count");
}

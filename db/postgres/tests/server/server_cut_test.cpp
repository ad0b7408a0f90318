// Browse pages and console queries whose huge cells the server cuts: they read as the plain
// statement with this side's cut would read them, while no cell the server sends is past the
// bound.

#include "pg_test_support.hpp"
#include "testing/server_env.hpp"

#include "db/core/query/table_browser.hpp"

#include <libpq-fe.h>

#include <cctype>

using namespace pg_test;
using core::Value;
using tarvo_db_postgres::driver::PostgresConnection;

namespace {

constexpr std::size_t mib = std::size_t(1) << 20;

class PostgresServerCut : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* port = std::getenv("TEST_PG_PORT");
        if (!port || !*port) {
            if (::torvane_testing::servers_required())
                FAIL() << "TEST_PG_PORT is not set although the test servers were started";
            GTEST_SKIP() << "TEST_PG_PORT is not set: start scripts/test-servers";
        }
        port_ = port;
        // A table of each test's own: ctest runs the tests of this file side by side.
        table_ = std::string("browse_cut_")
            + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (auto& ch : table_)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        conn_ = connect_or_fail(profile(port_, "postgres", "disable"));
        ASSERT_TRUE(conn_);
        // Row 1: values of 3 MiB whose text has a two-byte character across the 1 MiB mark
        // (but for the small xml value, which is not decoded); row 2: small values; row 3:
        // NULLs.
        run(*conn_,
            q("DROP TABLE IF EXISTS browse_cut; CREATE TABLE browse_cut (id int PRIMARY KEY, "
              "body text, data bytea, doc jsonb, js json, note varchar(20), pad char(4), x xml, "
              "tags text[]); "
              "INSERT INTO browse_cut VALUES (1, repeat('a', 1048575) || 'é' || repeat('b', "
              "2097152), decode(repeat('ff', 3145728), 'hex'), ('{\"k\": \"' || repeat('x', "
              "3145728) || '\"}')::jsonb, ('{\"k\": \"' || repeat('é', 1572864) || '\"}')::json, "
              "'one', 'p', '<r>x</r>', '{a,b}'), "
              "(2, 'small é', '\\x0102', '{\"k\": 1}', '[1, 2]', 'two', 'q', '<r/>', NULL), "
              "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
    }

    void TearDown() override
    {
        if (conn_)
            run(*conn_, q("DROP TABLE IF EXISTS browse_cut"));
    }

    // The statement with this test's table in place of "browse_cut".
    std::string q(std::string_view sql) const
    {
        std::string out(sql);
        for (auto at = out.find("browse_cut"); at != std::string::npos;
             at = out.find("browse_cut", at + table_.size()))
            out.replace(at, 10, table_);
        return out;
    }

    query::TableBrowseRequest page(std::optional<std::string> where,
        std::vector<query::OrderByColumn> order, std::uint32_t limit, std::uint64_t offset)
    {
        query::TableBrowseRequest r;
        r.table = table_;
        r.schema = "public";
        r.where_clause = std::move(where);
        r.order_by = std::move(order);
        r.limit = limit;
        r.offset = offset;
        return r;
    }

    // The page as the plain page statement reads it, its cells cut by this side.
    query::QueryResult plain(const query::TableBrowseRequest& request)
    {
        auto sql = query::table_browse_sql(conn_->dialect(), request);
        EXPECT_TRUE(sql);
        return run(*conn_, sql ? *sql : "");
    }

    std::string port_;
    std::string table_;
    std::unique_ptr<core::Connection> conn_;
};

query::OrderByColumn by(const char* column, query::SortDirection direction)
{
    query::OrderByColumn o;
    o.column.name = column;
    o.direction = direction;
    return o;
}

} // namespace

TEST_F(PostgresServerCut, HugeCellsComeCutWithTheirSizeAsBefore)
{
    const core::CellBytesScope bounded(*conn_, mib);
    auto& pg = dynamic_cast<PostgresConnection&>(*conn_);
    using D = query::SortDirection;
    struct Case {
        const char* what;
        query::TableBrowseRequest request;
    } cases[] = {
        { "all rows by key", page(std::nullopt, { by("id", D::Asc) }, 10, 0) },
        { "filtered", page("id >= 2 OR body LIKE 'aaa%'", { by("id", D::Desc) }, 10, 0) },
        // Ordered by the whole values, not by their parts.
        { "by a huge column",
            page(std::nullopt, { by("body", D::Desc), by("id", D::Asc) }, 10, 0) },
        { "second page", page(std::nullopt, { by("id", D::Asc) }, 1, 1) },
        { "no order", page("note = 'one'", {}, 5, 0) },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto got = pg.browse_table(k.request);
        ASSERT_TRUE(got) << got.error().text();
        const auto want = plain(k.request);
        ASSERT_EQ(got->columns.size(), want.columns.size());
        for (std::size_t c = 0; c < want.columns.size(); ++c) {
            EXPECT_EQ(got->columns[c].name, want.columns[c].name);
            EXPECT_EQ(got->columns[c].type_name, want.columns[c].type_name);
        }
        ASSERT_EQ(got->rows.size(), want.rows.size());
        for (std::size_t r = 0; r < want.rows.size(); ++r)
            for (std::size_t c = 0; c < want.columns.size(); ++c) {
                EXPECT_TRUE(got->rows[r][c] == want.rows[r][c]) << "row " << r << " column " << c;
                EXPECT_EQ(got->rows[r][c].cut_size(), want.rows[r][c].cut_size());
            }
    }

    // The cut cells themselves, and the small and NULL ones beside them.
    auto all = pg.browse_table(cases[0].request);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->rows.size(), 3u);
    const auto& huge = all->rows[0];
    EXPECT_TRUE(huge[1] == Value::cut_text(std::string(mib - 1, 'a'), 3 * mib + 1));
    EXPECT_TRUE(huge[2] == Value::cut_bytes(std::vector<std::uint8_t>(mib, 0xff), 3 * mib));
    EXPECT_TRUE(huge[3] == Value::cut_json("{\"k\": \"" + std::string(mib - 7, 'x'), 3 * mib + 9));
    std::string accents;
    for (std::size_t i = 0; i < (mib - 7) / 2; ++i)
        accents += "é";
    EXPECT_TRUE(huge[4] == Value::cut_json("{\"k\": \"" + accents, 3 * mib + 9));
    EXPECT_TRUE(huge[5] == Value::text("one"));
    // An xml value is not decoded.
    EXPECT_TRUE(huge[7] == Value::unsupported("xml"));
    EXPECT_EQ(all->rows[1][1], Value::text("small é"));
    EXPECT_EQ(all->rows[1][2], Value::bytes({ 1, 2 }));
    EXPECT_EQ(all->rows[1][6], Value::text("q   "));
    for (std::size_t c = 1; c < all->rows[2].size(); ++c)
        EXPECT_TRUE(all->rows[2][c].is_null()) << c;
}

// The statement the page runs, read with libpq alone: no cell is longer than the bound, so the
// server cut the values before sending them.
TEST_F(PostgresServerCut, TheServerSendsNoMoreThanTheCut)
{
    const core::CellBytesScope bounded(*conn_, mib);
    auto& pg = dynamic_cast<PostgresConnection&>(*conn_);
    auto sql = pg.browse_statement(page(std::nullopt, {}, 10, 0));
    ASSERT_TRUE(sql) << sql.error().text();
    const std::string info = "host=127.0.0.1 port=" + port_
        + " user=postgres dbname=appdb sslmode=disable password="
        + std::string(password().expose());
    PGconn* raw = PQconnectdb(info.c_str());
    ASSERT_EQ(PQstatus(raw), CONNECTION_OK) << PQerrorMessage(raw);
    PGresult* r = PQexecParams(raw, sql->c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
    EXPECT_EQ(PQntuples(r), 3);
    std::size_t total = 0;
    for (int row = 0; row < PQntuples(r); ++row)
        for (int c = 0; c < PQnfields(r); ++c) {
            EXPECT_LE(static_cast<std::size_t>(PQgetlength(r, row, c)), mib) << row << "," << c;
            total += static_cast<std::size_t>(PQgetlength(r, row, c));
        }
    // Five values of 3 MiB, each sent as its first MiB.
    EXPECT_LE(total, 5 * mib + 4096);
    PQclear(r);
    PQfinish(raw);

    // Without a cell bound the page is the plain statement.
    conn_->set_cell_bytes(0);
    auto whole = pg.browse_statement(page(std::nullopt, {}, 10, 0));
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, *query::table_browse_sql(conn_->dialect(), page(std::nullopt, {}, 10, 0)));
}

// The console's row-limited queries: the same rows, cells, columns and truncation as the query
// read whole and cut by this side, packed or not; the server sends no cell past the bound where
// the query can be wrapped, and the query runs as it is where it cannot.
TEST_F(PostgresServerCut, ConsoleQueriesReadAsBeforeWithTheCutOnTheServer)
{
    const core::CellBytesScope bounded(*conn_, mib);
    auto& pg = dynamic_cast<PostgresConnection&>(*conn_);
    struct Case {
        const char* sql;
        std::uint32_t limit;
        bool cut_by_server;
    } cases[] = {
        { "SELECT * FROM browse_cut ORDER BY id", 10, true },
        { "select body, id from browse_cut where id < 3 order by body desc;  ", 10, true },
        { "SELECT * FROM browse_cut ORDER BY id -- the huge row first", 1, true },
        { "TABLE browse_cut", 10, true },
        { "WITH b AS (SELECT data FROM browse_cut) SELECT data AS \"the \"\"data\" FROM b", 10,
            true },
        { "VALUES (repeat('v', 3145728)), (NULL)", 10, true },
        // Two columns of one name cannot be told apart by a wrapping query.
        { "SELECT body, body FROM browse_cut ORDER BY id", 10, false },
        { "SELECT id FROM browse_cut ORDER BY id", 10, true },
    };
    // A connection's first statement: the types of the cut parts and sizes are new to it.
    {
        auto fresh = connect_or_fail(profile(port_, "postgres", "disable"));
        ASSERT_TRUE(fresh);
        const core::CellBytesScope bounded_fresh(*fresh, mib);
        auto got = fresh->execute(limited("select repeat('x', 10485760) as big;", 500));
        ASSERT_TRUE(got) << got.error().text();
        ASSERT_EQ(got->rows.size(), 1u);
        EXPECT_TRUE(got->rows[0][0] == Value::cut_text(std::string(mib, 'x'), 10 * mib));
    }
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sql);
        const std::string sql = q(k.sql);
        const auto want = run(*conn_, sql);
        auto got = conn_->execute(limited(sql, k.limit));
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(pg.longest_cell_received() <= mib, k.cut_by_server) << pg.longest_cell_received();
        query::PackedRows packed;
        auto packed_run = conn_->execute_packed(
            limited(sql, k.limit), [&](query::PackedRows&& rows) -> core::DbResult<void> {
                packed.splice(std::move(rows));
                return {};
            });
        ASSERT_TRUE(packed_run) << packed_run.error().text();
        const std::size_t rows = std::min<std::size_t>(want.rows.size(), k.limit);
        EXPECT_EQ(truncated(*got), want.rows.size() > k.limit);
        ASSERT_EQ(got->columns.size(), want.columns.size());
        for (std::size_t c = 0; c < want.columns.size(); ++c) {
            EXPECT_EQ(got->columns[c].name, want.columns[c].name);
            EXPECT_EQ(got->columns[c].type_name, want.columns[c].type_name);
        }
        ASSERT_EQ(got->rows.size(), rows);
        ASSERT_EQ(packed.size(), rows);
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < want.columns.size(); ++c) {
                EXPECT_TRUE(got->rows[r][c] == want.rows[r][c]) << "row " << r << " column " << c;
                EXPECT_EQ(got->rows[r][c].cut_size(), want.rows[r][c].cut_size());
                EXPECT_TRUE(packed.value(r, c) == want.rows[r][c])
                    << "row " << r << " column " << c;
            }
    }

    // A failing query fails as it does unwrapped; inside the user's transaction the query is
    // read as it is.
    auto failed = conn_->execute(limited(q("SELECT body, 1 / (id - 1) FROM browse_cut"), 10));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text().find("division by zero"), std::string::npos)
        << failed.error().text();
    run(*conn_, "BEGIN");
    auto inside = conn_->execute(limited(q("SELECT body FROM browse_cut WHERE id = 1"), 10));
    ASSERT_TRUE(inside) << inside.error().text();
    EXPECT_EQ(inside->rows[0][0].cut_size(), 3 * mib + 1);
    EXPECT_GT(pg.longest_cell_received(), mib);
    run(*conn_, "ROLLBACK");
}

// The full-text search run against the PostgreSQL and MariaDB test servers and a SQLite file:
// a table and columns with hostile names, values holding the pattern and quoting characters,
// terms made of them (and one of 1 MB), each mode and option. The hits must be the rows the
// server itself counts under the same predicate, labelled by the table's key.

#include "testing/server_env.hpp"

#include "tarvo-db/quoting/quoting.hpp"
#include "tarvo-state/db_tab/db_fts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>

using namespace tarvo_state::db_fts;
using tarvo_core::model::Database;
using tarvo_core::model::DbSsl;
using tarvo_db::quoting::quote_ident;
using tarvo_db::quoting::quote_text;
namespace fs = std::filesystem;

namespace {

// An unset variable becomes an empty string, because building a std::string from the null pointer
// getenv returns is undefined.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The port must be decimal text: std::stoi throws on an empty or non-numeric string. Both servers
// share the same user and database name, so the engine and the port are what differ between them.
Database server(DbEngine engine, const std::string& port)
{
    Database d;
    d.engine = engine;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = "app";
    d.database = "appdb";
    d.password = env("TEST_PASSWORD");
    d.ssl = DbSsl::Disable;
    return d;
}

// The position decides the stored row: index i becomes id i + 1 with n = 40 + i, so the null at
// index 6 is row 7 with n 46. The expected ids in the tests below depend on this order, so new
// values belong at the end.
const char* const VALUES[] = {
    "plain text",
    "50%_off\\",
    "It's OFF",
    "emoji \U0001F418 here",
    "under_score",
    "percent 50% sign",
    nullptr,
    "a\\b back",
};

// GoogleTest builds a new fixture for each test and engine. SetUp opens the session, fills the
// table and reads its details; work() turns those into a search, and server_count() asks the same
// session for an independent count.
class FtsSearch : public ::testing::TestWithParam<DbEngine> {
protected:
    void SetUp() override
    {
        const DbEngine engine = GetParam();
        Database d;
        if (engine == DbEngine::Sqlite) {
            // The process id keeps parallel test processes apart, and the fixture's address keeps
            // apart fixtures alive in the same process.
            dir_ = fs::temp_directory_path()
                / ("fts_search_" + std::to_string(::getpid()) + "_"
                    + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
            fs::create_directories(dir_);
            d.engine = engine;
            d.file = (dir_ / "fts.db").string();
        } else {
            const char* var = engine == DbEngine::Postgres ? "TEST_PG_PORT" : "TEST_MARIADB_PORT";
            TORVANE_SERVER_ENV(port, var);
            d = server(engine, port);
        }
        // A failed ASSERT leaves SetUp at once with session_ still null, which is why TearDown
        // tests it before dropping the table.
        auto s = tarvo_db::DbSession::open(d);
        ASSERT_TRUE(s) << s.error();
        session_ = *s;
        // One table per test: the tests of one server run at the same time.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The first five letters of the test name tell the tables apart, as in "a b Finds" and "a
        // b AFail"; a new test needs a different five-letter start. The dot inside the PostgreSQL
        // schema name checks that it is quoted as one identifier and not split.
        object_ = { "a b " + test.substr(0, 5),
            engine == DbEngine::Postgres ? std::optional<std::string>("s.p") : std::nullopt, {},
            {} };
        if (engine == DbEngine::Postgres)
            run("CREATE SCHEMA IF NOT EXISTS \"s.p\"");
        // A run that ended before its TearDown leaves its table on the server, and the CREATE
        // TABLE below would then fail.
        run("DROP TABLE IF EXISTS " + table());
        const bool maria = engine == DbEngine::Mariadb;
        // The quote inside the column name breaks any statement that does not escape identifiers.
        // MariaDB gets utf8mb4 because the emoji value takes four bytes in UTF-8.
        run("CREATE TABLE " + table() + " (" + q("id") + " INTEGER PRIMARY KEY, " + q("we\"ird")
            + (maria ? " VARCHAR(200)" : " TEXT") + ", " + q("n") + " INTEGER)"
            + (maria ? " DEFAULT CHARSET=utf8mb4" : ""));
        // A null entry is written as a bare NULL, not as quoted text. For i = 5 the statement
        // stores id 6, the "percent" text and n 45.
        for (std::size_t i = 0; i < std::size(VALUES); ++i)
            run("INSERT INTO " + table() + " VALUES (" + std::to_string(i + 1) + ", "
                + (VALUES[i] ? quote_text(engine, VALUES[i]) : "NULL") + ", "
                + std::to_string(40 + i) + ")");
        // The details can be read only once the table exists. They are filed under the bare table
        // name, without the schema.
        auto detail = session_->details(object_);
        ASSERT_TRUE(detail) << detail.error();
        details_[object_.name] = *detail;
    }

    void TearDown() override
    {
        if (session_)
            (void)session_->run_impl("DROP TABLE IF EXISTS " + table(), 1);
        // dir_ is set for SQLite alone, so the server engines have no folder to delete.
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    std::string q(const std::string& name) const { return quote_ident(GetParam(), name); }
    // Schema and name are quoted one by one and then joined; quoting the joined text would make a
    // single identifier with a dot in it.
    std::string table() const
    {
        return object_.schema ? q(*object_.schema) + "." + q(object_.name) : q(object_.name);
    }
    // ASSERT_TRUE returns from this helper only, so the calling function carries on after a failed
    // statement, with the test already marked as failed.
    void run(const std::string& sql)
    {
        auto r = session_->run_impl(sql, 1);
        ASSERT_TRUE(r) << sql << ": " << r.error();
    }
    // The table gets the alias t so that a predicate qualifying its columns with t resolves. A
    // failed query returns 0, which could equal an expected count of none, but the EXPECT has
    // already failed the test by then.
    std::size_t server_count(const std::string& where)
    {
        auto r = session_->run_impl("SELECT COUNT(*) FROM " + table() + " t WHERE " + where, 1);
        EXPECT_TRUE(r && r->grid) << where << ": " << (r ? "" : r.error());
        if (!r || !r->grid || r->grid->row_count() == 0)
            return 0;
        return std::stoul(r->grid->cell(0, 0).text);
    }
    // all_columns goes in twice, within the options and as an argument of searchable(), so both
    // must come from the same value.
    FtsWork work(const std::string& term, FtsOptions options) const
    {
        FtsWork w;
        w.engine = GetParam();
        w.term = term;
        w.options = options;
        w.tables = searchable({ object_ }, details_, {}, options.all_columns);
        return w;
    }

    fs::path dir_;
    std::shared_ptr<tarvo_db::DbSession> session_;
    ObjectSummary object_;
    DetailMap details_;
};

} // namespace

TEST_P(FtsSearch, FindsTheRowsTheServerCountsWithTermsTakenLiterally)
{
    struct Case {
        std::string term;
        FtsMode mode;
        bool match_case;
        bool all_columns;
        std::set<std::string> rows; // ids of the rows with a hit
    };
    // Terms with wildcards would hit far more rows if they were not escaped: "%" would match every
    // non-null text instead of rows 2 and 6. "off" finds rows 2 and 3, but with match_case it
    // loses row 3, which holds "OFF". "50" as a prefix leaves out row 6, where it stands in the
    // middle. "45" is found only through all_columns, in the integer n of row 6 (40 + 5).
    const Case cases[] = {
        { "%", FtsMode::Contains, false, false, { "2", "6" } },
        { "_", FtsMode::Contains, false, false, { "2", "5" } },
        { "\\", FtsMode::Contains, false, false, { "2", "8" } },
        { "'", FtsMode::Contains, false, false, { "3" } },
        { "\U0001F418", FtsMode::Contains, true, false, { "4" } },
        { "off", FtsMode::Contains, false, false, { "2", "3" } },
        { "off", FtsMode::Contains, true, false, { "2" } },
        { "it's off", FtsMode::ExactMatch, false, false, { "3" } },
        { "It's off", FtsMode::ExactMatch, true, false, {} },
        { "50", FtsMode::StartsWith, false, false, { "2" } },
        { "off\\", FtsMode::EndsWith, true, false, { "2" } },
        { "%_", FtsMode::StartsWith, false, false, {} },
        { "45", FtsMode::ExactMatch, false, true, { "6" } },
        { std::string(1 << 20, 'x'), FtsMode::Contains, false, false, {} },
    };
    for (const auto& c : cases) {
        FtsOptions o;
        // The limit lies well above the eight rows, so no expected hit is cut off.
        o.limit = 100;
        o.mode = c.mode;
        o.match_case = c.match_case;
        o.all_columns = c.all_columns;
        const auto w = work(c.term, o);
        ASSERT_EQ(w.tables.size(), 1U);
        const auto [tables, ms] = run_search(*session_, w);
        ASSERT_EQ(tables.size(), 1U);
        const auto& t = tables[0];
        const std::string shown = c.term.size() > 40 ? "<1 MB>" : c.term;
        if (GetParam() == DbEngine::Sqlite && c.term.size() > 50000) {
            // SQLite refuses LIKE patterns over 50,000 bytes: the table shows its text.
            ASSERT_TRUE(t.error);
            EXPECT_NE(t.error->find("LIKE or GLOB pattern too complex"), std::string::npos);
            continue;
        }
        ASSERT_FALSE(t.error) << shown << ": " << *t.error;
        // A set counts a row once even when several of its columns match.
        std::set<std::string> rows;
        for (const auto& h : t.hits) {
            rows.insert(h.row);
            EXPECT_TRUE(h.column == "we\"ird" || h.column == "n") << h.column;
        }
        EXPECT_EQ(rows, c.rows) << shown;
        // The server agrees on which rows match: the term reached it as a literal.
        if (c.term.size() < 100) {
            // Ids are unique, so the size of the set is the number of rows the server should count
            // under the predicate.
            EXPECT_EQ(server_count(t.predicate), c.rows.size()) << shown << ": " << t.predicate;
        }
    }
}

TEST_P(FtsSearch, AFailedTableKeepsItsErrorAndTheRunGoesOn)
{
    FtsOptions o;
    auto w = work("off", o);
    FtsWorkTable missing = w.tables[0];
    missing.object.name = "no such table";
    // The missing table goes first, so a run that ended at the first error would not reach the
    // good one.
    w.tables.insert(w.tables.begin(), missing);
    const auto [tables, ms] = run_search(*session_, w);
    ASSERT_EQ(tables.size(), 2U);
    EXPECT_TRUE(tables[0].error);
    EXPECT_FALSE(tables[1].error);
    // The hits are rows 2 and 3, which relies on the default options ignoring case and matching
    // inside the text.
    EXPECT_EQ(tables[1].hits.size(), 2U);

    // A stopped run sends nothing more.
    std::atomic<bool> stop { true };
    // The flag is set before the call, so not even the missing table leaves a result.
    EXPECT_TRUE(run_search(*session_, w, &stop).first.empty());
}

// PostgreSQL compares only its string types with ILIKE: its other textual columns (jsonb,
// json, uuid, inet, xml, an enum) are searched through their text, and every table is read.
TEST(FtsSearchPostgres, TypedColumnsAreSearchedThroughTheirText)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = tarvo_db::DbSession::open(server(DbEngine::Postgres, port));
    ASSERT_TRUE(s) << s.error();
    // The first star unwraps the result and the second the shared pointer; s must outlive this
    // reference.
    auto& session = **s;
    auto run = [&](const std::string& sql) {
        auto r = session.run_impl(sql, 1);
        ASSERT_TRUE(r) << sql << ": " << r.error();
    };
    // The table is dropped before the type, because PostgreSQL refuses to drop a type that a
    // column still uses.
    run("DROP TABLE IF EXISTS fts_typed; DROP TYPE IF EXISTS fts_mood; CREATE TYPE fts_mood AS "
        "ENUM ('calm', 'needle-mood'); CREATE TABLE fts_typed (id int PRIMARY KEY, b jsonb, j "
        "json, u uuid, a inet, x xml, m fts_mood, t varchar(20))");
    run("INSERT INTO fts_typed VALUES (1, '{\"k\": \"needle\"}', NULL, NULL, NULL, NULL, NULL, "
        "NULL), (2, NULL, '[\"Needle\"]', NULL, NULL, NULL, NULL, NULL), (3, NULL, NULL, "
        "'0e1e2e3e-0000-4000-8000-00000000beef', '10.1.2.3', NULL, NULL, NULL), (4, NULL, NULL, "
        "NULL, NULL, '<a>needle</a>', 'needle-mood', 'plain'), (5, NULL, NULL, NULL, NULL, NULL, "
        "'calm', 'a needle')");
    const ObjectSummary object { "fts_typed", std::string("public"), {}, {} };
    auto detail = session.details(object);
    ASSERT_TRUE(detail) << detail.error();
    DetailMap details;
    details[object.name] = *detail;
    struct Case {
        const char* term;
        std::set<std::string> rows;
    };
    // "needle" hits row 1 through jsonb, 2 through json despite its capital, 4 through xml and the
    // enum, and 5 through varchar. Row 3 answers to the end of its uuid and to the start of its
    // inet address.
    for (const Case& c : { Case { "needle", { "1", "2", "4", "5" } }, Case { "beef", { "3" } },
             Case { "10.1.2", { "3" } } }) {
        FtsWork w;
        w.engine = DbEngine::Postgres;
        w.term = c.term;
        w.options.limit = 100;
        w.tables = searchable({ object }, details, {}, false);
        ASSERT_EQ(w.tables.size(), 1U);
        const auto [tables, ms] = run_search(session, w);
        ASSERT_EQ(tables.size(), 1U);
        ASSERT_FALSE(tables[0].error) << c.term << ": " << *tables[0].error;
        std::set<std::string> rows;
        for (const auto& h : tables[0].hits)
            rows.insert(h.row);
        EXPECT_EQ(rows, c.rows) << c.term;
    }
    run("DROP TABLE fts_typed; DROP TYPE fts_mood");
}

// The returned names end up in the test names, where GoogleTest wants them unique and without
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Engines, FtsSearch,
    ::testing::Values(DbEngine::Postgres, DbEngine::Mariadb, DbEngine::Sqlite),
    [](const ::testing::TestParamInfo<DbEngine>& p) {
        return p.param == DbEngine::Postgres ? std::string("Postgres")
            : p.param == DbEngine::Mariadb   ? std::string("Mariadb")
                                             : std::string("Sqlite");
    });

// Full-text search statements: the PostgreSQL forms run on
// the test server against values holding the pattern characters.

#include "testing/server_env.hpp"

#include "tarvo-db/fts/fts.hpp"
#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db;
using namespace tarvo_db::fts;
using tarvo_core::model::DbEngine;

// Each case goes through fts_predicate, then fts_statement, then the server, and is judged by its
// row count alone, so the expected counts depend on the three rows inserted here.
TEST(FtsStatements, PostgresMatchModesFindTheRightRows)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    tarvo_core::model::Database d;
    d.engine = DbEngine::Postgres;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = "app";
    d.database = "appdb";
    // An unset variable gives an empty password, since building a std::string from a null pointer
    // is undefined.
    d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
    d.ssl = tarvo_core::model::DbSsl::Disable;
    auto s = DbSession::open(d);
    ASSERT_TRUE(s) << s.error();
    auto& session = **s;
    // Dropping first clears a table left by a run that a failed ASSERT ended before the last line.
    ASSERT_TRUE(session.run_impl(
        "DROP TABLE IF EXISTS fts_rows; CREATE TABLE fts_rows (id int, label text, n int); "
        "INSERT INTO fts_rows VALUES (1, '50%_off\\', 7), (2, '50 percent off', 50), (3, 'It''s "
        "OFF', 3)",
        1));
    const tarvo_db_core::core::ObjectSummary table { "fts_rows", "public", {} };
    std::vector<SearchColumn> cols = { { "label", true }, { "n", false } };
    // With cs false "off" finds all three labels; with cs true it misses 'It''s OFF', leaving 2.
    // "50" starts both the label and n of row 2, which still counts once.
    struct Case {
        std::string text;
        MatchMode mode;
        bool cs;
        std::size_t rows;
    } cases[] = {
        { "50%_off\\", MatchMode::Contains, false, 1 }, // pattern characters match only themselves
        { "off", MatchMode::Contains, false, 3 }, { "off", MatchMode::Contains, true, 2 },
        { "50", MatchMode::StartsWith, false, 2 }, { "it's off", MatchMode::Exact, false, 1 },
        { "It's off", MatchMode::Exact, true, 0 },
        { "3", MatchMode::EndsWith, false, 1 }, // the number column, cast to text
    };
    for (const auto& c : cases) {
        auto cond = fts_predicate(DbEngine::Postgres, cols, c.text, c.mode, c.cs);
        ASSERT_TRUE(cond);
        // The limit of 100 stays above the three rows, so it cannot hide a surplus match.
        auto r = session.run_impl(fts_statement(DbEngine::Postgres, table, *cond, 100), 100);
        ASSERT_TRUE(r && r->grid) << *cond << ": " << (r ? "" : r.error());
        EXPECT_EQ(r->grid->row_count(), c.rows) << *cond;
    }
    ASSERT_TRUE(session.run_impl("DROP TABLE fts_rows", 1));
}

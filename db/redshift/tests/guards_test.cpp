// What Redshift's read-only guards let through, and the guard copy they examine.

#include "db/redshift/driver/connection.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_db_redshift::driver::connection::guard_statement;
using tarvo_db_redshift::driver::connection::strip_comments_and_quoted_content;
namespace query = tarvo_db_core::query;

TEST(RedshiftStrip, QuotesLeaveOneSpaceCommentsNothing)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "select 'a;b' from t", "select   from t" },
        { "select \"x\"\"y\" from t", "select   from t" },
        { "select 1 -- ; drop\nfrom t", "select 1 \nfrom t" },
        { "select/**/into", "selectinto" },
        { "select 'it''s'", "select  " },
        { "select 'unterminated; delete", "select  " },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_comments_and_quoted_content(c.in), c.out) << c.in;
}

TEST(RedshiftGuards, RefusalsAndWhatPasses)
{
    const std::string prefix = "Operation not supported: ";
    const std::string multi = "Redshift driver runs a single read-only statement at a time; "
                              "multiple statements are not supported";
    const std::string into = "Amazon Redshift connections are read-only in Torvane; SELECT ... "
                             "INTO creates a table and is not supported";
    const std::string only = "Amazon Redshift connections are read-only in Torvane; only "
                             "SELECT/EXPLAIN/SHOW statements are supported";
    auto hidden = [](const char* w) {
        return std::string("Amazon Redshift connections are read-only in Torvane; ") + w
            + " is not supported";
    };
    struct Case {
        std::string sql;
        std::string refusal; // empty: passes
    } cases[] = {
        { "SELECT 1;", "" },
        { "SELECT 1; SELECT 2", multi },
        { "SELECT ';' AS s", "" },
        { "SELECT 1 AS \"a;b\"", "" },
        { "SELECT 1 -- ; SELECT 2", "" },
        { "select * into t2 from t", into },
        { "SELECT 'into' AS s", "" },
        { "SELECT into_col FROM t", "" },
        { "WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", into },
        { "WITH x AS (SELECT 1) DELETE FROM t", hidden("delete") },
        { "EXPLAIN UPDATE t SET a = 1", hidden("update") },
        { "Explain VACUUM t", hidden("vacuum") },
        { "SELECT/**/INTO t FROM u", only },
        { "INSERT INTO t VALUES (1)", only },
        { "DELETE FROM t", only },
        { "CREATE TABLE t (a int)", only },
        { "SHOW search_path", "" },
        { "/* c */ SELECT 1", "" },
    };
    for (const auto& c : cases) {
        auto refusal = guard_statement(query::QueryRequest::from_statement(c.sql));
        const std::string got = refusal ? refusal->text() : std::string();
        EXPECT_EQ(got, c.refusal.empty() ? std::string() : prefix + c.refusal) << c.sql;
    }
    auto timed = query::QueryRequest::from_statement("SELECT 1");
    timed.statement_timeout = 5;
    ASSERT_TRUE(guard_statement(timed));
    EXPECT_EQ(guard_statement(timed)->text(),
        prefix + "Redshift cannot enforce a requested statement timeout before execution");
}

} // namespace

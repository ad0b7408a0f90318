// Bound values written into statement text, and what counts as transaction control.

#include "db/mysql/driver/statement.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_mysql::driver;
using tarvo_db_core::core::Value;

// Every case is bound with the same two values, so the expected text shows which question marks
// were taken as placeholders.
TEST(MysqlStatement, PlaceholdersOutsideQuotesAndCommentsTakeLiterals)
{
    struct Case {
        const char* text;
        bool no_backslash_escapes;
        // Null means that binding must fail.
        const char* expected;
    } cases[] = {
        { "SELECT ?, ?", false, "SELECT 1, 'it''s'" },
        { "SELECT '?', \"?\", `?`, ?, ?", false, "SELECT '?', \"?\", `?`, 1, 'it''s'" },
        { "SELECT ? -- ?\n, ? # ?\n", false, "SELECT 1 -- ?\n, 'it''s' # ?\n" },
        { "SELECT /* ? */ ?, ?", false, "SELECT /* ? */ 1, 'it''s'" },
        // A backslash escapes the quote only when the session says so.
        { "SELECT 'a\\' ?', ?, ?", false, "SELECT 'a\\' ?', 1, 'it''s'" },
        { "SELECT 'a\\', ?, ?", true, "SELECT 'a\\', 1, 'it''s'" },
        // "--" needs a blank after it to start a comment: three placeholders, two values.
        { "SELECT ?--?\n, ?", false, nullptr },
    };
    const std::vector<Value> values { Value::integer(1), Value::text("it's") };
    for (const auto& k : cases) {
        auto r = bind_parameters(k.text, values, k.no_backslash_escapes);
        if (!k.expected) {
            EXPECT_FALSE(r) << k.text;
            continue;
        }
        // Has to be an ASSERT, since the next line dereferences the result.
        ASSERT_TRUE(r) << k.text << ": " << r.error().text();
        EXPECT_EQ(*r, k.expected);
    }
    // Surplus values are an error too, not only missing ones.
    EXPECT_FALSE(bind_parameters("SELECT ?", { Value::integer(1), Value::integer(2) }, false));
    // Text with a backslash is written as hex (61 is a, 5c the backslash, 62 is b), which reads
    // the same whether or not the session treats backslashes as escapes.
    EXPECT_EQ(*bind_parameters("SELECT ?", { Value::text(std::string("a\\b", 3)) }, false),
        "SELECT _utf8mb4 X'615c62'");
}

// Keywords match in either case and after leading comments of all three styles.
TEST(MysqlStatement, TransactionControlStatements)
{
    for (const char* yes :
        { "START TRANSACTION", "start transaction read only", "BEGIN", "begin work", "COMMIT",
            "ROLLBACK TO SAVEPOINT s", "SAVEPOINT s", "RELEASE SAVEPOINT s", "XA START 'x'",
            "LOCK TABLES t READ", "UNLOCK TABLES", "SET TRANSACTION READ WRITE",
            "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED", "SET autocommit=0",
            "set @@autocommit = 1", "/* c */ COMMIT", "# c\nROLLBACK", "-- c\nBEGIN" })
        EXPECT_TRUE(is_transaction_control(yes)) << yes;
    // These share a first word with real transaction control or are plain SET statements, so the
    // first word alone cannot decide. BEGIN NOT ATOMIC opens a compound statement, not a
    // transaction.
    for (const char* no : { "SELECT 1", "BEGIN NOT ATOMIC SELECT 1; END", "START SLAVE",
             "SET @a = 1", "SET SESSION sql_mode = ''", "LOCK = 1", "" })
        EXPECT_FALSE(is_transaction_control(no)) << no;
}

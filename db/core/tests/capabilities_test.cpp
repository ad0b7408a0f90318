/*
 * Checks statement splitting, bounded truncation and the text forms of operators and query
 * languages. The splitting cases compare raw ranges first, then run a table through
 * split_statements and statement_count, which have to agree with each other. No database is
 * needed, as the calls take plain text or enum values.
 */
#include "db/core/driver/capabilities.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_core::driver;

TEST(SqlStatementRanges, CutsAtSemicolonsOutsideQuotesAndComments)
{
    using R = std::vector<StatementRange>;
    EXPECT_EQ(sql_statement_ranges(""), (R { { 0, 0 } }));
    // Ranges are half-open and leave out the semicolon at 8; the second begins at 9, on the space.
    EXPECT_EQ(sql_statement_ranges("SELECT 1; SELECT 2"), (R { { 0, 8 }, { 9, 18 } }));
    // Raw ranges keep the empty piece after a final semicolon, whereas the table below expects
    // split_statements to drop blank pieces.
    EXPECT_EQ(sql_statement_ranges("SELECT 1;"), (R { { 0, 8 }, { 9, 9 } }));
    struct Case {
        const char* text;
        std::vector<std::string> statements;
    } cases[] = {
        { "SELECT 'a;b'; SELECT 2", { "SELECT 'a;b'", "SELECT 2" } },
        { "SELECT 'it''s;'; x", { "SELECT 'it''s;'", "x" } },
        { "SELECT 'a\\';b'; x", { "SELECT 'a\\';b'", "x" } },
        { "SELECT \"a;\"\"b\"; x", { "SELECT \"a;\"\"b\"", "x" } },
        { "SELECT `a;``b`; x", { "SELECT `a;``b`", "x" } },
        { "CREATE FUNCTION f() AS $$ a; b $$; x", { "CREATE FUNCTION f() AS $$ a; b $$", "x" } },
        { "DO $tag$ a; $x$ ; b $tag$; x", { "DO $tag$ a; $x$ ; b $tag$", "x" } },
        { "DO $$ never closed; x", { "DO $$ never closed; x" } },
        { "SELECT $1; SELECT $2", { "SELECT $1", "SELECT $2" } },
        { "SELECT $ab; x", { "SELECT $ab", "x" } },
        { "SELECT 1 -- c;\n; x", { "SELECT 1 -- c;", "x" } },
        { "SELECT /* a /* ; */ ; */ 1; x", { "SELECT /* a /* ; */ ; */ 1", "x" } },
        { "SELECT 1 # c; x", { "SELECT 1 # c", "x" } },
        { "SELECT 'unterminated; x", { "SELECT 'unterminated; x" } },
        { " ;  ; \n", {} },
        { "SELECT 'é;'; SELECT ü", { "SELECT 'é;'", "SELECT ü" } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QueryLanguage::split_statements(c.text), c.statements) << c.text;
        EXPECT_EQ(QueryLanguage::statement_count(c.text), c.statements.size()) << c.text;
    }
}

TEST(TruncateStringSafe, CutsAtCharacterBoundaryWithinBudget)
{
    EXPECT_EQ(tarvo_db_core::truncate_string_safe("short", 40), "short");
    // The three dots count towards the budget: 77 + 3 = 80.
    EXPECT_EQ(tarvo_db_core::truncate_string_safe(std::string(100, 'a'), 80),
        std::string(77, 'a') + "...");
    std::string text
        = std::string(76, 'a') + "\xC3\xA9" + std::string(20, 'b'); // é spans bytes 76..77
    // A budget of 80 leaves 77 bytes for text, which would split the two-byte é, so the cut moves
    // back to 76 and the result has 79 bytes.
    auto cut = tarvo_db_core::truncate_string_safe(text, 80);
    EXPECT_EQ(cut, std::string(76, 'a') + "...");
    EXPECT_LE(cut.size(), 80u);
}

TEST(WhereOperatorText, NamesAndSymbols)
{
    EXPECT_STREQ(sql_symbol(WhereOperator::Size), "@>");
    EXPECT_STREQ(sql_symbol(WhereOperator::Contains), "@>");
    EXPECT_STREQ(sql_symbol(WhereOperator::NotIn), "NOT IN");
    EXPECT_STREQ(where_operator_name(WhereOperator::ILike), "ILike");
    // Quotes inside a custom name come out escaped.
    EXPECT_EQ(QueryLanguage::custom("my \"q\"").text(), "Custom(\"my \\\"q\\\"\")");
    EXPECT_EQ((QueryLanguage { QueryLanguageKind::Flux, {} }.text()), "Flux");
}

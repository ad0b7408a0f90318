/*
 * Checks the SQL formatter by comparing whole output strings, then through the language service,
 * which offers the same layout as an edit over a range of the text.
 */
#include "db/core/query/language_service.hpp"
#include "db/core/sql/formatter.hpp"

#include <gtest/gtest.h>

using tarvo_db_core::sql::format_sql;

TEST(SqlFormatter, ClausesItemsAndShortGroups)
{
    EXPECT_EQ(format_sql("select a, b as c from t where x = 1 and y in (1,2,3) order by b desc"),
        "SELECT\n  a,\n  b AS c\nFROM\n  t\nWHERE\n  x = 1\n  AND y IN (1, 2, 3)\nORDER BY\n  b "
        "DESC");
    // Quoted text and comments are kept as written, and keywords inside them stay lower case.
    EXPECT_EQ(format_sql("select 'from x, y' from \"select\" -- where"),
        "SELECT\n  'from x, y'\nFROM\n  \"select\" -- where");
    auto nested = format_sql("select * from (select id, name, other_column, yet_another_column "
                             "from very_long_table where x = 1) s");
    // A short list such as (1, 2, 3) stays on one line, while this long subquery is opened up:
    // SELECT at four spaces, its items at six, the closing parenthesis at two.
    EXPECT_NE(nested.find("(\n    SELECT\n      id,"), std::string::npos) << nested;
    EXPECT_NE(nested.find("\n  ) s"), std::string::npos) << nested;
    EXPECT_EQ(format_sql("SELECT\n  1"), "SELECT\n  1");
}

TEST(SqlFormatter, OfferedAsCodeActionOnlyWhenItChangesTheText)
{
    const auto& sql = tarvo_db_core::query::SqlLanguageService::instance();
    auto actions = sql.code_actions("SELECT 1; delete from t", 12);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].title, "Add WHERE clause (matches no rows)");
    EXPECT_EQ(actions[1].title, "Format statement");
    EXPECT_EQ(actions[1].replacement, "DELETE\nFROM\n  t");
    // The second statement's range starts at 9, just past the semicolon, and ends at 23, the
    // text's length, so the space before "delete" is replaced too.
    EXPECT_EQ(actions[1].start, 9u);
    EXPECT_EQ(actions[1].end, 23u);
    auto none = sql.code_actions("SELECT\n  1\nFROM\n  t\nLIMIT\n  1", 3);
    EXPECT_TRUE(none.empty());
}

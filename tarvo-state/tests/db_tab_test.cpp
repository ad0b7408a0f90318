// The rules of a database tab that need no window, by tables of cases.

#include "db/core/core/error.hpp"
#include "tarvo-db/syntax/syntax.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"

#include <gtest/gtest.h>

using namespace tarvo_state::db_tab;
using tarvo_core::model::DbEngine;
namespace databases = tarvo_state::databases;

TEST(DbTabLabels, CountsDatabaseLabelsAndConnectionLines)
{
    // The cases stand on both sides of the first comma, 999 and 1,000, and the largest value shows
    // that nothing overflows on the way.
    for (auto [n, text] : std::vector<std::pair<std::uint64_t, std::string>> { { 0, "0" },
             { 100, "100" }, { 999, "999" }, { 1000, "1,000" }, { 1234567, "1,234,567" },
             { UINT64_MAX, "18,446,744,073,709,551,615" } })
        EXPECT_EQ(thousands(n), text);

    Database lite;
    lite.engine = DbEngine::Sqlite;
    lite.file = "/data/app.db";
    // A SQLite label is the last part of the file's path, so a path that ends in a slash leaves an
    // empty label.
    EXPECT_EQ(database_label(lite), "app.db");
    lite.file = "/data/";
    EXPECT_EQ(database_label(lite), "");
    Database s3;
    s3.engine = DbEngine::S3;
    // Without a bucket the label falls back to the engine's name.
    EXPECT_EQ(database_label(s3), "Amazon S3");
    s3.bucket = "logs";
    EXPECT_EQ(database_label(s3), "logs");
    // The database node names the database the tab is on: a blank PostgreSQL or Redshift
    // entry opens the server's own, a blank MySQL one none.
    struct Blank {
        DbEngine engine;
        const char* label;
    };
    for (const auto& [engine, label] : { Blank { DbEngine::Postgres, "postgres" },
             Blank { DbEngine::Redshift, "dev" }, Blank { DbEngine::Mysql, "MySQL" } }) {
        Database blank;
        blank.engine = engine;
        // The name is trimmed before it is tested, so a single space counts as blank and " shop "
        // becomes "shop".
        blank.database = " ";
        EXPECT_EQ(database_label(blank), label);
        blank.database = " shop ";
        EXPECT_EQ(database_label(blank), "shop");
    }

    // The line joins the engine's command-line client and the route. DynamoDB stays "direct" even
    // when a tunnel is named, whereas SQLite shows it.
    EXPECT_EQ(connection_line(DbEngine::Postgres, std::nullopt), "psql \u00b7 direct");
    EXPECT_EQ(
        connection_line(DbEngine::Sqlite, std::string("bastion")), "sqlite3 \u00b7 via bastion");
    EXPECT_EQ(
        connection_line(DbEngine::Dynamo, std::string("bastion")), "aws dynamodb \u00b7 direct");
    EXPECT_EQ(tree_root_word(DbEngine::Redis), "keyspaces");
    EXPECT_EQ(tree_root_word(DbEngine::Mysql), "tables");
    // The first console carries no number; numbers appear from the second kind of title on, as in
    // console_3.
    EXPECT_EQ(console_title(1), "console");
    EXPECT_EQ(console_title(3), "console_3");
}

TEST(DbTabLabels, StarterStatementsQuoteNamesThatAreNotPlainIdentifiers)
{
    // The caller supplies the engine's quoting, and the template applies it to names that are not
    // plain identifiers. So orders, id and pk stay bare, while "a b", "x;drop" and "my-table" are
    // quoted.
    auto dq = [](std::string_view n) { return "\"" + std::string(n) + "\""; };
    auto bt = [](std::string_view n) { return "`" + std::string(n) + "`"; };
    EXPECT_EQ(console_template(DbEngine::Postgres, std::string("orders"), std::nullopt, dq),
        "SELECT * FROM orders\nWHERE id > 0\nLIMIT 50;");
    // A missing table becomes table_name and a missing column becomes id, so the statement keeps
    // its full shape.
    EXPECT_EQ(console_template(DbEngine::Postgres, std::nullopt, std::nullopt, dq),
        "SELECT * FROM table_name\nWHERE id > 0\nLIMIT 50;");
    EXPECT_EQ(console_template(DbEngine::Postgres, std::string("a b"), std::string("user id"), dq),
        "SELECT * FROM \"a b\"\nWHERE \"user id\" > 0\nLIMIT 50;");
    EXPECT_EQ(console_template(DbEngine::Mysql, std::string("x;drop"), std::string("id"), bt),
        "SELECT * FROM `x;drop`\nWHERE id > 0\nLIMIT 50;");
    // The Redis starter scans keys and takes nothing from the name it is given.
    EXPECT_EQ(console_template(DbEngine::Redis, std::string("db0"), std::nullopt, dq),
        "SCAN 0 MATCH * COUNT 50");
    EXPECT_EQ(console_template(DbEngine::Mongo, std::string("users"), std::nullopt, dq),
        "db.users.find({}).limit(50)");
    // InfluxDB has no starter, and the result is an empty text rather than an error.
    EXPECT_EQ(console_template(DbEngine::Influx, std::string("cpu"), std::nullopt, dq), "");
    // The row limit follows the dialect: SQL Server takes TOP after SELECT, and the DynamoDB
    // statement below has no limit at all.
    EXPECT_EQ(console_template(DbEngine::Mssql, std::string("orders"), std::string("id"), dq),
        "SELECT TOP 50 * FROM orders\nWHERE id > 0;");
    EXPECT_EQ(console_template(DbEngine::Dynamo, std::string("my-table"), std::string("pk"), dq),
        "SELECT * FROM \"my-table\"\nWHERE pk > 0");
}

TEST(DbTabPages, PageSizePromptAndClamp)
{
    // Commas are dropped, the ends are trimmed and one leading plus is allowed, but a space inside
    // is refused. The value must lie from 1 to 100,000. 4294967297 is 2^32 + 1 and would wrap to a
    // valid 1 in 32 bits, so the range has to be checked before narrowing.
    for (auto [answer, size] :
        std::vector<std::pair<std::string, std::optional<std::uint32_t>>> { { "100,000", 100000u },
            { "2 500", std::nullopt }, { "  2,500  ", 2500u }, { "+25", 25u },
            { "0", std::nullopt }, { "100001", std::nullopt }, { "-5", std::nullopt },
            { "ten", std::nullopt }, { "", std::nullopt }, { "99999999999", std::nullopt },
            { "0000025", 25u }, { "+-5", std::nullopt }, { "4294967297", std::nullopt } })
        EXPECT_EQ(parse_page_size(answer), size) << answer;
    // Unlike the prompt, which refuses a number out of range, the clamp moves it to the nearest
    // bound, 1 or 100,000.
    EXPECT_EQ(clamp_page_size(0), 1u);
    EXPECT_EQ(clamp_page_size(250000), 100000u);
    EXPECT_EQ(clamp_page_size(50), 50u);
}

TEST(DbTabRuns, LabelsSummariesAndStatusTexts)
{
    std::vector<std::string> known = { "users", "orders" };
    // A known table is found without regard to case, and the label takes the known spelling.
    EXPECT_EQ(run_label("select * from Orders", known, 0), "orders");
    EXPECT_EQ(run_label("VACUUM analyze", known, 0), "vacuum");
    // A blank statement is labelled by its place; the index counts from zero, so 2 gives
    // "statement 3".
    EXPECT_EQ(run_label("   ", known, 2), "statement 3");
    // For a MongoDB call the label is the text up to the bracket, even though orders is a known
    // name.
    EXPECT_EQ(run_label("db.orders.insertOne({ a: 1 })", known, 0), "db.orders.insertOne");
    // The first word ends at the bracket as well as at a space.
    EXPECT_EQ(run_label("SELECT(1)", known, 0), "select");
    // A statement the user cancelled failed: its own words alone, or a stop after others.
    auto cancelled = summarise({ { "ERROR: canceling statement", 0, false } });
    EXPECT_EQ(cancelled.text, "ERROR: canceling statement");
    EXPECT_TRUE(cancelled.failed);
    EXPECT_EQ(
        summarise({ { "1 row retrieved in 3 ms", 3, true } }).text, "1 row retrieved in 3 ms");
    auto two = summarise({ { "a", 4, true }, { "ERROR: x", 0, false } });
    EXPECT_EQ(two.text, "2 statements \u00b7 4 ms \u00b7 stopped at a failure");
    EXPECT_TRUE(two.failed);
    EXPECT_FALSE(two.unknown);
    // A statement whose connection ended before the server answered did not fail: its outcome
    // is unknown, alone or after others.
    const std::string unknown(tarvo_db_core::core::unanswered_text);
    // The third value is false here too, so the fourth must be looked at before the entry is taken
    // for a failure. The server's own words after the fixed text are dropped.
    auto lost = summarise({ { unknown + ". server closed the connection", 5012, false, true } });
    EXPECT_EQ(lost.text, unknown);
    EXPECT_FALSE(lost.failed);
    EXPECT_TRUE(lost.unknown);
    auto after = summarise({ { "a", 4, true }, { unknown, 5012, false, true } });
    // The times add up over the statements, 4 + 5012 = 5016, including the one that got no answer.
    EXPECT_EQ(after.text, "2 statements \u00b7 5016 ms \u00b7 " + unknown);
    EXPECT_FALSE(after.failed);
    EXPECT_TRUE(after.unknown);
    // One is done and one still waits, so the running one is number 2 of 3.
    EXPECT_EQ(running_text(1, 1), "Running 2 of 3\u2026");
    // The hint and the button change their words from two picked statements on; one picked
    // statement reads like none.
    EXPECT_EQ(console_hint(2), "2 statements picked \u00b7 Ctrl+\u21b5 runs them in order");
    EXPECT_EQ(console_hint(1), "Run a statement with Ctrl+\u21b5");
    EXPECT_EQ(run_button_label(false, 3), "Run 3");
    EXPECT_EQ(run_button_label(false, 1), "Run");
    EXPECT_EQ(run_button_label(true, 3), "Running\u2026");
    EXPECT_EQ(pending_text(1), "1 pending change");
    EXPECT_EQ(pending_text(3), "3 pending changes");
    EXPECT_EQ(result_status(12345, 7), "12,345 rows \u00b7 7 ms");
    EXPECT_EQ(failed_statement("select 1;\n  bad;", 12, 16),
        (std::pair<std::string, std::uint64_t> { "bad;", 2 }));
    EXPECT_EQ(failed_statement("x", 5, 9), (std::pair<std::string, std::uint64_t> { "", 1 }));
}

TEST(DbTabRuns, StatementsThatChangeTheSchema)
{
    // The first word after leading blanks and comments decides, and it must match whole: createx
    // is no CREATE, and a DROP inside a comment does not count.
    const std::pair<const char*, bool> cases[] = {
        { "CREATE TABLE t (id int)", true },
        { "  drop table t;", true },
        { "-- the new column\nAlter table t add c int", true },
        { "/* rename */ RENAME TABLE a TO b", true },
        { "select * from created", false },
        { "insert into t values (1)", false },
        { "createx", false },
        { "-- drop table t", false },
        { "", false },
    };
    for (const auto& [statement, changes] : cases)
        EXPECT_EQ(changes_schema(statement), changes) << statement;

    // What reads the tree again after a console run: a schema change where the tree lists
    // tables or measurements, any write where it counts keys or documents, nothing on a log
    // service the console only reads.
    const std::tuple<DbEngine, const char*, bool> tree_cases[] = {
        { DbEngine::Postgres, "create table t (id int)", true },
        { DbEngine::Postgres, "insert into t values (1)", false },
        { DbEngine::Clickhouse, "DROP TABLE t", true },
        { DbEngine::Redis, "SET a 1", true },
        { DbEngine::Redis, "hset h f v", true },
        { DbEngine::Redis, "  DEL a", true },
        { DbEngine::Redis, "GET a", false },
        { DbEngine::Redis, "SCAN 0 MATCH * COUNT 50", false },
        { DbEngine::Mongo, "db.users.insertOne({a: 1})", true },
        { DbEngine::Mongo, "db.users.find({})", false },
        { DbEngine::Influx, "DROP MEASUREMENT cpu", true },
        { DbEngine::Influx, "SELECT * FROM cpu", false },
        { DbEngine::Cloudwatch, "fields @message | limit 5", false },
    };
    // The lower-case hset and the indented DEL show that a Redis command is also recognised in any
    // case and after blanks.
    for (const auto& [engine, statement, rereads] : tree_cases)
        EXPECT_EQ(changes_tree(engine, statement), rereads) << statement;
    EXPECT_EQ(result_status(1, 3), "1 row \u00b7 3 ms");
    EXPECT_EQ(result_status(0, 3), "0 rows \u00b7 3 ms");
}

// The filter's placeholder speaks of what the engine's browse reads.
TEST(DbTabBrowse, FieldsFollowTheEngine)
{
    using tarvo_core::model::DbEngine;
    // The column passed in is worked into the SQL placeholder, while the Redis one shows a key
    // pattern.
    EXPECT_EQ(browse_fields(DbEngine::Sqlite, "code").filter_placeholder,
        "code > 100 and status = 'paid', press \u21b5");
    EXPECT_TRUE(browse_fields(DbEngine::Redis, "key").filter_placeholder.starts_with("user:*"));
}

TEST(DbTabRuns, StatementBoxes)
{
    std::string t = "a\nb\nSELECT 1234567\nFROM x;\n";
    auto start = t.find("SELECT");
    EXPECT_EQ(statement_box(t, start, t.size() - 1), (StatementBox { 2, 3, 14, 0 }));
    // Even an empty text gets a box one column wide, so there is something to draw.
    EXPECT_EQ(statement_box("", 0, 0), (StatementBox { 0, 0, 1, 0 }));
    std::string accent = "select 'é';";
    // Columns count characters: é takes two bytes but one column, so 12 bytes make 11.
    EXPECT_EQ(statement_box(accent, 0, accent.size()).columns, 11u);
}

// Two statements on one line get a box each, from their first character to their last; the
// boxes of a line's statements do not overlap.
TEST(DbTabRuns, StatementBoxesShareALine)
{
    struct Case {
        std::string text;
        std::string statement;
        StatementBox box;
    };
    // In the third case the left column is 12 although the byte offset within the line is 13,
    // because of é, and the two trailing spaces are left out of the width of 9.
    const Case cases[] = {
        { "select 1; select 22;", "select 1;", { 0, 0, 9, 0 } },
        { "select 1; select 22;", "select 22;", { 0, 0, 10, 10 } },
        { "x;\nselect 'é'; select 2;  ", "select 2;  ", { 1, 1, 9, 12 } },
        { "a;\n  b;\n", "b;", { 1, 1, 2, 2 } },
    };
    for (const auto& c : cases) {
        // This finds the first occurrence, so each case's statement must occur just once in its
        // text.
        const auto start = c.text.find(c.statement);
        EXPECT_EQ(statement_box(c.text, start, start + c.statement.size()), c.box) << c.statement;
    }
}

TEST(DbTabSyntax, BackslashIsPlainInStandardStringsOnly)
{
    using tarvo_db::syntax::statements;
    // The SQL text is 'C:\' followed by an insert. With a plain backslash the quote closes the
    // string and two statements remain; as an escape it keeps the string open, so the semicolon no
    // longer splits.
    std::string t = "select 'C:\\'; insert into t values (1);";
    EXPECT_EQ(statements(t, false).size(), 2u);
    EXPECT_EQ(statements(t, true).size(), 1u);
    // An E string takes backslash escapes even where plain strings do not.
    EXPECT_EQ(statements("select E'a\\'b'; select 2;", false).size(), 2u);
}

TEST(DbTabCompletion, ListsForObjectsAndColumns)
{
    std::vector<std::string> names = { "users", "orders", "user_roles", "Bus" };
    auto labels = [](const std::vector<AcItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items)
            out.push_back(i.label);
        return out;
    };
    // The typed text may stand anywhere in the name, in any case, which is how Bus matches "us".
    EXPECT_EQ(labels(table_items(names, "us")),
        (std::vector<std::string> { "users", "user_roles", "Bus" }));
    std::vector<ColumnFacts> users
        = { { "id", "int4" }, { "name", "text" }, { "user_id", "int8" } };
    std::vector<std::string> missing;
    // The lookup returns null for a table whose columns are not known. Such a table gives no items
    // but is reported in missing.
    auto cols = column_items(
        { "users", "orders" }, "id",
        [&](const std::string& n) { return n == "users" ? &users : nullptr; }, missing);
    EXPECT_EQ(labels(cols), (std::vector<std::string> { "id", "user_id" }));
    EXPECT_EQ(cols[0].detail, (std::pair<std::string, std::string> { "users", "int4" }));
    EXPECT_EQ(missing, (std::vector<std::string> { "orders" }));

    std::string text = "select *\nfrom us";
    auto list = completion_list(7, AcTarget::Console, text, 14, 16, "us", table_items(names, "us"));
    ASSERT_TRUE(list);
    // The word starts at offset 14 and the second line at 9, so the list opens at column 5, and
    // the caret at offset 16 stands at 7.
    EXPECT_EQ(list->line, 1u);
    EXPECT_EQ(list->column, 5u);
    EXPECT_EQ(list->inner, 7u);
    // The single item equals the typed word apart from case, so nothing is left to complete and no
    // list opens.
    EXPECT_EQ(completion_list(7, AcTarget::Console, "from users", 5, 10, "users",
                  table_items({ "USERS" }, "users")),
        std::nullopt);
    auto more = list;
    more->prefix = "use";
    // Two equal lists still report a cursor change; "nothing" is the answer when there is no list
    // on either side.
    EXPECT_EQ(compare_lists(list, list), ListChange::CursorOnly);
    EXPECT_EQ(compare_lists(list, more), ListChange::PrefixAndCursor);
    EXPECT_EQ(compare_lists(list, std::nullopt), ListChange::Replaced);
    EXPECT_EQ(compare_lists(std::nullopt, std::nullopt), ListChange::Nothing);
    EXPECT_EQ(matched_prefix("USers", "us"), 2u);
    // A match in the middle of a name has no leading part to mark, so the length is 0.
    EXPECT_EQ(matched_prefix("roles_users", "us"), 0u);
}

TEST(DbTabPanes, DividerSizesClampAndMoveByHalfAPixel)
{
    EXPECT_FLOAT_EQ(sidebar_width_at(100), 180);
    // The divider sits 2.5 left of the pointer, and the result is held between 180 and 520.
    EXPECT_FLOAT_EQ(sidebar_width_at(300), 297.5);
    EXPECT_FLOAT_EQ(sidebar_width_at(5000), 520);
    // The right panel grows as the pointer moves left, so its width is measured from the window's
    // right edge.
    EXPECT_FLOAT_EQ(panel_width_at(1600, 1500), 240);
    EXPECT_FLOAT_EQ(panel_width_at(1600, 600), 560);
    EXPECT_FLOAT_EQ(editor_height_at(-50, 600), 80);
    EXPECT_FLOAT_EQ(editor_height_at(5000, 600), 400);
    // In a low window the upper bound would fall below the minimum, and the minimum of 80 wins.
    EXPECT_FLOAT_EQ(editor_height_at(5000, 100), 80);
    // The pointer may be fractional on a scaled display, and the position must not be rounded
    // before the 82.5 is taken off.
    EXPECT_FLOAT_EQ(editor_height_at(380 / 1.5F, 1000), 380 / 1.5F - 82.5F);
    // A move below half a pixel is ignored; exactly half counts.
    EXPECT_FALSE(size_changes(272, 272.3F));
    EXPECT_TRUE(size_changes(272, 272.5F));
}

TEST(DbTabTree, ExpandFoldAndMenuSelection)
{
    std::set<std::string> expanded;
    // Opening a table opens its three folders with it, and the return value says whether the node
    // is now open.
    EXPECT_TRUE(toggle_expanded(expanded, "users"));
    EXPECT_EQ(expanded,
        (std::set<std::string> { "users", "users/columns", "users/indexes", "users/keys" }));
    EXPECT_FALSE(toggle_expanded(expanded, "users/columns"));
    EXPECT_FALSE(expanded.contains("users/columns"));
    // Folding the table also removes the folders still open below it, so no stale paths stay in
    // the set.
    EXPECT_FALSE(toggle_expanded(expanded, "users"));
    EXPECT_TRUE(expanded.empty());

    std::set<std::string> selection = { "c", "a", "b" };
    // Starts as true so that the check below proves the call writes false.
    bool replaced = true;
    EXPECT_EQ(menu_tables(selection, "b", replaced), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_FALSE(replaced);
    // A click outside the selection replaces it, so the menu acts on the clicked table alone.
    EXPECT_EQ(menu_tables(selection, "z", replaced), (std::vector<std::string> { "z" }));
    EXPECT_TRUE(replaced);
    EXPECT_EQ(selection, (std::set<std::string> { "z" }));
}

TEST(DbTabTree, StructureAndHistoryKeys)
{
    ListCursor cursor;
    std::optional<std::size_t> sort;
    // With no cursor yet, up starts at the last row and down at the first.
    EXPECT_EQ(structure_key(cursor, "", 4, "up", sort), KeyAnswer::Taken);
    EXPECT_EQ(cursor->second, 3u);
    cursor.reset();
    EXPECT_EQ(structure_key(cursor, "", 4, "down", sort), KeyAnswer::Taken);
    EXPECT_EQ(cursor->second, 0u);
    // At the last row down stays put and does not wrap round.
    cursor = std::pair { std::string(""), 3u };
    structure_key(cursor, "", 4, "down", sort);
    EXPECT_EQ(cursor->second, 3u);
    cursor.reset();
    // Enter without a cursor acts on the first row.
    EXPECT_EQ(structure_key(cursor, "", 4, "enter", sort), KeyAnswer::Taken);
    EXPECT_EQ(sort, 0u);
    // The cursor remembers the text it was made for. When that text differs the old position is
    // dropped, so down starts again at row 0 and does not go on to row 3.
    cursor = std::pair { std::string("old"), 2u };
    structure_key(cursor, "new", 4, "down", sort);
    EXPECT_EQ(cursor->second, 0u);
    // An empty list still takes the arrow keys but lets enter pass, as there is no row to act on.
    EXPECT_EQ(structure_key(cursor, "x", 0, "up", sort), KeyAnswer::Taken);
    EXPECT_EQ(structure_key(cursor, "x", 0, "enter", sort), KeyAnswer::Pass);

    ListCursor h;
    std::optional<std::size_t> run;
    EXPECT_EQ(history_key(h, "", 3, "enter", run), KeyAnswer::Taken);
    EXPECT_EQ(run, 0u);
    EXPECT_EQ(history_key(h, "", 3, "up", run), KeyAnswer::Taken);
    EXPECT_EQ(h->second, 2u);
    // Escape clears the cursor, and keys the list has no use for are passed on.
    EXPECT_EQ(history_key(h, "", 3, "escape", run), KeyAnswer::Taken);
    EXPECT_FALSE(h);
    EXPECT_EQ(history_key(h, "", 3, "left", run), KeyAnswer::Pass);
}

TEST(DbTabLook, PalettesFollowTheGridTheme)
{
    EXPECT_EQ(highlight_colour(0, databases::GridTheme::Marro), "#e0a05c");
    EXPECT_EQ(highlight_colour(0, databases::GridTheme::Paper), "#b35c00");
    EXPECT_EQ(editor_palette(databases::GridTheme::Paper).background, "#fbfaf7");
    EXPECT_EQ(detail_palette(databases::GridTheme::Paper).code, "#f0eee8");
    EXPECT_EQ(environment_badge(tarvo_core::model::ConnColor::Production)->colour, "#e0564f");
    // None gives no badge at all, so a caller has to test the result before reading its colour.
    EXPECT_FALSE(environment_badge(tarvo_core::model::ConnColor::None));
}

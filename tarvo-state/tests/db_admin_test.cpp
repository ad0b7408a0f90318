/*
 * Checks the database admin functions that turn engines, targets and files into SQL, command
 * lines, previews and messages, by comparing their results with exact expected text. Most tests
 * are tables of cases walked by one loop, so a new case is usually one more row, and the streamed
 * text after a check tells which row failed. Nothing here talks to a database server or starts a
 * dump program: commands are built and inspected, not run. The import and default path tests do
 * touch the disk, in temporary folders, and the order of their steps matters because some files or
 * folders must exist before a later check.
 */
#include "testing/temp_dir.hpp"

#include "tarvo-state/db_tab/db_admin.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <utility>

using namespace tarvo_state::db_admin;
using tarvo_db_core::sql::ddl::SqlFlavor;

TEST(AdminText, QuotingPerEngine)
{
    // Inside brackets just the closing one is doubled; an opening bracket needs no escape, so
    // a]b[c becomes [a]]b[c].
    EXPECT_EQ(quote_ident(DbEngine::Mssql, "a]b[c"), "[a]]b[c]");
    EXPECT_EQ(quote_ident(DbEngine::Clickhouse, "a`b"), "`a``b`");
    EXPECT_EQ(quote_ident(DbEngine::Redis, "a\"b"), "\"a\"\"b\"");
    // MySQL text goes out as hex bytes, 61 5c 27 62 for a, backslash, quote and b. The literal
    // then reads the same whether or not the server's SQL mode treats a backslash as an escape.
    EXPECT_EQ(quote_text(DbEngine::Mysql, "a\\'b"), "_utf8mb4 X'615c2762'");
    EXPECT_EQ(quote_text(DbEngine::Redshift, "a\\b"), "'a\\\\b'");
    // Postgres needs the E prefix for a doubled backslash to mean one backslash; the quote is
    // doubled as in standard SQL.
    EXPECT_EQ(quote_text(DbEngine::Postgres, "a\\'b"), "E'a\\\\''b'");
}

TEST(AdminText, ToolLinesDropsAndTemplates)
{
    ToolCommand cmd { "pg_dump", { "--file=/tmp/my dump.sql", "-h", "a\"b", "" },
        { { "PGPASSWORD", "secret" } } };
    EXPECT_EQ(cmd.line(), "pg_dump \"--file=/tmp/my dump.sql\" -h a\"b ");
    // The environment is no part of the printed line, so a value held there does not show up
    // wherever the line is displayed.
    EXPECT_EQ(cmd.line().find("secret"), std::string::npos);
    std::vector<DropTarget> targets
        = { { DropTarget::Table { "s", "t" } }, { DropTarget::Database { "d" } } };
    // SQLite gets one statement for two targets: the schema is left off the table and the database
    // target yields nothing, since a SQLite database is a file. Callers cannot assume one
    // statement per target.
    EXPECT_EQ(drop_statements(SqlFlavor::Sqlite, targets, true),
        std::vector<std::string> { "drop table if exists \"t\";" });
    EXPECT_EQ(drop_statements(SqlFlavor::Mysql, targets, false),
        (std::vector<std::string> { "drop table `s`.`t`;", "drop database `d`;" }));
    EXPECT_TRUE(drop_statements(SqlFlavor::Postgres, {}, true).empty());
    // Empty names fall back to placeholders such as table_name, so a template still reads as a
    // full statement.
    EXPECT_EQ(console_template(ConsoleTemplateKind::Trigger, DbEngine::Sqlite, "", ""),
        "CREATE TRIGGER table_name_before_insert\nBEFORE INSERT ON table_name\nBEGIN\n    SELECT "
        "1;\nEND;");
    // std::nullopt means the engine has no template of that kind, which differs by kind: Redshift
    // has one for a user but none for a role.
    EXPECT_EQ(
        console_template(ConsoleTemplateKind::Role, DbEngine::Redshift, "d", "t"), std::nullopt);
    EXPECT_TRUE(
        console_template(ConsoleTemplateKind::User, DbEngine::Redshift, "d", "t").has_value());
    // Every new user's password is a placeholder the user is to replace before running it.
    const std::pair<DbEngine, const char*> users[] = {
        { DbEngine::Postgres,
            "CREATE USER user_name WITH PASSWORD 'password';\nGRANT CONNECT ON DATABASE shop TO "
            "user_name;" },
        { DbEngine::Mysql,
            "CREATE USER 'user_name'@'%' IDENTIFIED BY 'password';\nGRANT SELECT ON shop.* TO "
            "'user_name'@'%';" },
        { DbEngine::Mssql,
            "CREATE LOGIN user_name WITH PASSWORD = 'password';\nCREATE USER user_name FOR LOGIN "
            "user_name;" },
        { DbEngine::Clickhouse, "CREATE USER user_name IDENTIFIED BY 'password';" },
    };
    for (const auto& [engine, text] : users)
        EXPECT_EQ(console_template(ConsoleTemplateKind::User, engine, "shop", ""), text);
    EXPECT_EQ(console_template(ConsoleTemplateKind::View, DbEngine::Redis, "", ""), std::nullopt);
    // A name that is not a plain identifier is quoted whole, so its semicolon stays part of the
    // name and does not end the statement.
    EXPECT_EQ(
        console_template(ConsoleTemplateKind::View, DbEngine::Postgres, "", "t; DROP TABLE x"),
        "CREATE VIEW view_name AS\nSELECT *\nFROM \"t; DROP TABLE x\";");
}

TEST(AdminText, CsvReaderAndInserts)
{
    using R = std::vector<CsvRow>;
    using C = CsvRow;
    std::string none;
    struct Case {
        std::string text;
        // An unquoted empty field is std::nullopt and a quoted one is an empty string: a,,b and
        // a,"",b give different rows. csv_inserts relies on this to tell NULL from empty text. An
        // empty line is likewise a row with one missing field.
        R rows;
    } cases[] = {
        { "a,\"b,c\"", { C { "a", "b,c" } } },
        { "\"x\"\"y\"", { C { "x\"y" } } },
        { "a,,b", { C { "a", std::nullopt, "b" } } },
        { "a,\"\",b", { C { "a", "", "b" } } },
        { "a\r\nb\n", { C { "a" }, C { "b" } } },
        { "a\n\nb", { C { "a" }, C { std::nullopt }, C { "b" } } },
        { "", {} },
        // One final line break ends the last row; each empty line before it is a row.
        { "a\n", { C { "a" } } },
        { "a\n\n\r\n", { C { "a" }, C { std::nullopt }, C { std::nullopt } } },
        { "\"two\nlines\",x\r\ny\n", { C { "two\nlines", "x" }, C { "y" } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_csv(c.text), c.rows) << c.text;
    // Each row knows the line it begins on, a field's line breaks counted.
    EXPECT_EQ(read_csv("h\n\"a\nb\"\nc\n").lines, (std::vector<std::size_t> { 1, 2, 4 }));
    // A text that is not well formed is refused, naming the line and what is wrong.
    struct Bad {
        // The text with a NUL byte is built with its length, 15, because a plain C string would
        // end at that byte and the case would test a shorter, valid text.
        std::string text;
        std::string problem;
    } bad[] = {
        { "id,v\n1,\"never closed\n", "Line 2 opens a quoted field that is never closed" },
        { "id,v\n1,a\n2,\"x\ny\n3,z\n", "Line 3 opens a quoted field that is never closed" },
        { "id,v\n1,b\r2,c\n", "Line 2 holds a carriage return that does not end its row" },
        { std::string("id,v\n1,a\n2,b\0c\n", 15), "Line 3 holds a NUL byte" },
        { "id,v\n1,x\"q\"y\n", "Line 2 has a quote inside a field that does not begin with one" },
        { "id,v\n1,\"q\"y\n", "Line 2 has text after the closing quote of a field" },
    };
    for (const auto& b : bad)
        EXPECT_EQ(read_csv(b.text).problem, b.problem) << b.text;
    // Cells are written as text literals, number or not, so 31 becomes '31' and the server
    // converts it to the column's type. A missing cell becomes NULL without quotes.
    auto one = csv_inserts(DbEngine::Postgres, "people", { "name", "age" },
        { C { "Ann", "31" }, C { "O'Neil", std::nullopt } });
    EXPECT_EQ(one,
        std::vector<std::string> { "INSERT INTO people (\"name\", \"age\")\nVALUES\n    ('Ann', "
                                   "'31'),\n    ('O''Neil', NULL);" });
    // Parentheses matter here: they ask for 250 copies of a one-field row. The rows are also one
    // field short of the two columns used below.
    R many(250, C { "v" });
    auto batches = csv_inserts(DbEngine::Mysql, "t", { "a", "b" }, many);
    ASSERT_EQ(batches.size(), 3u);
    // A batch of n rows has n + 1 line breaks: one after the column list, one after VALUES and n -
    // 1 between rows. So 51 breaks mean 50 rows in the last batch, which leaves 200 for the first
    // two.
    EXPECT_EQ(std::count(batches[2].begin(), batches[2].end(), '\n'), 51);
    // A row shorter than the column list is filled up with NULL, so the number of values matches
    // the number of columns.
    EXPECT_NE(batches[0].find("('v', NULL)"), std::string::npos);
    // Without columns there is no valid INSERT to write, so the result is empty even though there
    // are rows.
    EXPECT_TRUE(csv_inserts(DbEngine::Mysql, "t", {}, many).empty());
}

namespace {

// Takes the name first so that the schema can be left out; DropTarget::Table itself has the schema
// first.
DropTarget table(std::string name, std::optional<std::string> schema = std::nullopt)
{
    return { DropTarget::Table { std::move(schema), std::move(name) } };
}
DropTarget view(std::string name)
{
    return { DropTarget::View { std::nullopt, std::move(name) } };
}
DropTarget database(std::string name)
{
    return { DropTarget::Database { std::move(name) } };
}

// Reduces menu items to their labels, in order, so that a whole menu can be compared with a plain
// list of strings.
std::vector<std::string> labels(const std::vector<NewItem>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.label);
    return out;
}

} // namespace

TEST(AdminDrop, SummariesOfTargetLists)
{
    // Objects are counted by kind, with a plural from two on. A database is named when it stands
    // alone, but beside a table it is left out of the count: shop with t gives "1 table".
    const std::vector<std::pair<std::vector<DropTarget>, std::string>> cases {
        { {}, "" },
        { { table("a") }, "1 table" },
        { { table("a"), view("v"), table("b") }, "2 tables and 1 view" },
        { { view("a"), view("b"), view("c") }, "3 views" },
        { { database("shop") }, "database shop" },
        { { database("shop"), table("t") }, "1 table" },
    };
    for (const auto& [targets, text] : cases)
        EXPECT_EQ(count_targets(targets), text);
}

TEST(AdminDrop, OutcomesKeepTargetOrderAndNameTheRefused)
{
    // The names hold a space, a dot and a quote to show that messages use the bare name: table "a
    // b" in schema "s.p" is reported as a b, with neither schema nor quoting.
    const std::vector<DropTarget> three { table("a b", "s.p"), table("we\"ird"), view("v") };
    struct Case {
        // Each failure pairs an index into the target list with the server's message. Targets
        // whose index is absent count as dropped.
        std::vector<std::pair<std::size_t, std::string>> failures;
        std::vector<std::string> lines, dropped;
        // The toast counts by kind what was dropped and then adds the number that was not. With
        // three targets and index 2 refused it reads "Dropped 2 tables; 1 not dropped"; when
        // nothing is left to count it says so instead.
        std::string toast;
        bool warning;
    };
    const std::vector<Case> cases {
        { {}, {}, { "a b", "we\"ird", "v" }, "Dropped 2 tables and 1 view", false },
        { { { 2, "ERROR: depends\nline two" } }, { "v: ERROR: depends\nline two" },
            { "a b", "we\"ird" }, "Dropped 2 tables; 1 not dropped", true },
        { { { 0, "no" } }, { "a b: no" }, { "we\"ird", "v" },
            "Dropped 1 table and 1 view; 1 not dropped", true },
        { { { 0, "x" }, { 1, "y" }, { 2, "z" } }, { "a b: x", "we\"ird: y", "v: z" }, {},
            "Nothing was dropped", true },
    };
    for (const auto& c : cases) {
        const auto out = drop_outcome(three, c.failures);
        // One failure gives one entry even if the server's message has several lines, so entries
        // here are not display lines.
        EXPECT_EQ(out.lines, c.lines);
        std::vector<std::string> dropped;
        for (const auto& d : out.dropped_objects)
            dropped.push_back(target_name(d));
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(out.toast, c.toast);
        EXPECT_EQ(out.warning, c.warning);
        // The refused targets run parallel to the lines, one for each failure.
        EXPECT_EQ(out.refused.size(), c.lines.size());
    }
    const auto db = drop_outcome({ database("shop") }, {});
    EXPECT_EQ(db.toast, "Dropped database shop");
    // A dropped database is announced in the toast but is not listed among the dropped objects, so
    // code that reads this list must handle a database separately.
    EXPECT_TRUE(db.dropped_objects.empty());

    // A key belongs to an object if it equals the name or continues it with a slash. Comparing the
    // prefix alone would also match orders_archive when orders is dropped.
    EXPECT_TRUE(key_of_object("orders", "orders"));
    EXPECT_TRUE(key_of_object("orders/id", "orders"));
    EXPECT_FALSE(key_of_object("orders_archive", "orders"));
    EXPECT_FALSE(key_of_object("orders_archive/id", "orders"));
    EXPECT_FALSE(key_of_object("order", "orders"));
}

TEST(AdminDrop, StatementsQuoteHostileNamesPerDialect)
{
    // The schema "s.p" must come out as one quoted name; quoting the joined text, or leaving the
    // dot bare, would address something else.
    const std::vector<DropTarget> targets { table("x`y", "s.p"), view("we\"ird"), table("s;--") };
    EXPECT_EQ(drop_statements(SqlFlavor::Mysql, targets, false),
        (std::vector<std::string> {
            "drop table `s.p`.`x``y`;", "drop view `we\"ird`;", "drop table `s;--`;" }));
    // Only the dialect's own quote character is doubled: the backtick in x`y stays single within
    // double quotes, while the quote in we"ird is doubled.
    EXPECT_EQ(drop_statements(SqlFlavor::Postgres, targets, true),
        (std::vector<std::string> { "drop table if exists \"s.p\".\"x`y\";",
            "drop view if exists \"we\"\"ird\";", "drop table if exists \"s;--\";" }));
    EXPECT_EQ(drop_statements(SqlFlavor::Sqlite, { table("t", "main") }, false),
        std::vector<std::string> { "drop table \"t\";" });
    // An empty schema counts as no schema; otherwise the statement would begin with an empty
    // quoted name.
    EXPECT_EQ(drop_statements(SqlFlavor::Postgres, { table("t", "") }, false),
        std::vector<std::string> { "drop table \"t\";" });
    EXPECT_EQ(drop_flavor(DbEngine::Mariadb), SqlFlavor::Mysql);
    EXPECT_EQ(drop_flavor(DbEngine::Turso), SqlFlavor::Sqlite);
    // std::nullopt means there is no SQL flavor for dropping on this engine, so callers have to
    // check before they ask for statements.
    EXPECT_EQ(drop_flavor(DbEngine::Mssql), std::nullopt);
    EXPECT_EQ(drop_flavor(DbEngine::Clickhouse), std::nullopt);
}

TEST(AdminNew, ItemsByPlaceEngineAndReadOnly)
{
    using P = NewPlace;
    struct Case {
        P place;
        DbEngine engine;
        bool read_only;
        std::vector<std::string> items;
    };
    // Read-only takes away the entries that would change the table, Table on a database and
    // Column, Index and Unique key on a column. Entries that open a template stay, as they just
    // produce text. An empty list means that the place offers nothing on that engine.
    const std::vector<Case> cases {
        { P::Database, DbEngine::Postgres, false,
            { "Query console", "Table", "View", "User", "Role" } },
        { P::TablesFolder, DbEngine::Postgres, false,
            { "Query console", "Table", "View", "User", "Role" } },
        { P::ViewsFolder, DbEngine::Postgres, false, { "Query console", "View" } },
        { P::OtherFolder, DbEngine::Mysql, false, { "User", "Role" } },
        { P::User, DbEngine::Redshift, false, { "User" } },
        { P::Objects, DbEngine::Postgres, false, {} },
        { P::Database, DbEngine::Mysql, true, { "Query console", "View", "User", "Role" } },
        { P::Column, DbEngine::Mysql, true, { "Trigger" } },
        { P::Column, DbEngine::Sqlite, false, { "Column", "Index", "Unique key", "Trigger" } },
        { P::Column, DbEngine::Mssql, false, {} },
        { P::Database, DbEngine::Mongo, false, { "Query console" } },
        { P::Database, DbEngine::Redshift, false, { "Query console", "Table", "View", "User" } },
    };
    // Labels are compared in order as well as by content, since tests below pick items by
    // position. The enums are cast because scoped enums cannot be streamed.
    for (const auto& c : cases)
        EXPECT_EQ(labels(new_items(c.place, c.engine, c.read_only, "t", "shop", "t")), c.items)
            << static_cast<int>(c.place) << " " << static_cast<int>(c.engine);
}

TEST(AdminNew, TemplatesFillTheirNamesQuotedForTheEngine)
{
    // std::get throws if the item's action is not a template, so picking the wrong position fails
    // the test and does not compare unrelated text.
    auto text
        = [](const NewItem& item) { return std::get<NewAction::Template>(item.action.value).text; };
    // Positions follow the Postgres database menu: 0 Query console, 1 Table, 2 View, 3 User, 4
    // Role. The checks below need new indexes if an entry is put in between.
    const auto pg = new_items(NewPlace::Database, DbEngine::Postgres, false, "", "shop", "");
    EXPECT_EQ(text(pg[3]),
        "CREATE USER user_name WITH PASSWORD 'password';\nGRANT CONNECT ON DATABASE shop TO "
        "user_name;");
    EXPECT_EQ(text(pg[2]), "CREATE VIEW view_name AS\nSELECT *\nFROM table_name;");
    // The table is given and the database is empty, so the view selects from the quoted name while
    // the role's grant falls back to database_name.
    const auto my = new_items(NewPlace::Database, DbEngine::Mariadb, false, "a b", "", "");
    EXPECT_EQ(text(my[2]), "CREATE VIEW view_name AS\nSELECT *\nFROM `a b`;");
    EXPECT_EQ(
        text(my[4]), "CREATE ROLE 'role_name';\nGRANT SELECT ON database_name.* TO 'role_name';");
    // For a column the last argument names the table it belongs to; the table argument used by the
    // view template above is empty here.
    const auto column = new_items(NewPlace::Column, DbEngine::Sqlite, false, "", "", "we\"ird");
    using Follow = tarvo_state::db_modify::ModifyFollowUp;
    // The steps are in menu order. Index and Unique key share one follow-up type, and the flag set
    // to true makes the index unique.
    const std::vector<Follow> steps { { Follow::AddColumn {} }, { Follow::AddIndex { false } },
        { Follow::AddIndex { true } } };
    // Covers the first three entries; the fourth, Trigger, holds a template and would make this
    // std::get throw.
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(std::get<NewAction::ModifyTable>(column[i].action.value).follow_up, steps[i])
            << column[i].label;
    // The action carries the raw name, unlike template text, so whatever builds the SQL from it
    // has to do the quoting.
    EXPECT_EQ(std::get<NewAction::ModifyTable>(column[0].action.value).table, "we\"ird");
    EXPECT_EQ(text(column[3]).substr(0, text(column[3]).find('\n')),
        "CREATE TRIGGER \"we\"\"ird\"_before_insert");

    // Names are quoted only where they need it: x`y is, users below is not. The CloudWatch query
    // further down also ends without a semicolon.
    EXPECT_EQ(select_console(DbEngine::Mariadb, "x`y"), "SELECT *\nFROM `x``y`\nLIMIT 50;");
    EXPECT_EQ(select_console(DbEngine::Postgres, "users"), "SELECT *\nFROM users\nLIMIT 50;");
    // A log group is named in backticks, as OpenSearch SQL names one.
    EXPECT_EQ(
        select_console(DbEngine::Cloudwatch, "/app/we`b"), "SELECT *\nFROM `/app/we``b`\nLIMIT 50");
}

TEST(AdminImport, PreviewsOfFilesOnDisk)
{
    torvane_testing::TempDir dir;
    // Writes a file and returns its path, so the case table can create its inputs while it is
    // being built. Binary mode keeps line ends as given, and the temporary stream is closed at the
    // end of its statement, before the path is returned.
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.path / name, std::ios::binary) << text;
        return (dir.path / name).string();
    };
    const std::vector<std::string> known { "id", "name" };
    const std::string fifo = (dir.path / "pipe.csv").string();
    // Stops the test if the pipe cannot be made, because its case would otherwise see a missing
    // file and report a different error.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        bool header;
        // Column names of the table, used when the file has no header row. With neither a header
        // nor these names the preview counts rows but reports an error.
        std::vector<std::string> known;
        // Data rows, so the header is not counted: head.csv has one line and 0 rows.
        std::size_t rows;
        // Header names are trimmed, so " id , ,x" gives id, an empty name and x. On a wrong field
        // count the columns are still filled in, while a file that cannot be read or parsed leaves
        // them empty.
        std::vector<std::string> columns;
        std::string summary;
        // An error usually comes with an empty summary, but bare.csv has both. Code that shows a
        // preview cannot take a summary as proof that the import may start.
        std::optional<std::string> error;
    };
    // The entries are evaluated from top to bottom, so three.csv exists by the time a later case
    // uses it as if it were a folder.
    const std::vector<Case> cases {
        { write("three.csv", "id,name\n1,a\n2,b\n"), true, {}, 2, { "id", "name" },
            "2 rows into id, name", std::nullopt },
        { write("one.csv", " id , ,x\r\n1,a,b\r\n"), true, {}, 1, { "id", "", "x" },
            "1 row into id, , x", std::nullopt },
        { write("head.csv", "id,name\n"), true, {}, 0, { "id", "name" }, "0 rows into id, name",
            std::nullopt },
        { write("empty.csv", ""), true, {}, 0, {}, "0 rows into the table's columns",
            std::nullopt },
        { write("bare.csv", "1,a\n"), false, {}, 1, {}, "1 row into the table's columns",
            "Tick the header row, or open the table first so its columns are known" },
        { write("known.csv", "1,a\n2,b\n"), false, known, 2, known, "2 rows into id, name",
            std::nullopt },
        { "", true, {}, 0, {}, "Name a CSV file to see what it holds", std::nullopt },
        { (dir.path / "missing.csv").string(), true, {}, 0, {}, "", "No such file" },
        // A path that goes on through a file is no file either.
        { (dir.path / "three.csv" / "x.csv").string(), true, {}, 0, {}, "", "No such file" },
        { dir.path.string(), true, {}, 0, {}, "", "Is a directory" },
        // Nobody writes to it: a plain open waits for a writer for ever.
        { fifo, true, {}, 0, {}, "", "Not a regular file" },
        { "/dev/zero", true, {}, 0, {}, "", "Not a regular file" },
        { write("latin1.csv", "id\n\xe9t\xe9\n"), true, {}, 0, {}, "",
            "The file is not UTF-8 text" },
        // A spreadsheet's byte-order mark is not part of the first name; only the leading one
        // is the mark.
        { write("marked.csv", "\xEF\xBB\xBFid,name\n1,a\n"), true, {}, 1, { "id", "name" },
            "1 row into id, name", std::nullopt },
        { write("marked_quoted.csv", "\xEF\xBB\xBF\"id\",name\n"), true, {}, 0, { "id", "name" },
            "0 rows into id, name", std::nullopt },
        { write("marked_twice.csv", "\xEF\xBB\xBF\xEF\xBB\xBFid\n"), true, {}, 0,
            { "\xEF\xBB\xBFid" }, "0 rows into \xEF\xBB\xBFid", std::nullopt },
        { write("only_mark.csv", "\xEF\xBB\xBF"), true, {}, 0, {},
            "0 rows into the table's columns", std::nullopt },
        // A row with more or fewer fields than the header, or than the table has columns, and
        // a file that is not well formed are refused before a row is read into the import.
        { write("extra.csv", "id,name\n1,a\n2,b,c\n"), true, {}, 0, { "id", "name" }, "",
            "Line 3 has 3 fields where the header has 2" },
        { write("fewer.csv", "1,a\n2\n"), false, known, 0, known, "",
            "Line 2 has 1 field where the table has 2" },
        { write("open.csv", "id,name\n1,\"never closed\n"), true, {}, 0, {}, "",
            "Line 2 opens a quoted field that is never closed" },
        { write("inner.csv", "id,name\n1,\"two\nlines\"\n2,b\n"), true, {}, 2, { "id", "name" },
            "2 rows into id, name", std::nullopt },
    };
    for (const auto& c : cases) {
        const auto p = import_preview(c.path, c.header, c.known);
        EXPECT_EQ(p.rows.size(), c.rows) << c.path;
        EXPECT_EQ(p.columns, c.columns) << c.path;
        EXPECT_EQ(p.summary, c.summary) << c.path;
        EXPECT_EQ(p.error, c.error) << c.path;
    }

    // Exactly 64 MiB is read; one byte more is refused before it is read.
    const std::string line = std::string(1023, 'x') + "\n";
    std::string big;
    // Reserves one byte beyond the limit so that adding the byte for the second file does not copy
    // 64 MiB again.
    big.reserve(IMPORT_LIMIT + 1);
    big += "h\n";
    // After the two bytes of the header 65535 full lines fit, and 1022 bytes remain. They are
    // filled with a last line that has no line break, which brings the text to the limit exactly.
    while (big.size() + line.size() <= IMPORT_LIMIT)
        big += line;
    big.append(IMPORT_LIMIT - big.size(), 'y');
    const auto at_limit = import_preview(write("limit.csv", big), true, {});
    EXPECT_EQ(at_limit.error, std::nullopt);
    EXPECT_EQ(at_limit.columns, std::vector<std::string> { "h" });
    // The added 1 is that last unterminated line: 65535 + 1 = 65536 rows. It shows that the end of
    // the file is neither cut off nor lost.
    EXPECT_EQ(at_limit.rows.size(), (IMPORT_LIMIT - 2) / line.size() + 1);
    big += 'y';
    EXPECT_EQ(import_preview(write("over.csv", big), true, {}).error,
        "The file is larger than 64 MB; restore it with the engine's tool instead");

    // The table text is printed as given, quotes included; just the word row changes with the
    // count.
    EXPECT_EQ(imported_text(1, "\"a b\""), "Imported 1 row into \"a b\"");
    EXPECT_EQ(imported_text(250, "t"), "Imported 250 rows into t");
}

// The password is never an argument nor a variable: PGPASSFILE or the option file names the
// file that holds it, and without a file the program asks for a password that is not empty.
TEST(AdminTools, CommandsNeverCarryThePassword)
{
    using tarvo_core::model::DbSsl;
    // The fields are host, user, password, database, port and TLS mode. The password has a
    // distinctive part that the loop below searches for in the finished commands.
    ToolTarget t { "db1", "ann", "s3cr3t pw", "sales", 5432, DbSsl::Require };
    // tool_command returns either a command or a text that says why there is none. A refusal is
    // recorded as a failure here and an empty command is returned, so the comparison that follows
    // fails too but nothing throws.
    auto command = [](DbEngine e, ToolMode m, const ToolTarget& target, std::string_view path,
                       std::string_view file = "/run/u/pw") {
        auto made = tool_command(e, m, target, path, file);
        EXPECT_TRUE(std::holds_alternative<ToolCommand>(made));
        return std::holds_alternative<ToolCommand>(made) ? std::get<ToolCommand>(made)
                                                         : ToolCommand {};
    };
    struct Case {
        DbEngine engine;
        ToolMode mode;
        std::string database, path, file, password;
        // Order is part of the contract: the MySQL programs accept --defaults-extra-file only as
        // the first option, and after "--" a database called -d is read as a name and not as an
        // option.
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
    };
    // libpq reads a database name with an equals sign as a connection string. Such a name is
    // therefore wrapped as dbname='...' with its quotes and backslashes escaped, while plain sales
    // is passed on unchanged. TCP is forced for the MySQL programs because they would otherwise
    // use a local socket for localhost.
    const std::vector<Case> cases {
        { DbEngine::Postgres, ToolMode::Dump, "sales", "/h/Desktop/sales.sql", "/run/u/pw",
            "s3cr3t pw",
            { "--host=db1", "--port=5432", "--username=ann", "--file=/h/Desktop/sales.sql",
                "--dbname=sales" },
            { { "PGPASSFILE", "/run/u/pw" }, { "PGSSLMODE", "require" } } },
        { DbEngine::Redshift, ToolMode::Restore, "a=b 'c'\\", "/x y.sql", "/run/u/pw", "s3cr3t pw",
            { "--host=db1", "--port=5432", "--username=ann", "--file=/x y.sql",
                "--dbname=dbname='a=b \\'c\\'\\\\'" },
            { { "PGPASSFILE", "/run/u/pw" }, { "PGSSLMODE", "require" } } },
        // No file (a password with a line break): libpq's programs ask when the server wants it.
        { DbEngine::Postgres, ToolMode::Dump, "sales", "/f.sql", "", "s3cr3t\npw",
            { "--host=db1", "--port=5432", "--username=ann", "--file=/f.sql", "--dbname=sales" },
            { { "PGSSLMODE", "require" } } },
        { DbEngine::Mariadb, ToolMode::Dump, "-d", "/t/-d.sql", "/run/u/pw", "s3cr3t pw",
            { "--defaults-extra-file=/run/u/pw", "--host=db1", "--port=5432", "--protocol=TCP",
                "--user=ann", "--ssl", "--result-file=/t/-d.sql", "--", "-d" },
            {} },
        { DbEngine::Mysql, ToolMode::Restore, "", "/t/in.sql", "/run/u/pw", "s3cr3t pw",
            { "--defaults-extra-file=/run/u/pw", "--host=db1", "--port=5432", "--protocol=TCP",
                "--user=ann", "--ssl", "--execute=source /t/in.sql", "--", "" },
            {} },
        { DbEngine::Mysql, ToolMode::Dump, "sales", "/f.sql", "", "s3cr3t\npw",
            { "--host=db1", "--port=5432", "--protocol=TCP", "--user=ann", "--password", "--ssl",
                "--result-file=/f.sql", "--", "sales" },
            {} },
        // An empty password: nothing to give, nothing asked.
        { DbEngine::Mariadb, ToolMode::Dump, "sales", "/f.sql", "", "",
            { "--host=db1", "--port=5432", "--protocol=TCP", "--user=ann", "--ssl",
                "--result-file=/f.sql", "--", "sales" },
            {} },
    };
    for (const auto& c : cases) {
        // Works on a copy, because the checks after the loop need t with its first database and
        // password.
        ToolTarget target = t;
        target.database = c.database;
        target.password = c.password;
        const auto made = command(c.engine, c.mode, target, c.path, c.file);
        EXPECT_EQ(made.args, c.args) << c.path;
        std::vector<std::pair<std::string, std::string>> env;
        for (const auto& e : made.env)
            env.emplace_back(e.name, e.value);
        EXPECT_EQ(env, c.env) << c.path;
        // The search runs over the wrapped command, so it covers the shell script and the
        // arguments that kept_open adds as well as the original ones.
        const auto kept = kept_open(made, c.file);
        for (const auto& a : kept.args)
            EXPECT_EQ(a.find("s3cr3t"), std::string::npos) << a;
        for (const auto& e : kept.env)
            EXPECT_EQ(e.value.find("s3cr3t"), std::string::npos) << e.name;
    }
    // For display a placeholder stands where the password file's path would be, and only the
    // argument with a space is put in quotes.
    EXPECT_EQ(
        command(DbEngine::Mysql, ToolMode::Restore, t, "/t/in.sql", PASSWORD_FILE_SHOWN).line(),
        "mysql --defaults-extra-file=<password-file> --host=db1 --port=5432 --protocol=TCP "
        "--user=ann --ssl \"--execute=source /t/in.sql\" -- sales");

    // A restore path that would add commands to the client's "source" is refused.
    for (const char* path : { "/t/a;drop database x.sql", "/t/a\nb.sql", "/t/a\rb.sql" })
        EXPECT_TRUE(std::holds_alternative<std::string>(
            tool_command(DbEngine::Mariadb, ToolMode::Restore, t, path, "")))
            << path;
    // The same semicolon is accepted for Postgres, where the path is an argument of its own. The
    // MySQL client gets it inside the text of a source command, which a semicolon or line break
    // would end.
    EXPECT_TRUE(std::holds_alternative<ToolCommand>(
        tool_command(DbEngine::Postgres, ToolMode::Restore, t, "/t/a;b.sql", "")));
    EXPECT_TRUE(std::holds_alternative<std::string>(
        tool_command(DbEngine::Sqlite, ToolMode::Dump, t, "/t", "")));

    // The TLS modes as the programs take them.
    t.ssl = DbSsl::Disable;
    // back() relies on PGSSLMODE coming after PGPASSFILE in the environment.
    EXPECT_EQ(command(DbEngine::Postgres, ToolMode::Dump, t, "/f").env.back().value, "disable");
    // Index 5 follows the password file, host, port, protocol and user options. It holds because
    // the helper passes a password file by default; without one the positions shift.
    EXPECT_EQ(command(DbEngine::Mariadb, ToolMode::Dump, t, "/f").args[5], "--skip-ssl");
    t.ssl = DbSsl::Verify;
    // The require mode used above encrypts without insisting on a checked certificate; verify-full
    // also checks the certificate and that the host name matches it.
    EXPECT_EQ(command(DbEngine::Postgres, ToolMode::Dump, t, "/f").env.back().value, "verify-full");
    EXPECT_EQ(
        command(DbEngine::Mariadb, ToolMode::Dump, t, "/f").args[6], "--ssl-verify-server-cert");

    // The terminal runs the program through sh with the arguments handed on untouched, and the
    // password file's path (no secret) after the script.
    const auto kept
        = kept_open({ "pg_dump", { "--file=/a b;$(x)" }, { { "PGPASSFILE", "/p" } } }, "/p");
    EXPECT_EQ(kept.program, "/bin/sh");
    // Stops here on a wrong size, so that the indexes below stay in range.
    ASSERT_EQ(kept.args.size(), 6U);
    EXPECT_EQ(kept.args[3], "/p");
    EXPECT_EQ(kept.args[4], "pg_dump");
    // The semicolon and $(x) arrive as one unchanged argument. Pasted into the script's text
    // instead, the shell would split and expand them.
    EXPECT_EQ(kept.args[5], "--file=/a b;$(x)");
    EXPECT_EQ(kept.env.size(), 1U);

    EXPECT_EQ(tool_program(DbEngine::Redshift, ToolMode::Restore), "psql");
    EXPECT_EQ(tool_program(DbEngine::Mariadb, ToolMode::Dump), "mysqldump");
    // std::nullopt says that the engine has no dump program, in line with the refusal tool_command
    // gives for SQLite above.
    EXPECT_EQ(tool_program(DbEngine::Sqlite, ToolMode::Dump), std::nullopt);
}

// The password files as libpq and the MariaDB client read them; none where no file can carry
// the password (the server tests give them to the real programs).
TEST(AdminTools, PasswordFilesEscapeWhatTheirReadersWouldSplitOn)
{
    const struct {
        DbEngine engine;
        // A line of libpq's file is host, port, database, user and password, split on colons,
        // hence the four wildcards and the escapes: a:b\c: becomes a\:b\\c\:. The option file puts
        // the password in double quotes, so that # does not start a comment and the space at the
        // end is kept.
        std::string password;
        // std::nullopt for an empty password, and for one with a line break, carriage return or
        // NUL byte. Callers then pass an empty file path to tool_command.
        std::optional<std::string> file;
    } cases[] = {
        { DbEngine::Postgres, "s3cr3t pw", "*:*:*:*:s3cr3t pw\n" },
        { DbEngine::Redshift, "a:b\\c:", "*:*:*:*:a\\:b\\\\c\\:\n" },
        { DbEngine::Mariadb, "a\"b\\c #;' ", "[client]\npassword=\"a\\\"b\\\\c #;' \"\n" },
        { DbEngine::Mysql, "plain", "[client]\npassword=\"plain\"\n" },
        { DbEngine::Postgres, "", std::nullopt },
        { DbEngine::Mysql, "two\nlines", std::nullopt },
        { DbEngine::Postgres, "cr\r", std::nullopt },
        { DbEngine::Mariadb, std::string("n\0l", 3), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool_password_file(c.engine, c.password), c.file) << c.password;
}

// The default file is named after the database and the mode, in a folder that is there: the
// Desktop, else the home folder.
TEST(AdminTools, DefaultFilesAreNamedAfterTheDatabaseInAFolderThatExists)
{
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/tool-home-XXXXXX";
    const std::string home = ::mkdtemp(templ);
    // Must run before Desktop is created on the next line, since it checks the fallback to the
    // home folder.
    EXPECT_EQ(default_tool_path("sales", ToolMode::Dump, home), "~/sales.sql");
    std::filesystem::create_directory(home + "/Desktop");
    const struct {
        ToolMode mode;
        // Spaces and slashes in the base become underscores: my db/prod gives my_db_prod.sql, so a
        // database name cannot point into another folder.
        std::string base, path;
    } cases[] = {
        { ToolMode::Dump, "sales", "~/Desktop/sales.sql" },
        { ToolMode::Restore, "sales", "~/Desktop/sales.sql" },
        { ToolMode::Dump, "my db/prod", "~/Desktop/my_db_prod.sql" },
        { ToolMode::Ddl, "Shop file", "~/Desktop/Shop_file.ddl.sql" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(default_tool_path(c.base, c.mode, home), c.path);
    // With no home folder known there is nowhere to look for a Desktop, so the path falls back to
    // the ~ form.
    EXPECT_EQ(default_tool_path("sales", ToolMode::Ddl, std::nullopt), "~/sales.ddl.sql");
    std::filesystem::remove_all(home);
}

// A restore refuses the other family's dump by the header its dump program writes, after the
// lines those programs may write before it; hand-written SQL and the engine's own dumps pass.
// Each footer line says the most pressing state: a problem, then a connection that cannot
// write, then a run under way.
TEST(AdminNotes, FooterLinesPreferProblemsThenReadOnlyThenRun)
{
    struct Case {
        bool refused, read_only, busy;
        NoteTone tone;
        std::string_view starts;
    };
    // Each row clears the most pressing flag left in the row above, so the tone and text show
    // which one wins: refused, then read-only, then busy.
    const Case drops[] = {
        { true, true, true, NoteTone::Danger, "The server refused" },
        { false, true, true, NoteTone::Warning, "Read-only" },
        { false, false, true, NoteTone::Plain, "Dropping" },
        { false, false, false, NoteTone::Plain, "This cannot be undone" },
    };
    for (const auto& c : drops) {
        const auto note = drop_note(c.refused, c.read_only, c.busy);
        EXPECT_EQ(note.tone, c.tone) << c.starts;
        EXPECT_TRUE(note.text.starts_with(c.starts)) << note.text;
    }
    // Control characters are shown as visible symbols: the tab becomes U+2409 and the escape byte
    // U+241B, so a message cannot disturb the one-line footer.
    const std::optional<std::string> bad = "line 3:\ttoo many cells\x1b";
    EXPECT_EQ(import_note(bad, true, true),
        (DialogNote { "line 3:\u2409too many cells\u241B", NoteTone::Danger }));
    EXPECT_EQ(import_note(std::nullopt, true, true).tone, NoteTone::Warning);
    EXPECT_TRUE(import_note(std::nullopt, false, true).text.starts_with("Importing"));
    EXPECT_TRUE(import_note(std::nullopt, false, false).text.starts_with("Every cell"));
    EXPECT_EQ(tool_note(bad, true).tone, NoteTone::Danger);
    EXPECT_EQ(tool_note(std::nullopt, true).text, "Reading the tables\u2026");
    // With no problem and nothing running the note equals a default DialogNote, which stands for
    // nothing to say.
    EXPECT_EQ(tool_note(std::nullopt, false), DialogNote {});

    // The import is ready with the third flag set and the other three clear. Each line below
    // changes one flag from this state, so each flag is shown to block on its own.
    EXPECT_TRUE(import_ready(false, false, true, false));
    EXPECT_FALSE(import_ready(true, false, true, false));
    EXPECT_FALSE(import_ready(false, true, true, false));
    EXPECT_FALSE(import_ready(false, false, false, false));
    EXPECT_FALSE(import_ready(false, false, true, true));
}

TEST(AdminNotes, TextLinesDropCarriageReturnsAndTrailingBlankLines)
{
    using Lines = std::vector<std::string>;
    // Blank lines go only at the end: a blank line between two others is kept, and both a missing
    // and an empty text give no lines at all.
    const std::vector<std::pair<std::optional<std::string>, Lines>> cases {
        { std::nullopt, {} },
        { "", {} },
        { "a: no\r\nb: gone\r\n\n", { "a: no", "b: gone" } },
        { "a\n\nb", { "a", "", "b" } },
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(text_lines(text), lines);
}

// The Table field shows the quoted, qualified name and takes back that text or the bare name;
// a name that only looks alike (unquoted with a schema, another engine's quotes) finds nothing.
TEST(AdminImport, TableTextQuotesTheSchemaAndFindsItsObjectAgain)
{
    using tarvo_db_core::core::ObjectSummary;
    // Two objects share the name orders in different schemas, so the bare name is ambiguous; the
    // cases below expect the first in the list to win.
    const std::vector<ObjectSummary> objects {
        { "orders", std::string("shop"), {}, {} },
        { "we\"ird", std::nullopt, {}, {} },
        { "orders", std::string("archive"), {}, {} },
    };
    // The name is quoted here even though it is plain, unlike in select_console, which leaves
    // users bare.
    EXPECT_EQ(import_table_text(DbEngine::Postgres, objects[0]), "\"shop\".\"orders\"");
    EXPECT_EQ(import_table_text(DbEngine::Mysql, objects[1]), "`we\"ird`");
    struct Case {
        DbEngine engine;
        std::string_view text;
        // Compared by address: the result points into the list that was passed in, so it is valid
        // only as long as that list is alive and unchanged. A null pointer means no match, as for
        // an empty text.
        const ObjectSummary* found;
    };
    const Case cases[] = {
        { DbEngine::Postgres, "\"shop\".\"orders\"", &objects[0] },
        { DbEngine::Postgres, "\"archive\".\"orders\"", &objects[2] },
        { DbEngine::Postgres, "orders", &objects[0] },
        { DbEngine::Postgres, "\"we\"\"ird\"", &objects[1] },
        { DbEngine::Postgres, "we\"ird", &objects[1] },
        { DbEngine::Postgres, "shop.orders", nullptr },
        { DbEngine::Mysql, "\"shop\".\"orders\"", nullptr },
        { DbEngine::Mysql, "`shop`.`orders`", &objects[0] },
        { DbEngine::Postgres, "", nullptr },
    };
    for (const auto& c : cases)
        EXPECT_EQ(import_table(c.engine, objects, c.text), c.found) << c.text;
}

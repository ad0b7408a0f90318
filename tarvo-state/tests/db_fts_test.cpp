// The search rules: the limit box, which tables and columns are searched, the plan, the hits
// decided on returned rows, the highlight, the status line and the statement preview.

#include "tarvo-state/db_tab/db_fts.hpp"

#include <gtest/gtest.h>

using namespace tarvo_state::db_fts;
using tarvo_db::Grid;
using tarvo_db::GridColumn;
using tarvo_db_core::core::Value;

namespace {

// The type text follows the textual flag, so a column is either "text" or "integer"; pk marks it
// as part of the primary key that later labels hits.
ColumnDetail col(std::string name, bool textual, bool pk = false)
{
    ColumnDetail c;
    c.name = std::move(name);
    c.type_text = textual ? "text" : "integer";
    c.textual = textual;
    c.primary_key = pk;
    return c;
}

TableDetail table(std::vector<ColumnDetail> columns)
{
    return { std::move(columns), {}, {} };
}

// Without a schema argument the object has none, which the preview test uses to get an unqualified
// table name.
ObjectSummary object(std::string name, std::optional<std::string> schema = std::nullopt)
{
    return { std::move(name), std::move(schema), {}, {} };
}

// Joins schema and name with a dot to make plans easy to compare. A missing schema leaves a
// leading dot, and a schema that itself contains a dot is not quoted.
std::vector<std::string> names(const std::vector<Planned>& plan)
{
    std::vector<std::string> out;
    for (const auto& p : plan)
        out.push_back(p.object.schema.value_or("") + "." + p.object.name);
    return out;
}

} // namespace

TEST(FtsLimit, ReadsTheBoxAsOneToHundred)
{
    // Text that does not parse as an unsigned 32-bit number gives the default of 10, and a parsed
    // number is then held within 1 to 100. So 4294967295 still fits and becomes 100, while
    // 4294967296 overflows and falls back to 10. Blanks around the number are dropped, including
    // the no-break space and the em space of the last case.
    const std::pair<const char*, std::uint32_t> cases[] = {
        { "", 10 },
        { "abc", 10 },
        { "-5", 10 },
        { "1.5", 10 },
        { "99999999999", 10 },
        { "4294967296", 10 },
        { "+", 10 },
        { "0", 1 },
        { "+7", 7 },
        { "  7 ", 7 },
        { "100", 100 },
        { "250", 100 },
        { "4294967295", 100 },
        { "1", 1 },
        { "\u00a012\u2003", 12 },
    };
    for (const auto& [text, limit] : cases)
        EXPECT_EQ(parse_limit(text), limit) << '"' << text << '"';
}

TEST(FtsPlan, SearchesTicketTablesWithLoadedSearchableColumns)
{
    // Each table stands for one reason to be in or out: users has text columns, counts has none,
    // gone is loaded but excluded, and pending, which is listed only among the objects, has no
    // details yet.
    DetailMap details;
    details["users"] = table({ col("id", false, true), col("name", true), col("mail", true) });
    details["counts"] = table({ col("n", false), col("at", false) });
    details["gone"] = table({ col("x", true) });
    const std::vector<ObjectSummary> objects = { object("users", "public"),
        object("counts", "public"), object("pending", "public"), object("gone", "public") };
    std::set<std::string, std::less<>> excluded { "gone" };
    FtsOptions text_only;
    FtsOptions all;
    all.all_columns = true;

    // Only-numeric tables need All columns; tables not loaded and unticked tables never count.
    EXPECT_EQ(names(plan(DbEngine::Postgres, objects, details, excluded, "ab", text_only)),
        std::vector<std::string> { "public.users" });
    EXPECT_EQ(names(plan(DbEngine::Postgres, objects, details, excluded, "ab", all)),
        (std::vector<std::string> { "public.users", "public.counts" }));
    // Excluding every table gives an empty plan even with All columns on.
    std::set<std::string, std::less<>> everything { "users", "counts", "pending", "gone" };
    EXPECT_TRUE(plan(DbEngine::Postgres, objects, details, everything, "ab", all).empty());

    // One predicate per column, in column order; joined they are the run's predicate.
    const auto p = plan(DbEngine::Postgres, objects, details, excluded, "ab", all);
    // The size checks stop the test here, since the lines below index into both vectors.
    ASSERT_EQ(p.size(), 2U);
    ASSERT_EQ(p[0].predicates.size(), 3U);
    // The integer column is cast to text before the pattern match; a text column is compared
    // directly, as the predicate for "name" further down shows.
    EXPECT_EQ(p[0].predicates[0], "CAST(\"id\" AS TEXT) ILIKE '%ab%'");
    // searchable picks the same tables as plan but returns their columns and keys instead of
    // predicates. The key "id" comes from the primary key mark set in col.
    const auto work = searchable(objects, details, excluded, true);
    ASSERT_EQ(work.size(), 2U);
    EXPECT_EQ(work[0].keys, std::vector<std::string> { "id" });
    EXPECT_EQ(predicate(DbEngine::Postgres, work[0].columns, "ab", all),
        p[0].predicates[0] + " OR " + p[0].predicates[1] + " OR " + p[0].predicates[2]);

    // An empty term shows the shape of the statements with "…".
    const auto shape = plan(DbEngine::Postgres, objects, details, excluded, "", text_only);
    // The ellipsis takes the place of the term inside the pattern, so the user sees a full
    // statement before typing anything.
    ASSERT_EQ(shape.size(), 1U);
    EXPECT_EQ(shape[0].predicates[0], "\"name\" ILIKE '%\u2026%'");
}

TEST(FtsPlan, TablesOfOneNameInTwoSchemasShareTheirColumnsAndKeepTheirSchema)
{
    DetailMap details;
    // Details are keyed by the bare table name, so this one entry serves t in both schemas.
    details["t"] = table({ col("b", true) });
    const std::vector<ObjectSummary> objects = { object("t", "s1"), object("t", "s.p") };
    FtsOptions o;
    o.limit = 5;
    const auto p = plan(DbEngine::Postgres, objects, details, {}, "x", o);
    // The second name is schema "s.p" plus table "t". The statement below keeps "s.p" inside one
    // pair of quotes, so the dot does not split it into two identifiers.
    EXPECT_EQ(names(p), (std::vector<std::string> { "s1.t", "s.p.t" }));
    // Each statement ends with its own semicolon and a blank line stands between them; an empty
    // plan gives empty text.
    EXPECT_EQ(console_text(DbEngine::Postgres, p, o),
        "SELECT t.* FROM \"s1\".\"t\" t WHERE \"b\" ILIKE '%x%' LIMIT 5;\n\n"
        "SELECT t.* FROM \"s.p\".\"t\" t WHERE \"b\" ILIKE '%x%' LIMIT 5;");
    EXPECT_EQ(console_text(DbEngine::Postgres, {}, o), "");
}

TEST(FtsHits, MatchByTheModeOnTheClientSide)
{
    struct Case {
        const char* value;
        const char* term;
        FtsMode mode;
        bool match_case;
        bool hit;
    };
    // The term is plain text here: "%", "_" and the backslash stand for themselves, so "50x_off"
    // does not end with "%_off" although a LIKE pattern would accept it. Ignoring case works
    // beyond ASCII, as "É" equals "é", but it does not turn "ß" into "ss", so "Straße" and
    // "STRASSE" differ.
    const Case cases[] = {
        { "xxabcxx", "ABC", FtsMode::Contains, false, true },
        { "xxabcxx", "ABC", FtsMode::Contains, true, false },
        { "abc", "ABC", FtsMode::ExactMatch, false, true },
        { "abcd", "abc", FtsMode::ExactMatch, false, false },
        { "Straße", "STRASSE", FtsMode::ExactMatch, false, false },
        { "ÉCOLE normale", "école", FtsMode::StartsWith, false, true },
        { "a école", "école", FtsMode::StartsWith, false, false },
        { "50%_off", "%_off", FtsMode::EndsWith, true, true },
        { "50x_off", "%_off", FtsMode::EndsWith, true, false },
        { "it's 🐘", "'S 🐘", FtsMode::Contains, false, true },
        { "c:\\tmp", "\\t", FtsMode::Contains, true, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(c.value, c.term, c.mode, c.match_case), c.hit)
            << c.value << " / " << c.term;
}

TEST(FtsHits, LabelRowsByTheDetailsKeyAndSkipWhatDoesNotMatch)
{
    // The grid marks "other" as its key, while the work table below names "code"; the two disagree
    // on purpose, so the labels show which one was used.
    Grid grid;
    grid.columns = { { "code", "text", false, false }, { "label", "text", false, false },
        { "flag", "boolean", false, false }, { "other", "text", true, false } };
    // The second row has a null in both key columns, the third has no match, and the fourth has a
    // single cell, so the searched columns have no value in it.
    grid.values = tarvo_db::PackedRows::of({
        { Value::text("k1"), Value::text("an ABC here"), Value::boolean(true), Value::text("abc") },
        { Value::null(), Value::text("abc"), Value::boolean(false), Value::null() },
        { Value::text("k3"), Value::text("nothing"), Value::null(), Value::null() },
        { Value::text("k4") },
    });
    // "other" is left out of the searched columns, so its "abc" in the first row is not a hit of
    // its own.
    FtsWorkTable t { object("a b"), { col("label", true), col("flag", false) }, { "code" } };
    FtsOptions o;
    o.all_columns = true;
    // The first hit is labelled by its "code" value. The second row's key is null, so its row
    // number, counted from 1, stands in as "2".
    EXPECT_EQ(grid_hits(grid, t, "abc", o),
        (std::vector<FtsHit> { { "k1", "label", "an ABC here" }, { "2", "label", "abc" } }));

    // Without a key from the details the grid's own key mark labels the rows.
    t.keys.clear();
    // The first label now comes from "other", which holds "abc"; the second row is null there too
    // and keeps its number.
    EXPECT_EQ(grid_hits(grid, t, "abc", o),
        (std::vector<FtsHit> { { "abc", "label", "an ABC here" }, { "2", "label", "abc" } }));

    // A boolean cell reads "true"; the column names must match exactly.
    o.mode = FtsMode::ExactMatch;
    EXPECT_EQ(grid_hits(grid, t, "true", o), (std::vector<FtsHit> { { "abc", "flag", "true" } }));
    // The grid calls the column "label", so "Label" finds no cell to search and there are no hits.
    t.columns = { col("Label", true) };
    EXPECT_TRUE(grid_hits(grid, t, "abc", o).empty());
}

TEST(FtsHighlight, ShowsTheFirstMatchWithShortContext)
{
    // The match starts at byte 40, so the context begins at 40 - 24 = 16 and an ellipsis stands
    // for what was cut. The 55 bytes after the match are shown whole.
    const std::string hundred = std::string(40, 'a') + "MATCH" + std::string(55, 'b');
    // Thirty bytes before the match are still shown in full, although a cut context has only 24;
    // the next value, with 6 + 2 + 23 = 31 bytes in front, is already cut.
    const std::string thirty = std::string(30, 'a') + "MATCH" + "bb";
    // The match at byte 31; 24 bytes back falls inside "é", so the context starts at its lead byte.
    const std::string wide = std::string(6, 'a') + "\u00e9" + std::string(23, 'c') + "MATCH";
    struct Case {
        std::string value;
        const char* term;
        bool match_case;
        std::optional<Highlight> shown;
    };
    // The highlighted part is taken from the value, not the term, so searching "ABC" shows "abc".
    // No match and an empty term both give no highlight.
    const Case cases[] = {
        { hundred, "match", false,
            Highlight { "\u2026" + std::string(24, 'a'), "MATCH", std::string(55, 'b') } },
        { thirty, "MATCH", true, Highlight { std::string(30, 'a'), "MATCH", "bb" } },
        { "xxabcxx", "ABC", false, Highlight { "xx", "abc", "xx" } },
        { "xxabcxx", "ABC", true, std::nullopt },
        { "xxabcxx", "", false, std::nullopt },
        { wide, "MATCH", true, Highlight { "\u2026\u00e9" + std::string(23, 'c'), "MATCH", "" } },
        // "İ" lowers to two code points: the offsets no longer fit the value.
        { "\u0130\u0130abc", "abc", false, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(highlight(c.value, c.term, c.match_case), c.shown) << c.value;
}

TEST(FtsStatus, CountsMatchesAndTablesWithHits)
{
    FtsRun run;
    run.elapsed_ms = 12;
    // The middle table has neither hits nor an error: it counts among the 3 tables but not among
    // those with hits.
    run.tables.resize(3);
    run.tables[0].hits = { { "1", "a", "x" } };
    run.tables[2].error = "ERROR: permission denied";
    EXPECT_EQ(status_line(&run, false, false, 0, 0), "1 match in 1 of 3 tables \u00b7 12 ms");
    run.tables[2].error.reset();
    // Clearing the error leaves the line unchanged, so a failed table stays in the total and its
    // failure is not mentioned here.
    EXPECT_EQ(status_line(&run, false, false, 0, 0), "1 match in 1 of 3 tables \u00b7 12 ms");
    run.tables[2].error = "ERROR: permission denied";
    run.tables[0].hits.push_back({ "2", "a", "x" });
    run.tables[2].hits = { { "9", "b", "x" } }; // a failed table's hits never count
    // The second argument is the searching flag, and a run that is present is still summed up
    // while it is set.
    EXPECT_EQ(status_line(&run, true, false, 0, 0), "2 matches in 1 of 3 tables \u00b7 12 ms");
    run.tables[0].hits.clear();
    run.elapsed_ms = 5;
    EXPECT_EQ(status_line(&run, false, false, 0, 0), "0 matches in 0 of 3 tables \u00b7 5 ms");
    // Without a run, searching comes before reading columns, and the preview text is left for when
    // neither flag is set. The two numbers are used only by the reading text.
    EXPECT_EQ(status_line(nullptr, true, true, 8, 20), "Searching\u2026");
    EXPECT_EQ(status_line(nullptr, false, true, 8, 20), "Reading columns \u00b7 8 of 20 tables");
    EXPECT_EQ(status_line(nullptr, false, false, 20, 20), "Preview of the queries that will run");
    EXPECT_EQ(match_count(1), "1 match");
    EXPECT_EQ(match_count(3), "3 matches");
}

TEST(FtsPreview, ShowsEachStatementUnquotedWithOnePredicateALine)
{
    DetailMap details;
    details["users"] = table({ col("name", true), col("mail", true) });
    details["orders"] = table({ col("note", true) });
    FtsOptions o;
    // 250 is held to 100, which then appears as TOP 100 in the statement.
    o.limit = parse_limit("250");
    const std::vector<ObjectSummary> one = { object("users", "dbo") };
    // SQL Server takes its limit in the SELECT line, so the semicolon closes the last predicate.
    // For Postgres below, the limit has its own last line and carries the semicolon instead.
    EXPECT_EQ(preview_lines(DbEngine::Mssql, plan(DbEngine::Mssql, one, details, {}, "x", o), o),
        (std::vector<std::string> { "-- 1 table, text columns only", "", "SELECT TOP 100 t.*",
            "FROM dbo.users t", "WHERE [name] LIKE N'%x%' ESCAPE '\\'",
            "OR [mail] LIKE N'%x%' ESCAPE '\\';" }));
    // The second object has no schema, so its FROM line is just the table name. Table names are
    // shown without quotes, but the column names keep theirs.
    const std::vector<ObjectSummary> two = { object("users", "public"), object("orders") };
    // Text that is not a number gives the default, hence LIMIT 10 in both statements.
    o.limit = parse_limit("abc");
    o.all_columns = true;
    EXPECT_EQ(
        preview_lines(DbEngine::Postgres, plan(DbEngine::Postgres, two, details, {}, "x", o), o),
        (std::vector<std::string> { "-- 2 tables, all columns", "", "SELECT t.*",
            "FROM public.users t", "WHERE \"name\" ILIKE '%x%'", "OR \"mail\" ILIKE '%x%'",
            "LIMIT 10;", "", "SELECT t.*", "FROM orders t", "WHERE \"note\" ILIKE '%x%'",
            "LIMIT 10;" }));
}

TEST(FtsSerial, EveryLoadTakesAFreshSerial)
{
    // The counter lives outside the call, so the test compares two calls in a row instead of
    // expecting a fixed first number. Serials start at 1 or above, which keeps 0 out of use.
    const auto a = next_load_serial();
    EXPECT_GE(a, 1U);
    EXPECT_EQ(next_load_serial(), a + 1);
}

TEST(FtsTables, RowsCountSearchedColumnsUntilLoadedAndFlipAllTicksOrUnticksEveryTable)
{
    // "new" has no entry in the details, and "logs" has one without text columns; both count 0 for
    // different reasons.
    const std::vector<ObjectSummary> objects { object("users"), object("logs"), object("new") };
    const DetailMap details {
        { "users", table({ col("id", false, true), col("name", true), col("mail", true) }) },
        { "logs", table({ col("at", false) }) },
    };
    std::set<std::string, std::less<>> excluded { "logs" };
    using Rows = std::vector<FtsTableRow>;
    // A table whose details are not read yet counts no column.
    EXPECT_EQ(table_rows(objects, details, excluded, false, false),
        (Rows { { "users", "2", true }, { "logs", "0", false }, { "new", "0", true } }));
    // With All columns on, the integer key "id" counts as well, giving 3 instead of 2.
    EXPECT_EQ(table_rows(objects, details, excluded, true, false)[0].columns, "3");
    // With the last flag set the count is replaced by an ellipsis, even for logs, whose details
    // are present. The tick still follows the excluded set.
    EXPECT_EQ(table_rows(objects, details, excluded, true, true)[1],
        (FtsTableRow { "logs", "\u2026", false }));

    // One table is excluded, so the first flip ticks every table by emptying the set. With nothing
    // excluded, the second flip puts each table's name into it.
    flip_all(excluded, objects);
    EXPECT_TRUE(excluded.empty());
    flip_all(excluded, objects);
    EXPECT_EQ(excluded.size(), objects.size());

    // Nothing to load gives 0 rather than a division by zero, and 9 of 4 is held at 1 so that the
    // fraction stays within its range.
    EXPECT_EQ(load_fraction(0, 0), 0.0F);
    EXPECT_EQ(load_fraction(3, 4), 0.75F);
    EXPECT_EQ(load_fraction(9, 4), 1.0F);
}

// The side panels' rows: the Structure panel's filter and badges, its copy items, and the Queries
// panel's catalogue per engine with its search.

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_panels.hpp"

#include <gtest/gtest.h>

using namespace tarvo_state::db_panels;
using tarvo_db::KeyDetail;

namespace {

// The counts below rest on this fixture: five columns, three keys and two indexes make the total
// of 10. The code and note columns carry the same flags but for the sixth value, so it is the
// sixth that gives code its UQ badge.
tarvo_db::TableDetail orders()
{
    tarvo_db::TableDetail d;
    d.columns = { { "id", "integer", std::string("nextval('s')"), false, true, true, false },
        { "user_id", "integer", std::nullopt, true, false, false, false },
        { "code", "text", std::nullopt, true, false, true, true },
        { "note", "varchar(20)", std::nullopt, true, false, false, true },
        { "grid", "uuid", std::nullopt, true, false, false, false } };
    d.keys = { { "orders_pkey", { "id" }, KeyDetail::Primary {} },
        { "fk_user", { "user_id" }, KeyDetail::Foreign { "users", { "id" } } },
        { "fk_user2", { "user_id" }, KeyDetail::Foreign { "users", { "id" } } } };
    d.indexes
        = { { "orders_pkey", { "id" }, true, true }, { "by_note", { "note" }, false, false } };
    return d;
}

// Rows hold an index into the detail's columns rather than a name, so d must be the same detail
// that r was built from.
std::vector<std::string> column_names(const tarvo_db::TableDetail& d, const StructureRows& r)
{
    std::vector<std::string> out;
    for (const auto& c : r.columns)
        out.push_back(d.columns[c.index].name);
    return out;
}

} // namespace

TEST(StructurePanel, FilterMatchesNamesTypesAndKeyColumns)
{
    const auto d = orders();
    struct Case {
        const char* filter;
        std::vector<std::string> columns;
        std::size_t keys, indexes;
    };
    // VARCHAR finds note through its type varchar(20), yet the index by_note stays out: an index
    // is matched by its own name and its column names, not by the types of those columns.
    const std::vector<Case> cases {
        { "", { "id", "user_id", "code", "note", "grid" }, 3, 2 },
        // Trimmed and case-blind: user_id by name, grid by its type uuid; both foreign keys list
        // user_id and the primary key and its index list id.
        { "  ID ", { "id", "user_id", "grid" }, 3, 1 },
        { "VARCHAR", { "note" }, 0, 0 },
        { "nothing", {}, 0, 0 },
    };
    for (const auto& c : cases) {
        const auto r = structure_rows(d, c.filter);
        EXPECT_EQ(column_names(d, r), c.columns) << c.filter;
        EXPECT_EQ(r.keys.size(), c.keys) << c.filter;
        EXPECT_EQ(r.indexes.size(), c.indexes) << c.filter;
        // The total counts the unfiltered rows, 5 + 3 + 2, and so stays 10 even when the filter
        // matches nothing.
        EXPECT_EQ(r.total, 10U);
    }
    // Matched adds up the three filtered lists: 3 columns, 3 keys and 1 index.
    EXPECT_EQ(structure_rows(d, "ID ").matched(), 7U);
}

TEST(StructurePanel, BadgesAndCopyItems)
{
    // The detail is a temporary that ends with this statement, so from here on the test reads the
    // badge flags and no longer looks a column up by its index.
    const auto r = structure_rows(orders(), "");
    // A primary key that is also unique shows PK only; two foreign keys give one FK.
    EXPECT_TRUE(r.columns[0].pk);
    EXPECT_FALSE(r.columns[0].uq);
    EXPECT_TRUE(r.columns[1].fk);
    EXPECT_TRUE(r.columns[2].uq);
    EXPECT_FALSE(r.columns[3].pk || r.columns[3].uq || r.columns[3].fk);

    // Each item is a label and the text it copies. A column offers its bare name and the name
    // qualified by its table.
    EXPECT_EQ(column_copy_items("users", "id"),
        (CopyItems { { "Copy name", "id" }, { "Copy users.id", "users.id" } }));
    // With no columns to list, the second item is left out instead of copying an empty text.
    EXPECT_EQ(columns_copy_items("k", {}), (CopyItems { { "Copy name", "k" } }));
    EXPECT_EQ(columns_copy_items("k", { "a", "b" }),
        (CopyItems { { "Copy name", "k" }, { "Copy columns", "a, b" } }));
}

TEST(QueriesPanel, CatalogueSearchAndEngines)
{
    using tarvo_core::model::DbEngine;
    // Flattens the groups to "group/query" titles, so that one comparison checks the order of the
    // groups, the order inside them and that nothing extra is there. The second half of a query
    // pair, its statement, is not looked at here.
    auto titles = [](const std::vector<tarvo_state::databases::QueryGroup>& groups) {
        std::vector<std::string> out;
        for (const auto& g : groups)
            for (const auto& q : g.queries)
                out.push_back(g.title + "/" + q.first);
        return out;
    };
    // With no tables there is nothing to explore, and the Explore group is absent rather than
    // present and empty.
    EXPECT_EQ(titles(query_catalogue(DbEngine::Postgres, {}, "")),
        (std::vector<std::string> {
            "Admin/Table sizes", "Admin/Active connections", "Admin/Long-running queries" }));
    // The column lists decide which queries a table gets: users has a status column and gains
    // "Pending users" ahead of its "Latest users", while orders has none and gets just "Latest
    // orders".
    const std::vector<std::pair<std::string, std::vector<std::string>>> tables {
        { "orders", { "id", "total", "created_at" } }, { "users", { "id", "name", "status" } }
    };
    EXPECT_EQ(titles(query_catalogue(DbEngine::Postgres, tables, "")),
        (std::vector<std::string> { "Explore/Latest orders", "Explore/Pending users",
            "Explore/Latest users", "Admin/Table sizes", "Admin/Active connections",
            "Admin/Long-running queries" }));
    // The statement is searched as stored: its line breaks are not spaces.
    EXPECT_EQ(titles(query_catalogue(DbEngine::Postgres, tables, "from pg_stat_activity")),
        (std::vector<std::string> { "Admin/Active connections", "Admin/Long-running queries" }));
    // A line break stands between the two words in the stored statements, so a search with a space
    // there finds nothing, and groups left without queries are dropped.
    EXPECT_TRUE(query_catalogue(DbEngine::Postgres, {}, "query from").empty());
    // The search is trimmed and case-blind, and it narrows the Explore queries too: none of those
    // for the two tables holds "process".
    EXPECT_EQ(titles(query_catalogue(DbEngine::Mysql, tables, "  PROCESS ")),
        (std::vector<std::string> { "Admin/Process list" }));
    EXPECT_EQ(titles(query_catalogue(DbEngine::Mongo, {}, "")),
        (std::vector<std::string> {
            "Explore/Latest t", "Explore/Count t", "Admin/Collection stats" }));
    // Five tables yield three queries, one for each of the first three. The third name holds a
    // double quote, which has to be doubled inside the quoted identifier or it would end the name
    // early.
    const std::vector<std::pair<std::string, std::vector<std::string>>> five { { "a", {} },
        { "b", {} }, { "c\"d", {} }, { "e", {} }, { "f", {} } };
    const auto dynamo = query_catalogue(DbEngine::Dynamo, five, "");
    ASSERT_EQ(dynamo.size(), 1U);
    ASSERT_EQ(dynamo[0].queries.size(), 3U);
    EXPECT_EQ(dynamo[0].queries[2].second, "SELECT * FROM \"c\"\"d\";");
    // A MariaDB name goes in with backticks.
    EXPECT_EQ(query_catalogue(DbEngine::Mariadb, { { "a b", {} } }, "")[0].queries[0].second,
        "SELECT *\nFROM `a b`\nORDER BY 1 DESC\nLIMIT 50;");

    // Each run of spaces, tabs and line breaks becomes one space, and both ends are trimmed.
    EXPECT_EQ(one_line("  SELECT *\n  FROM t\t\tWHERE x  "), "SELECT * FROM t WHERE x");
    // The preview is the line's first characters, read no further than they need.
    const std::string huge = "SELECT '" + std::string(5'000'000, 'x') + "'";
    // The limit counts characters after the white space is collapsed, not bytes. In the accented
    // case, eight characters up to the quote plus é, € and 😀 make 11, though they take 17 bytes; a
    // cut by bytes could split a character.
    struct Preview {
        std::string statement;
        std::size_t chars;
        std::string shown;
    } previews[] = {
        { "  SELECT *\n  FROM t  ", 300, "SELECT * FROM t" },
        { "SELECT *\n\n\n   FROM t", 10, "SELECT * F" },
        { "SELECT" + std::string(100'000, ' ') + "1", 8, "SELECT 1" },
        { "SELECT 'é€😀x'", 11, "SELECT 'é€😀" },
        { huge, 10, "SELECT 'xx" },
    };
    for (const auto& p : previews) {
        SCOPED_TRACE(p.shown);
        EXPECT_EQ(one_line_preview(p.statement, p.chars), p.shown);
        // The short way must agree with the plain one, which folds the whole statement first and
        // then cuts it. A change to the folding in one of them has to be made in the other.
        EXPECT_EQ(one_line_preview(p.statement, p.chars),
            std::string(tarvo_base::text::first_chars(one_line(p.statement), p.chars)));
    }
}

TEST(HistoryPanel, ChipsCountOverTheSearchAndFailuresAreNeitherReadsNorWrites)
{
    using tarvo_core::model::DbEngine;
    // Run 2 reads but failed, so it counts under failed alone: 4 runs, 2 reads (0 and 3), 1 write,
    // 1 failure.
    const std::vector<HistoryRun> runs { { "select * from users", true },
        { "update USERS set a = 1", true }, { "SELECT 1", false }, { "select 2", true } };
    struct Case {
        const char* search;
        std::uint8_t chip;
        std::vector<std::size_t> visible;
        std::array<std::size_t, 4> counts;
        const char* empty;
    };
    // Chips are 0 for everything, 1 reads, 2 writes and 3 failed, the same order as the counts.
    // The counts follow the search but not the chip: with chip 3 and no search one row is visible,
    // while the counts stay 4, 2, 1, 1.
    const std::vector<Case> cases {
        { "", 0, { 0, 1, 2, 3 }, { 4, 2, 1, 1 }, "" },
        { " Users ", 0, { 0, 1 }, { 2, 1, 1, 0 }, "" },
        { "", 3, { 2 }, { 4, 2, 1, 1 }, "" },
        { "select 1", 1, {}, { 1, 0, 0, 1 }, "Nothing matches \u201cselect 1\u201d" },
        { "users", 3, {}, { 2, 1, 1, 0 }, "Nothing matches \u201cusers\u201d" },
    };
    for (const auto& c : cases) {
        const auto r = history_rows(DbEngine::Postgres, runs, c.search, c.chip);
        EXPECT_EQ(r.visible, c.visible) << c.search;
        EXPECT_EQ(r.counts, c.counts) << c.search;
        // The text for an empty list is compared just when no row is visible, so the blank texts
        // in the other cases are never checked.
        if (r.visible.empty()) {
            EXPECT_EQ(history_empty(false, r.search, c.chip), c.empty);
        }
    }
    // An empty history has its own text. With runs present but no search, the text names the chip;
    // a search takes precedence over the chip, as in the cases above.
    EXPECT_EQ(history_empty(true, "", 0), "Nothing run yet.");
    EXPECT_EQ(history_empty(false, "", 1), "No reads yet.");
    EXPECT_EQ(history_empty(false, "", 3), "No failed yet.");
}

TEST(LookPanel, EachPickWritesItsFieldAndTheSwitchesFlip)
{
    using tarvo_state::databases::Density;
    using tarvo_state::databases::GridLook;
    using tarvo_state::databases::GridTheme;
    using tarvo_state::databases::NullDisplay;
    // The default look is the base for each case: theme Marro, zebra off and types on, which is
    // why the two flips below give true and false.
    const GridLook start;
    struct Case {
        LookPick pick;
        GridLook after;
    };
    GridLook paper = start, roomy = start, empty_set = start, zebra = start, no_types = start;
    paper.theme = GridTheme::Paper;
    roomy.density = Density::Roomy;
    empty_set.null_as = NullDisplay::EmptySet;
    zebra.zebra = true;
    no_types.types = false;
    const std::vector<Case> cases {
        { GridTheme::Paper, paper },
        // The current value is written again: the click still saves and recolours.
        { GridTheme::Marro, start },
        { Density::Roomy, roomy },
        { NullDisplay::EmptySet, empty_set },
        { FlipZebra {}, zebra },
        { FlipTypes {}, no_types },
    };
    // The type of the pick decides which field is written, and comparing the whole look shows that
    // the other fields stay as they were.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(picked(start, cases[i].pick), cases[i].after) << i;
    // A switch flips whatever it holds, both ways.
    EXPECT_EQ(picked(picked(start, FlipZebra {}), FlipZebra {}), start);
    // The empty-set choice is shown and stored as the one character.
    EXPECT_STREQ(tarvo_state::databases::null_display_json(NullDisplay::EmptySet), "\u2205");
}

TEST(LookPanel, AColourChipWritesACopyOnlyWhenTheRecordExistsAndItsColourChanges)
{
    using tarvo_core::model::ConnColor;
    Database a, b;
    a.id = tarvo_core::model::DatabaseId::new_v4();
    a.name = "Shop";
    a.color = ConnColor::Staging;
    b.id = tarvo_core::model::DatabaseId::new_v4();
    const std::vector<Database> saved { a, b };
    const auto missing = tarvo_core::model::DatabaseId::new_v4();
    struct Case {
        const std::vector<Database>* saved;
        tarvo_core::model::DatabaseId id;
        ConnColor colour;
        bool written;
    };
    // A result means there is something to save. The last case holds because b was never given a
    // colour and a new record starts at None.
    const std::vector<Case> cases {
        { &saved, a.id, ConnColor::Production, true },
        { &saved, a.id, ConnColor::Staging, false }, // already that colour
        { &saved, missing, ConnColor::Production, false }, // the record is gone
        { nullptr, a.id, ConnColor::Production, false }, // the vault is locked
        { &saved, b.id, ConnColor::None, false },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto change = colour_change(cases[i].saved, cases[i].id, cases[i].colour);
        ASSERT_EQ(change.has_value(), cases[i].written) << i;
        if (change) {
            // Comparing the whole record shows that nothing but the colour changes. The base is a
            // because the one written case is for a; a written case for b would need its own base.
            Database expected = a;
            expected.color = cases[i].colour;
            EXPECT_EQ(*change, expected) << i;
        }
    }
    // The chips in the panel's order, None hollow.
    std::vector<std::string> labels;
    for (const auto& c : colour_chips())
        labels.push_back(c.label);
    EXPECT_EQ(labels,
        (std::vector<std::string> {
            "None", "Production", "Staging", "Development", "Testing", "Local" }));
    EXPECT_EQ(colour_chips()[0].dot, nullptr);
}

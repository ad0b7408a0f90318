// What the results grid shows of a page, without a window: column widths, shown rows, sorting,
// the value filter's list, keyboard moves, scrolling into view and the row changes of a submit.

#include "tarvo-state/db_tab/db_grid.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace {

using namespace tarvo_state::db_grid;
using tarvo_db::Grid;
using tarvo_db::GridColumn;
using tarvo_db::RowChange;
using tarvo_db::Value;

Grid grid_of(std::vector<GridColumn> columns, const std::vector<std::vector<Value>>& rows)
{
    Grid g;
    g.columns = std::move(columns);
    g.values = tarvo_db::PackedRows::of(rows);
    return g;
}

// One text column holding the given values (none = NULL).
Grid texts(const std::vector<std::optional<std::string>>& values)
{
    std::vector<std::vector<Value>> rows;
    for (const auto& v : values)
        rows.push_back({ v ? Value::text(*v) : Value::null() });
    return grid_of({ { "v", "text" } }, rows);
}

TEST(DbGridModel, BaseWidthFollowsFlagsThenTheFirstTypeKeywordFound)
{
    struct Case {
        const char* type;
        bool key, numeric;
        float width;
    };
    // An empty name and no values: the header gives 84 (104 keyed) and the content 24, so the
    // width shows the base wherever it is larger.
    const Case cases[] = {
        { "bigint", true, true, 104 },
        { "bigint", false, true, 100 },
        { "character varying", false, false, 140 },
        { "timestamp with time zone", false, false, 182 },
        { "datetimeoffset", false, false, 182 },
        { "jsonb", false, false, 320 },
        { "M", false, false, 320 },
        { "MAP", false, false, 140 },
        { "MAP", false, true, 100 },
        { "objectId", false, false, 130 },
        { "object", false, false, 320 },
        { "varchar(2)", false, false, 90 },
        { "nchar(3)", false, false, 90 },
        { "char(20)", false, false, 140 },
        { "numeric(10,2)", false, true, 160 },
        { "boolean", false, false, 90 },
        { "uuid", false, false, 130 },
    };
    for (const auto& c : cases) {
        const std::vector<GridColumn> columns { { "", c.type, c.key, c.numeric } };
        const Grid g = grid_of(columns, {});
        EXPECT_EQ(column_widths(columns, { 0 }, g, {}, {}, false), std::vector<float> { c.width })
            << c.type;
    }
}

TEST(DbGridModel, HeaderAndContentWidenAColumnUpTo420)
{
    const std::string long_text(100, 'x');
    const std::vector<GridColumn> columns { { "id", "integer", true, true }, { "name", "text" },
        { std::string(60, 'n'), "text" } };
    const Grid g = grid_of(columns,
        { { Value::integer(7), Value::text(long_text), Value::null() },
            { Value::integer(8), Value::text(std::string(10'000'000, 'y')), Value::null() } });
    const auto rows = screen_rows(g, false, 0, 50, {}, 0);
    // id: 104 + 2 × 8 = 120 over its base of 90; types on add 6.5 a character of "integer".
    EXPECT_EQ(column_widths(columns, { 0, 1, 2 }, g, rows, {}, false),
        (std::vector<float> { 120, 360, 420 }));
    EXPECT_EQ(column_widths(columns, { 0 }, g, rows, {}, true), std::vector<float> { 165.5F });
    // The counts kept per page give the same widths as measuring the cells on screen.
    const NewRows added { { std::nullopt, std::string(50, 'z'), std::nullopt } };
    const auto with_new = screen_rows(g, false, 0, 50, { { 0, { "7" } } }, 1);
    EXPECT_EQ(
        column_widths(columns, { 0, 1, 2 }, page_lengths(g), g.row_count(), with_new, added, true),
        column_widths(columns, { 0, 1, 2 }, g, with_new, added, true));
    // Only the rows on screen count: with the long rows filtered away the content is short.
    const auto none = screen_rows(g, false, 0, 50, { { 0, { "9" } } }, 0);
    EXPECT_EQ(column_widths(columns, { 1 }, g, none, {}, false), std::vector<float> { 140 });
    // Code points, not bytes: 30 three-byte characters are 30 wide.
    std::string wide;
    for (int i = 0; i < 30; ++i)
        wide += "\u05d0";
    const Grid rtl = texts({ wide });
    EXPECT_FLOAT_EQ(
        column_widths(rtl.columns, { 0 }, rtl, screen_rows(rtl, false, 0, 50, {}, 0), {}, false)[0],
        30 * 7.6F + 24);
}

// The header's width counts the code points of the name at 8 and, with types shown, of the
// type text as reported at 6.5, over 84 (104 for a key column); the base stays the least.
TEST(DbGridModel, HeaderWidthIsEstimatedFromItsCharacterCounts)
{
    std::string cjk;
    for (int i = 0; i < 10; ++i)
        cjk += "\u540d";
    const std::vector<GridColumn> columns { { "mw", "Boolean" }, { "id", "integer", true, true },
        { "wide", "Number" }, { cjk, "text" } };
    const Grid g = grid_of(columns, {});
    struct Case {
        bool types;
        std::vector<float> widths;
    };
    const Case cases[] = {
        // 84 + 2 × 8 + 7 × 6.5; 104 + 2 × 8 + 7 × 6.5; 84 + 4 × 8 + 6 × 6.5; 84 + 10 × 8 + 4 × 6.5.
        { true, { 145.5F, 165.5F, 155, 190 } },
        // Over the bases of 90 and 140 only where the name is long enough.
        { false, { 100, 120, 140, 164 } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(column_widths(columns, { 0, 1, 2, 3 }, g, {}, {}, c.types), c.widths) << c.types;
        ShownKey key;
        key.grid = std::make_shared<const Grid>(g);
        key.types = c.types;
        EXPECT_EQ(shown(key)->widths, c.widths) << c.types;
    }
}

// The counts are those of the cells as shown: 1 and 0 of a boolean column are "true" and "false",
// NULL and the end of a short row count nothing.
TEST(DbGridModel, PageLengthsCountTheShownTextOfEveryCell)
{
    const std::vector<GridColumn> columns { { "ok", "boolean" }, { "n", "integer", false, true },
        { "t", "text" } };
    const Grid g = grid_of(columns,
        { { Value::integer(1), Value::integer(1), Value::text("abc") },
            { Value::integer(0), Value::integer(-12), Value::null() }, { Value::null() } });
    const PageLengths want { { 4, 5, NO_CELL }, { 1, 3, NO_CELL }, { 3, NO_CELL, NO_CELL } };
    EXPECT_EQ(page_lengths(g), want);

    // Every kind of value, in a boolean column and in columns of other types (a timestamp with
    // and without zone, a numeric): each count is that of the cell's shown text.
    const std::vector<Value> kinds { Value::null(), Value::integer(1), Value::integer(0),
        Value::integer(7), Value::integer(-1),
        Value::integer(std::numeric_limits<std::int64_t>::min()),
        Value::integer(std::numeric_limits<std::int64_t>::max()), Value::decimal("1"),
        Value::decimal("0"), Value::decimal("10.25"), Value::decimal("-0.000001"),
        Value::floating(1.0), Value::floating(0.5), Value::boolean(false), Value::boolean(true),
        Value::text(std::string(1001, 'q')), Value::text("\u05d0\u05d1"),
        Value::text("e\u0301e\u0301"), Value::text("\u6f22\u5b57"), Value::text(""),
        Value::date_time({ { 2024, 1, 2 }, { 3, 0 } }),
        Value::date_time({ { 2016, 12, 31 }, { 86399, 1'000'000'000 } }),
        Value::date_time({ { -44, 3, 15 }, { 0, 0 } }), Value::date({ 2024, 2, 29 }),
        Value::date({ 12345, 1, 1 }), Value::time({ 3661, 5 }), Value::bytes({ 1 }),
        Value::array({}), Value::unsupported("interval") };
    std::vector<std::vector<Value>> kind_rows;
    for (const auto& v : kinds)
        kind_rows.push_back({ v, v, v, v, v });
    const Grid mixed
        = grid_of({ { "b", "bool" }, { "t", "text" }, { "at", "timestamp with time zone" },
                      { "local", "timestamp without time zone" }, { "n", "numeric" } },
            kind_rows);
    const auto counted = page_lengths(mixed);
    auto shown_count = [](const tarvo_db::Cell& cell) {
        if (cell.kind == tarvo_db::Cell::Kind::Bool)
            return std::size_t(cell.flag ? 4 : 5);
        std::size_t n = 0;
        for (unsigned char ch : cell.text)
            n += (ch & 0xC0) != 0x80;
        return std::min<std::size_t>(n, 46);
    };
    for (std::size_t r = 0; r < kinds.size(); ++r)
        for (std::size_t c = 0; c < mixed.columns.size(); ++c) {
            const auto cell = mixed.cell(r, c);
            EXPECT_EQ(counted[c][r],
                cell.kind == tarvo_db::Cell::Kind::Null ? NO_CELL : shown_count(cell))
                << r << ", column " << c;
        }

    // A page large enough to be counted on several threads, whose row count does not divide
    // evenly among them, and short rows near the parts' edges: the same counts.
    std::vector<std::vector<Value>> many;
    for (int i = 0; i < 40'003; ++i) {
        if (i % 10'001 == 0)
            many.push_back({ Value::integer(i % 2) });
        else
            many.push_back({ Value::integer(i % 2), Value::integer(i * 7),
                Value::text(std::string(static_cast<std::size_t>(i % 50), 'x')) });
    }
    const Grid big = grid_of(columns, many);
    const auto alone = page_lengths(big);
    for (unsigned threads : { 2U, 3U, 4U, 16U })
        EXPECT_EQ(page_lengths(big, threads), alone) << threads << " threads";
    EXPECT_EQ(alone[2][49], 46) << "counted up to where the width stops growing";
    EXPECT_EQ(alone[1][10'001], NO_CELL);

    // A console's second page window, large enough to be counted in parts, counts its own rows
    // as the whole page does and nothing outside it.
    ShownKey key;
    key.grid = std::make_shared<const Grid>(big);
    key.console = true;
    key.page = 1;
    key.page_size = 20'000;
    const auto second = shown(key);
    ASSERT_TRUE(second->lengths);
    for (std::size_t c = 0; c < columns.size(); ++c)
        for (std::size_t r = 0; r < big.row_count(); ++r)
            ASSERT_EQ((*second->lengths)[c][r], r >= 20'000 && r < 40'000 ? alone[c][r] : NO_CELL)
                << "column " << c << ", row " << r;
}

TEST(DbGridModel, ScreenRowsPageTheConsoleFilterTheWindowAndAppendNewRows)
{
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 250; ++i)
        rows.push_back({ Value::integer(i) });
    const Grid g = grid_of({ { "n", "int", false, true } }, rows);
    const auto console = screen_rows(g, true, 2, 100, {}, 0);
    ASSERT_EQ(console.size(), 50u);
    EXPECT_EQ(console.front(), (ScreenRow { 200, 201 }));
    EXPECT_EQ(console.back(), (ScreenRow { 249, 250 }));
    // A table browse holds one fetched page: all of it, numbered from the page's first row.
    const auto browse = screen_rows(g, false, 2, 100, {}, 0);
    EXPECT_EQ(browse.front(), (ScreenRow { 0, 201 }));

    // NULL ticked in a column keeps NULL cells and rows too short to have the column.
    const Grid short_rows = grid_of({ { "a", "text" }, { "b", "text" } },
        { { Value::text("x"), Value::null() }, { Value::text("y") },
            { Value::text("z"), Value::text("kept out") } });
    const Filters only_null { { 1, { std::nullopt } } };
    auto kept = screen_rows(short_rows, false, 0, 50, only_null, 2);
    EXPECT_EQ(kept, (std::vector<ScreenRow> { { 0, 1 }, { 1, 2 }, { 3, 0 }, { 4, 0 } }))
        << "new rows follow unfiltered, numbered 0, their data index after the page's rows";
    EXPECT_TRUE(screen_rows(short_rows, false, 0, 50, { { 0, {} } }, 0).empty());
}

// A console's page window is measured when it is shown: the widths kept from one page are not
// those of the next.
TEST(DbGridModel, ShownWidthsFollowTheConsolePageShown)
{
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 250; ++i)
        rows.push_back({ Value::text(i < 200 ? "a" : std::string(40, 'w')) });
    const auto g = std::make_shared<const Grid>(grid_of({ { "t", "text" } }, rows));
    auto key = [&](std::uint32_t page) {
        return ShownKey { g, true, page, 100, {}, {}, {}, false };
    };
    const auto first = shown(key(0));
    const auto last = shown(key(2), first.get());
    EXPECT_EQ(last->widths, column_widths(g->columns, last->visible, *g, last->rows, {}, false));
    EXPECT_GT(last->widths[0], first->widths[0]);
    EXPECT_EQ(shown(key(0), last.get())->widths, first->widths);
}

TEST(DbGridModel, OrderTextNamesTheSortedColumnAndAHeaderClickCyclesIt)
{
    const std::vector<GridColumn> columns { { "id", "int" }, { "name", "text" } };
    struct Case {
        const char* order;
        std::optional<std::size_t> column;
        bool descending;
        const char* next_for_name;
    };
    const Case cases[] = {
        { "", std::nullopt, false, "name" },
        { "Name DESC", 1, true, "" },
        { "name descending", 1, false, "name desc" },
        { "  name   desc  ", 1, true, "" },
        { "nope", std::nullopt, false, "name" },
        { "id desc", 0, true, "name" },
    };
    for (const auto& c : cases) {
        const auto sorted = sorted_column(c.order, columns);
        EXPECT_EQ(sorted.has_value(), c.column.has_value()) << c.order;
        if (sorted && c.column) {
            EXPECT_EQ(sorted->column, *c.column) << c.order;
            EXPECT_EQ(sorted->descending, c.descending) << c.order;
        }
        EXPECT_EQ(next_order(c.order, columns, 1), c.next_for_name) << c.order;
    }
}

TEST(DbGridModel, FilterValuesListNullEmptyThenBytesWithCountsAndSearch)
{
    const Grid g = texts({ "b", "a", "B", "ab", "", std::nullopt, "a", "null and void" });
    using V = std::vector<std::pair<std::optional<std::string>, std::size_t>>;
    EXPECT_EQ(filter_values(g, { 0, 8 }, 0, ""),
        (V { { std::nullopt, 1 }, { "", 1 }, { "B", 1 }, { "a", 2 }, { "ab", 1 }, { "b", 1 },
            { "null and void", 1 } }));
    EXPECT_EQ(
        filter_values(g, { 0, 8 }, 0, " NU "), (V { { std::nullopt, 1 }, { "null and void", 1 } }));
    EXPECT_EQ(filter_values(g, { 0, 8 }, 0, "   ").size(), 7u);
    // Only the rows in scope: a console's client page.
    EXPECT_EQ(filter_values(g, rows_in_scope(8, true, 1, 3), 0, ""),
        (V { { std::nullopt, 1 }, { "", 1 }, { "ab", 1 } }));
    const Grid flags
        = grid_of({ { "f", "boolean" } }, { { Value::boolean(true) }, { Value::boolean(false) } });
    EXPECT_EQ(filter_values(flags, { 0, 2 }, 0, ""), (V { { "false", 1 }, { "true", 1 } }));
}

TEST(DbGridModel, KeysMoveOverTheShownRowsAndColumns)
{
    std::vector<ScreenRow> rows;
    for (std::size_t i = 0; i < 7; ++i)
        rows.push_back({ i * 2, i + 1 }); // every second row filtered out
    const std::vector<std::size_t> visible { 0, 2, 3 }; // column 1 hidden
    struct Case {
        GridPos start;
        const char* key;
        std::size_t step;
        std::size_t row;
        std::optional<std::size_t> column;
    };
    const Case cases[] = {
        { { 0, 2 }, "up", 10, 0, 1 }, { { 12, 2 }, "down", 10, 6, 1 },
        { { 10, 0 }, "pagedown", 5, 6, 0 }, { { 10, 0 }, "pageup", 3, 2, 0 },
        { { 4, std::nullopt }, "right", 10, 2, 0 }, { { 4, std::nullopt }, "left", 10, 2, 0 },
        { { 4, 3 }, "right", 10, 2, 2 }, { { 4, 0 }, "end", 10, 2, 2 },
        { { 4, 3 }, "home", 10, 2, 0 },
        { { 4, 1 }, "down", 10, 3, std::nullopt }, // a hidden column: whole rows
        { { 5, 0 }, "down", 10, 1, 0 }, // a row not shown starts from the first
    };
    for (const auto& c : cases) {
        auto m = grid_move(rows, visible, c.start, c.key, c.step);
        ASSERT_TRUE(m) << c.key;
        EXPECT_EQ(m->row, c.row) << c.key << " from " << c.start.data;
        EXPECT_EQ(m->column, c.column) << c.key << " from " << c.start.data;
    }
    EXPECT_FALSE(grid_move(rows, visible, { 0, 0 }, "tab", 10));
    EXPECT_FALSE(grid_move({}, visible, { 0, 0 }, "down", 10));
    EXPECT_FALSE(grid_move(rows, {}, { 0, 0 }, "down", 10));
}

TEST(DbGridModel, RevealScrollsOnlyWhenTheSpanIsOutOfView)
{
    EXPECT_EQ(reveal_offset(300, 200, 100, 30), std::optional(100.0F)) << "above: to the top";
    EXPECT_EQ(reveal_offset(0, 200, 400, 30), std::optional(230.0F)) << "below: to the bottom";
    EXPECT_EQ(reveal_offset(100, 200, 150, 30), std::nullopt) << "in view";
    EXPECT_EQ(reveal_offset(0, 0, 400, 30), std::nullopt) << "not laid out yet";
}

TEST(DbGridModel, RowChangesAreEditsDeletesThenInsertsOfTheTextsTyped)
{
    const std::vector<GridColumn> columns { { "id", "integer", true, true }, { "name", "text" },
        { "qty", "integer", false, true }, { "flag", "boolean" } };
    const Grid page = grid_of(columns,
        { { Value::integer(1), Value::text("a"), Value::integer(1), Value::integer(1) },
            { Value::integer(2), Value::text("b"), Value::integer(2), Value::integer(0) } });
    const Edits edits { { { 0, 2 }, "43" }, { { 0, 3 }, "false" }, { { 1, 1 }, "dropped" },
        { { 0, 1 }, std::nullopt }, { { 5, 1 }, "gone" } };
    const NewRows new_rows { { std::nullopt, "", std::nullopt, std::nullopt },
        { std::nullopt, std::nullopt, std::nullopt, std::nullopt } };
    auto changes = row_changes(page, edits, { 1 }, new_rows);
    // The edits of row 0 in column order, none of the row marked for delete or of a row past
    // the page; then the delete; then the inserts with the cells typed into them.
    ASSERT_EQ(changes.size(), 6u);
    using E = RowChange::Edit;
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::size_t>> expected {
        { "name", std::nullopt, 0 }, { "qty", "43", 0 }, { "flag", "false", 0 }
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto* e = std::get_if<E>(&changes[i].change);
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(std::tie(e->column, e->value, e->row), expected[i]) << i;
    }
    ASSERT_TRUE(std::holds_alternative<RowChange::Delete>(changes[3].change));
    EXPECT_EQ(std::get<RowChange::Delete>(changes[3].change).row, 1u);
    const auto& first = std::get<RowChange::Insert>(changes[4].change);
    EXPECT_EQ(first.values,
        (std::vector<std::pair<std::string, std::optional<std::string>>> { { "name", "" } }));
    EXPECT_TRUE(std::get<RowChange::Insert>(changes[5].change).values.empty())
        << "an untouched new row inserts defaults";
}

TEST(DbGridModel, PagerCountsAndThePageSizeMenuRows)
{
    EXPECT_EQ(shown_range(250, 0, 100), "1\u2013100");
    EXPECT_EQ(shown_range(250, 2, 100), "201\u2013250");
    EXPECT_EQ(shown_range(1234, 0, 50), "1\u201350");
    EXPECT_EQ(page_count(250, 100), 3u);
    EXPECT_EQ(page_count(100, 100), 1u);
    EXPECT_EQ(page_count(0, 100), 1u);
    EXPECT_EQ(page_size_rows(75), (std::vector<std::uint32_t> { 10, 50, 75, 100, 250, 500, 1000 }));
    EXPECT_EQ(page_size_rows(100000), (std::vector<std::uint32_t> { 10, 50, 100, 250, 500, 1000 }));
}

} // namespace

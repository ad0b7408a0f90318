#include "tarvo-state/pickers/filter_list.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tarvo_state::filter_list;

TEST(FilterList, ArrowKeysWrapRoundTheRows)
{
    struct Case {
        std::size_t selected;
        int delta;
        std::size_t rows;
        std::size_t expected;
    };
    const Case cases[] = {
        { 0, +1, 3, 1 },
        { 2, +1, 3, 0 },
        { 0, -1, 3, 2 },
        { 1, -1, 3, 0 },
        { 7, +1, 3, 0 }, // a selection past the end counts as the last row
        { 7, -1, 3, 1 },
        { 0, +1, 1, 0 },
        { 4, -1, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(step_selection(c.selected, c.delta, c.rows), c.expected)
            << c.selected << " " << c.delta << " " << c.rows;
}

// A new query starts again at the first row; otherwise the selection stays, pulled back onto a
// list that got shorter.
TEST(FilterList, ADrawingKeepsTheSelectionOnTheList)
{
    struct Case {
        std::size_t selected;
        bool query_changed;
        std::size_t rows;
        std::size_t expected;
    };
    const Case cases[] = {
        { 2, false, 5, 2 },
        { 2, true, 5, 0 },
        { 4, false, 2, 1 }, // the list shrank under the selection
        { 4, true, 2, 0 },
        { 3, false, 0, 0 }, // nothing left
        { 0, false, 1, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(drawn_selection(c.selected, c.query_changed, c.rows), c.expected)
            << c.selected << " " << c.query_changed << " " << c.rows;
}

// Two sections of 3 and 2 rows, 10 px of padding, a 5 px divider, 20 px headings and 30 px rows:
// row 3 (the first of the second section) starts at 10 + 20 + 90 + 5 + 20 = 145.
TEST(FilterList, TheSelectedRowScrollsIntoViewAndNoFurther)
{
    const std::vector<std::size_t> rows { 3, 2 };
    const Heights h { 10, 5, 20, 30 };
    EXPECT_EQ(row_top(rows, 0, h), 30);
    EXPECT_EQ(row_top(rows, 3, h), 145);
    EXPECT_EQ(row_top(rows, 9, h), 205) << "past the end: the end of the list";
    struct Case {
        std::size_t selected;
        float offset, shown, expected;
    };
    const Case cases[] = {
        { 0, 80, 100, 0 }, // the first row shows its heading too
        { 1, 0, 100, 0 }, // already in view (60..90)
        { 3, 0, 100, 75 }, // below: its bottom (175) at the view's bottom
        { 3, 150, 100, 145 }, // above: its top at the view's top
        { 4, 100, 100, 105 },
        { 2, 0, 0, 0 }, // not laid out yet: left alone
        { 2, 40, -1, 40 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(revealed_offset(rows, c.selected, h, c.offset, c.shown), c.expected)
            << c.selected << " at " << c.offset;
}

} // namespace

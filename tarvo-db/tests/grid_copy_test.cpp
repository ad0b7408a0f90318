// A copy of a grid is independent of the original, and its cells follow its columns.

#include "tarvo-db/ops/grid.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db;

TEST(Grid, CopiesAreDeepAndCellsFollowTheColumns)
{
    tarvo_db_core::query::QueryResult r;
    // Both columns have the Integer kind, so only the type text "bool" can turn the 1 and 0 of
    // flag into booleans.
    r.columns = { { "flag", "bool", true, false, tarvo_db_core::query::ColumnKind::Integer },
        { "n", "int8", true, false, tarvo_db_core::query::ColumnKind::Integer } };
    r.rows = { { Value::integer(1), Value::integer(1) }, { Value::integer(0), Value::null() } };
    Grid g = ops::grid(std::move(r));
    EXPECT_FALSE(g.columns[0].numeric);
    EXPECT_EQ(g.cell(0, 0), Cell::boolean(true));
    EXPECT_EQ(g.cell(0, 1), Cell::number("1"));
    EXPECT_EQ(g.cell(1, 1), Cell::null());
    // The copy is taken before the append, so shared row storage would show up as a third row in
    // it.
    Grid copy = g;
    g.values.append({ Value::integer(5), Value::integer(5) });
    EXPECT_EQ(copy.row_count(), 2u);
    EXPECT_EQ(g.row_count(), 3u);
    // Raw values stay integers even where cell() shows a boolean.
    EXPECT_EQ(copy.values[1][0], Value::integer(0));
}

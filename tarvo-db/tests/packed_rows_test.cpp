// Packed grid rows give back exactly the values that went in, of every kind, and a copy
// of a grid is independent of the original.

#include "tarvo-db/ops/grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarvo_db;
namespace core = tarvo_db_core::core;

// Four rows go into one PackedRows and are read back by row, by cell, by index and by iteration.
TEST(PackedRows, EveryValueKindRoundTrips)
{
    // The text holding a NUL is built with its length, 3 + 1 + 6 + 1 + 2 + 4 = 17 bytes; from the
    // bare literal it would end after "nul". Negative zero must stay at index 7, where the sign
    // check below reads it.
    const std::vector<Value> row = {
        Value::null(),
        Value::boolean(true),
        Value::boolean(false),
        Value::integer(0),
        Value::integer(-1),
        Value::integer(std::numeric_limits<std::int64_t>::min()),
        Value::integer(std::numeric_limits<std::int64_t>::max()),
        Value::floating(-0.0),
        Value::floating(std::numeric_limits<double>::infinity()),
        Value::text(""),
        Value::text(std::string("nul\0inside é🙂", 17)),
        Value::bytes({ 0, 255, 0, 7 }),
        Value::json(R"({"a":[1,2]})"),
        Value::decimal("-12345678901234567890.000001"),
        Value::date_time({ { -4713, 11, 24 }, { 86399, 999999999 } }),
        Value::date({ 9999, 12, 31 }),
        Value::time({ 0, 1 }),
        Value::array({ Value::integer(1), Value::null(), Value::array({ Value::text("deep") }) }),
        Value::document({ { "b", Value::boolean(true) },
            { "a", Value::document({ { "x", Value::floating(1.5) } }) } }),
        Value::object_id("65f0c0ffee"),
        Value::unsupported("interval"),
    };
    PackedRows p;
    p.append(row);
    // An empty row still takes an index, so the large text lands in row 2.
    p.append({});
    p.append({ Value::text(std::string(3 << 20, 'x')) }); // larger than one block
    p.append({ Value::integer(42) });
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p.row(0), row);
    for (std::size_t c = 0; c < row.size(); ++c)
        EXPECT_EQ(p.value(0, c), row[c]) << c;
    // The row has 21 values, so column 21 is the first one missing and reads as null.
    EXPECT_EQ(p.value(0, row.size()), Value::null()); // past the end of the row
    EXPECT_EQ(p.row_size(1), 0u);
    EXPECT_EQ(p.value(2, 0).get_if<core::Text>()->text.size(), std::size_t(3 << 20));
    EXPECT_EQ(p[3][0], Value::integer(42));
    // -0.0 == 0.0 holds, so the comparisons above would miss a lost sign.
    EXPECT_TRUE(std::signbit(*p.value(0, 7).get_if<double>()));

    std::size_t walked = 0;
    for (const auto& r : p)
        walked += r.size();
    // 21 + 0 + 1 + 1 values, 23 in all.
    EXPECT_EQ(walked, row.size() + 2);

    PackedRows tail = PackedRows::of({ { Value::text("after") } });
    p.splice(std::move(tail));
    EXPECT_EQ(p.size(), 5u);
    EXPECT_EQ(p[4][0], Value::text("after"));
}

TEST(PackedRows, GridCopiesAreDeepAndCellsFollowTheColumns)
{
    tarvo_db_core::query::QueryResult r;
    // Both columns have the kind Integer; the declared type "bool" is what turns the first one's 1
    // into a true cell.
    r.columns = { { "flag", "bool", true, false, tarvo_db_core::query::ColumnKind::Integer },
        { "n", "int8", true, false, tarvo_db_core::query::ColumnKind::Integer } };
    r.rows = { { Value::integer(1), Value::integer(1) }, { Value::integer(0), Value::null() } };
    Grid g = ops::grid(std::move(r));
    EXPECT_FALSE(g.columns[0].numeric);
    EXPECT_EQ(g.cell(0, 0), Cell::boolean(true));
    EXPECT_EQ(g.cell(0, 1), Cell::number("1"));
    EXPECT_EQ(g.cell(1, 1), Cell::null());
    Grid copy = g;
    g.values.append({ Value::integer(5), Value::integer(5) });
    EXPECT_EQ(copy.row_count(), 2u);
    EXPECT_EQ(g.row_count(), 3u);
    // The stored value is still the integer 0: the boolean exists in the cell, not in the packed
    // row.
    EXPECT_EQ(copy.values[1][0], Value::integer(0));
}

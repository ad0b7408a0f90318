// Packed rows give back exactly the values that went in, of every kind, whether a row went in
// as values or was written a cell at a time.

#include "db/core/query/packed_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using tarvo_db_core::core::Value;
using tarvo_db_core::query::PackedRows;
namespace core = tarvo_db_core::core;

TEST(PackedRows, EveryValueKindRoundTrips)
{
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
    p.append({});
    p.append({ Value::text(std::string(3 << 20, 'x')) }); // larger than one block
    p.append({ Value::integer(42) });
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p.row(0), row);
    for (std::size_t c = 0; c < row.size(); ++c)
        EXPECT_EQ(p.value(0, c), row[c]) << c;
    EXPECT_EQ(p.value(0, row.size()), Value::null()); // past the end of the row
    EXPECT_EQ(p.row_size(1), 0u);
    EXPECT_EQ(p.value(2, 0).get_if<core::Text>()->text.size(), std::size_t(3 << 20));
    EXPECT_EQ(p[3][0], Value::integer(42));
    EXPECT_TRUE(std::signbit(*p.value(0, 7).get_if<double>()));

    std::size_t walked = 0;
    for (const auto& r : p)
        walked += r.size();
    EXPECT_EQ(walked, row.size() + 2);

    PackedRows tail = PackedRows::of({ { Value::text("after") } });
    p.splice(std::move(tail));
    EXPECT_EQ(p.size(), 5u);
    EXPECT_EQ(p[4][0], Value::text("after"));
}

// A row's cells read in place give each value's kind, its value, the payload of the kinds read
// raw and, for the kinds stored as text, that text; the walk passes each cell once, in order.
TEST(PackedRows, CellsReadInPlaceAreTheValues)
{
    const core::DateTime at { { 2024, 1, 1 }, { 1, 2 } };
    const std::vector<Value> row = { Value::null(), Value::boolean(true), Value::integer(-3),
        Value::floating(2.5), Value::text(std::string("a\0b", 3)), Value::bytes({ 9 }),
        Value::json("[1]"), Value::decimal("1.50"), Value::date_time(at), Value::date({ 1, 2, 3 }),
        Value::time({ 4, 5 }), Value::array({ Value::text("x") }),
        Value::document({ { "k", Value::null() } }), Value::object_id("65f0"),
        Value::unsupported("interval"), Value::boolean(false),
        Value::integer(std::numeric_limits<std::int64_t>::min()),
        Value::integer(std::numeric_limits<std::int64_t>::max()) };
    PackedRows p;
    p.append({ Value::integer(1) });
    p.append(row);
    p.append({});
    std::vector<PackedRows::CellRef> cells;
    for (auto walk = p.walk(1); walk.left() > 0;)
        cells.push_back(walk.next());
    ASSERT_EQ(cells.size(), row.size());
    for (std::size_t c = 0; c < row.size(); ++c) {
        EXPECT_EQ(cells[c].kind(), row[c].kind()) << c;
        EXPECT_EQ(cells[c].value(), row[c]) << c;
        const auto* n = row[c].get_if<std::int64_t>();
        EXPECT_EQ(cells[c].integer(), n ? *n : 0) << c;
        const auto* b = row[c].get_if<bool>();
        EXPECT_EQ(cells[c].flag(), b && *b) << c;
    }
    EXPECT_EQ(cells[4].text(), std::string_view("a\0b", 3));
    EXPECT_EQ(cells[6].text(), "[1]");
    EXPECT_EQ(cells[7].text(), "1.50");
    EXPECT_EQ(cells[13].text(), "65f0");
    EXPECT_EQ(cells[14].text(), "interval");
    EXPECT_EQ(cells[2].text(), "");
    EXPECT_EQ(cells[8].date_time(), at);
    EXPECT_EQ(cells[8].date(), at.date);
    EXPECT_EQ(cells[9].date(), (core::Date { 1, 2, 3 }));
    EXPECT_EQ(cells[9].date_time(), core::DateTime {}) << "a date has no date-time";
    EXPECT_EQ(cells[2].date(), core::Date {});
    EXPECT_EQ(p.walk(2).left(), 0u);
    auto first = p.walk(0);
    ASSERT_EQ(first.left(), 1u);
    EXPECT_EQ(first.next().value(), Value::integer(1));
    EXPECT_EQ(first.left(), 0u);
}

// A cell counted in place counts what its value's shown text counts, for every kind, at the
// ends of the fixed date and time forms and on both sides of the 1,000-byte cut of a text.
TEST(PackedRows, CellsCountedInPlaceCountTheirShownText)
{
    std::string combining;
    for (int i = 0; i < 30; ++i)
        combining += "e\u0301"; // a letter and its combining accent: two code points
    std::string wide;
    for (int i = 0; i < 30; ++i)
        wide += "\u6f22"; // one code point shown two columns wide
    const std::vector<Value> values = {
        Value::null(),
        Value::boolean(true),
        Value::boolean(false),
        Value::integer(0),
        Value::integer(-1),
        Value::integer(9),
        Value::integer(10),
        Value::integer(-10),
        Value::integer(std::numeric_limits<std::int64_t>::min()),
        Value::integer(std::numeric_limits<std::int64_t>::max()),
        Value::floating(0.1),
        Value::floating(-1e300),
        Value::text(""),
        Value::text("name-42"),
        Value::text(combining),
        Value::text(wide),
        Value::text(std::string(1000, 'x')),
        Value::text(std::string(1001, 'x')),
        Value::text(std::string(999, 'x') + "\u00e9"), // 1,001 bytes, cut before the last one
        Value::json(R"({"a":1})"),
        Value::decimal("-12345678901234567890.000001"),
        Value::decimal("NaN"),
        Value::bytes({ 1, 2, 3 }),
        Value::array({ Value::integer(1) }),
        Value::document({ { "k", Value::null() } }),
        Value::object_id("65a1"),
        Value::unsupported("interval"),
        Value::date({ 2024, 1, 2 }),
        Value::date({ 0, 1, 1 }),
        Value::date({ 9999, 12, 31 }),
        Value::date({ -1, 3, 4 }),
        Value::date({ 10000, 1, 1 }),
        Value::time({ 3661, 5 }),
        Value::time({ 99 * 3600 + 59, 0 }),
        Value::time({ 100 * 3600, 0 }),
        Value::date_time({ { 2024, 1, 1 }, { 0, 0 } }),
        Value::date_time({ { 2016, 12, 31 }, { 86399, 1'000'000'000 } }),
        Value::date_time({ { 10000, 1, 1 }, { 0, 0 } }),
        Value::date_time({ { -4713, 11, 24 }, { 86399, 999'999'999 } }),
        Value::date_time({ { 2024, 1, 1 }, { 100 * 3600, 0 } }),
    };
    auto shown = [](const Value& v, std::size_t limit) {
        std::size_t n = 0;
        for (unsigned char c : core::as_display_string_truncated(v))
            if ((c & 0xC0) != 0x80 && ++n >= limit)
                break;
        return n;
    };
    PackedRows p;
    p.append(values);
    auto walk = p.walk(0);
    for (const auto& v : values) {
        ASSERT_GT(walk.left(), 0u);
        const auto cell = walk.next();
        for (std::size_t limit : { std::size_t(3), std::size_t(46), std::size_t(5000) })
            EXPECT_EQ(cell.display_code_points(limit), shown(v, limit))
                << core::as_display_string_truncated(v).substr(0, 40) << " up to " << limit;
    }
    EXPECT_EQ(walk.left(), 0u);
}

// A row written a cell at a time is the row appended as values; a row copied with leading cells
// keeps its own cells behind them.
TEST(PackedRows, CellsWrittenOneByOneAndRowsCopiedBehindLeadingCells)
{
    const core::DateTime at { { 2024, 2, 29 }, { 3600, 500 } };
    // Dates and times at the ends of their fields take the longest varints.
    const core::Date earliest { INT32_MIN, 12, 31 };
    const core::Time longest { UINT32_MAX, UINT32_MAX };
    const core::DateTime latest { { INT32_MAX, 1, 1 }, longest };
    PackedRows whole, cells;
    whole.append({ Value::null(), Value::boolean(false), Value::integer(-7), Value::floating(2.5),
        Value::text("t"), Value::decimal("1.20"), Value::json("[1]"), Value::date({ 1, 2, 3 }),
        Value::time({ 5, 6 }), Value::date_time(at), Value::array({ Value::integer(1) }),
        Value::date(earliest), Value::time(longest), Value::date_time(latest),
        Value::unsupported("interval") });
    cells.begin_row();
    cells.put_null();
    cells.put_bool(false);
    cells.put_int(-7);
    cells.put_float(2.5);
    cells.put_text("t");
    cells.put_decimal("1.20");
    cells.put_json("[1]");
    cells.put_date({ 1, 2, 3 });
    cells.put_time({ 5, 6 });
    cells.put_date_time(at);
    cells.put(Value::array({ Value::integer(1) }));
    cells.put_date(earliest);
    cells.put_time(longest);
    cells.put_date_time(latest);
    cells.put_unsupported("interval");
    cells.end_row();
    cells.begin_row();
    cells.end_row();
    // A row of more cells than one byte of its count holds.
    std::vector<Value> wide;
    cells.begin_row();
    for (int i = 0; i < 300; ++i) {
        wide.push_back(Value::integer(i));
        cells.put_int(i);
    }
    cells.end_row();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells.row(0), whole.row(0));
    EXPECT_EQ(cells.row_size(1), 0u);
    EXPECT_EQ(cells.row(2), wide);

    PackedRows prefixed;
    prefixed.append_prefixed({ Value::integer(3), Value::text("cpu") }, cells, 0);
    prefixed.append_prefixed({}, cells, 1);
    auto first = whole.row(0);
    first.insert(first.begin(), { Value::integer(3), Value::text("cpu") });
    EXPECT_EQ(prefixed.row(0), first);
    EXPECT_EQ(prefixed.row_size(1), 0u);
}

// A result handed over in many chunks, small ones, large ones taken over whole and one holding
// a row larger than a block, keeps every row in order, and rows added after it follow.
TEST(PackedRows, ManyChunksSplicedKeepEveryRowInOrder)
{
    PackedRows all;
    std::size_t next = 0;
    for (int chunk = 0; chunk < 300; ++chunk) {
        PackedRows part;
        const int rows = chunk % 50 == 7 ? 20000 : 97;
        for (int r = 0; r < rows; ++r) {
            part.begin_row();
            part.put_int(static_cast<std::int64_t>(next++));
            part.put_text(chunk == 150 && r == 3 ? std::string(3 << 20, 'y') : "row");
            part.end_row();
        }
        if (rows > 97)
            part.shrink_to_fit();
        all.splice(std::move(part));
    }
    all.begin_row();
    all.put_int(static_cast<std::int64_t>(next++));
    all.put_text("row");
    all.end_row();
    ASSERT_EQ(all.size(), next);
    for (std::size_t i = 0; i < next; ++i)
        ASSERT_EQ(all.value(i, 0), Value::integer(static_cast<std::int64_t>(i))) << i;
    EXPECT_EQ(all.value(147 * 97 + 3 * 20000 + 3, 1).get_if<core::Text>()->text.size(),
        std::size_t(3 << 20));
    EXPECT_EQ(all.value(next - 1, 1), Value::text("row"));
}

// Parts packed apart, given back their spare room and spliced in turn, as a large result decoded
// on several threads is, hold little more than their rows: a part's small blocks, copied behind
// the large block of the part before, take no mostly empty block of their own.
TEST(PackedRows, PartsSplicedInTurnHoldLittleMoreThanTheirRows)
{
    PackedRows all;
    std::size_t held = 0;
    std::size_t next = 0;
    for (int part = 0; part < 32; ++part) {
        PackedRows p;
        for (int r = 0; r < 30000; ++r) {
            p.begin_row();
            p.put_int(static_cast<std::int64_t>(next++));
            p.put_text("label");
            p.end_row();
        }
        p.shrink_to_fit();
        held += p.bytes_used();
        all.splice(std::move(p));
    }
    ASSERT_EQ(all.size(), next);
    EXPECT_EQ(all.value(next - 1, 0), Value::integer(static_cast<std::int64_t>(next - 1)));
    EXPECT_LT(all.bytes_used(), held * 13 / 10);
}

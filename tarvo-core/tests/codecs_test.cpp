/*
 * Checks the conversions between stored columns and model values: ids, ports, JSON lists and
 * times. The column tests run a SELECT of literals on an in-memory database, so each value has an
 * exact storage type and no schema is needed. Column codecs report a value of the wrong kind as an
 * error, while the JSON readers give back an empty or shorter list, so one damaged list does not
 * fail a whole read.
 */
#include "tarvo-core/model/codecs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarvo_core::model;
using tarvo_core::vault::Connection;

constexpr const char* row_example = "0123456789abcdef0123456789abcdef";

// One row of literal values lets every column codec meet every storage type.
class ColumnCodecs : public ::testing::Test {
protected:
    // A failed ASSERT here keeps gtest from running the test body, so row() is not reached without
    // a connection.
    void SetUp() override
    {
        auto conn = Connection::open_memory();
        ASSERT_TRUE(conn);
        conn_ = std::move(*conn);
    }
    // The statement comes back already stepped onto its only row, so the codecs can read its
    // columns at once.
    Statement row(const char* select)
    {
        auto stmt = Statement::prepare(conn_.get(), select);
        EXPECT_TRUE(stmt) << select;
        auto step = stmt->step();
        EXPECT_TRUE(step && *step);
        return std::move(*stmt);
    }
    Connection conn_;
};

TEST_F(ColumnCodecs, IdColumns)
{
    auto r = row("SELECT '0123456789ABCDEF0123456789ABCDEF', NULL, '', 7, 'nope'");
    auto id = id_col<HostId>(r, 0);
    ASSERT_TRUE(id);
    // Upper case hex is accepted, and writing the id back gives lower case.
    EXPECT_EQ(to_db(*id), row_example);

    EXPECT_FALSE(id_col<HostId>(r, 1));
    // Two layers: the outer result says the read worked, the inner optional says the column was
    // NULL. The same NULL is an error for id_col.
    auto none = opt_id_col<GroupId>(r, 1);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    // An empty text is not treated as NULL, and the error names the column by its index.
    auto empty = opt_id_col<GroupId>(r, 2);
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().is<VaultError::Sqlite>());
    EXPECT_NE(empty.error().message().find("index: 2"), std::string::npos);

    EXPECT_FALSE(opt_id_col<GroupId>(r, 3));
    EXPECT_FALSE(id_col<KeyId>(r, 4));
}

TEST_F(ColumnCodecs, PortColumn)
{
    auto r = row("SELECT NULL, 0, 65535, 65536, -1, '22', 22.0, 443");
    // NULL and integers outside 0 to 65535 give the fallback 22, while 0 is kept as it is. The
    // storage type is strict: the text '22' and the real 22.0 are errors although their value
    // would fit.
    struct Case {
        int column;
        std::optional<std::uint16_t> expected; // nullopt: an error
    } cases[] = { { 0, 22 }, { 1, 0 }, { 2, 65535 }, { 3, 22 }, { 4, 22 }, { 5, std::nullopt },
        { 6, std::nullopt }, { 7, 443 } };
    for (const auto& c : cases) {
        auto port = port_col(r, c.column, 22);
        if (c.expected) {
            ASSERT_TRUE(port) << c.column;
            EXPECT_EQ(*port, *c.expected) << c.column;
        } else {
            EXPECT_FALSE(port) << c.column;
        }
    }
}

TEST(JsonColumns, IdsDegradeToEmptyOrSkipBadStrings)
{
    std::string valid = row_example;
    // A string that is no id is skipped, but an element that is no string, like null, empties the
    // whole list. Duplicates are kept, and the form with hyphens is accepted.
    struct Case {
        std::string text;
        std::size_t count;
    } cases[] = {
        { "not json", 0 },
        { "[1]", 0 },
        { "{}", 0 },
        { "[\"x\",\"" + valid + "\"]", 1 },
        { "[\"" + valid + "\",\"" + valid + "\"]", 2 },
        { "[\"01234567-89ab-cdef-0123-456789abcdef\"]", 1 },
        { "[\"" + valid + "\", null]", 0 },
        { "[]", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_ids(c.text).size(), c.count) << c.text;
    auto two = json_ids("[\"" + valid + "\",\"" + valid + "\"]");
    EXPECT_EQ(two[0], two[1]);
}

TEST(JsonColumns, IdListRoundTrips)
{
    EXPECT_EQ(json_id_list({}), "[]");
    std::vector<HostId> ids = { HostId::new_v4(), HostId { *Uuid::parse(row_example) } };
    auto text = json_id_list(ids);
    EXPECT_EQ(text, "[\"" + to_db(ids[0]) + "\",\"" + row_example + "\"]");
    EXPECT_EQ(json_ids(text), ids);
}

TEST(JsonColumns, StringsOnlyFromArraysOfStrings)
{
    EXPECT_EQ(json_strings("[\"a\",\"b c\"]"), (std::vector<std::string> { "a", "b c" }));
    EXPECT_TRUE(json_strings("{\"a\":1}").empty());
    // No partial result: one number among the strings drops "a" as well.
    EXPECT_TRUE(json_strings("[\"a\",2]").empty());
    EXPECT_TRUE(json_strings("").empty());
}

TEST(NowMs, ClockBeforeEpochGivesZero)
{
    using namespace std::chrono;
    // One hour before the epoch would be -3600000; it is clamped to 0.
    EXPECT_EQ(ms_since_epoch(system_clock::time_point {} - hours(1)), 0);
    EXPECT_EQ(ms_since_epoch(system_clock::time_point {} + milliseconds(1500)), 1500);
    // A plausibility bound that also catches the wrong unit, since a value in seconds would be
    // about a thousand times too small.
    EXPECT_GT(now_ms(), 1'600'000'000'000);
}

} // namespace

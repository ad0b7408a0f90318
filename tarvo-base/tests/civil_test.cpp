/*
 * Checks the conversion between day numbers counted from 1970-01-01 and calendar dates, with fixed
 * pairs, round trips over long ranges and edge dates. Years are signed and include a year 0, so
 * the leap-year rule must hold for negative years too. Seconds are split into days by rounding
 * down, which keeps the second of the day between 0 and 86399.
 */
#include "tarvo-base/civil.hpp"

#include <gtest/gtest.h>

namespace {

namespace civil = tarvo_base::civil;
using civil::Date;

// One pair that must convert in both directions. For 789, two years of 365 days give 730 for
// 1972-01-01, and 31 + 28 more days reach 29 February.
struct Case {
    std::int64_t days;
    Date date;
};

// Around the epoch, leap days of ordinary, century and 400-year leap years, and far past the
// range of std::chrono::year in both directions.
const Case CASES[] = {
    { 0, { 1970, 1, 1 } },
    { -1, { 1969, 12, 31 } },
    { 1, { 1970, 1, 2 } },
    { 365, { 1971, 1, 1 } },
    { 789, { 1972, 2, 29 } },
    { 790, { 1972, 3, 1 } },
    { 10957, { 2000, 1, 1 } },
    { 11016, { 2000, 2, 29 } },
    { 11017, { 2000, 3, 1 } },
    { -25509, { 1900, 2, 28 } },
    { -25508, { 1900, 3, 1 } }, // 1900 has no 29 February
    { 47541, { 2100, 3, 1 } },
    { -719162, { 1, 1, 1 } },
    { -719163, { 0, 12, 31 } }, // year 0, a leap year
    { -719469, { 0, 2, 29 } },
    { -2440588, { -4713, 11, 24 } }, // the first Julian day
    { 2932896, { 9999, 12, 31 } },
    { 2147483647, { 5881580, 7, 11 } },
    { -2147483648LL, { -5877641, 6, 23 } },
    { 11968196, { 34737, 10, 23 } },
    { -12687794, { -32768, 1, 1 } },
};

TEST(CivilDate, ConvertsBothWays)
{
    for (const auto& c : CASES) {
        EXPECT_EQ(civil::from_days(c.days), c.date) << c.days;
        EXPECT_EQ(civil::to_days(c.date), c.days) << c.date.year << "-" << c.date.month;
    }
}

TEST(CivilDate, RoundTripsEveryDayOfFourCenturies)
{
    // One whole 400-year cycle on each side of the year 0.
    for (std::int64_t days = -866000; days < -573000; ++days)
        ASSERT_EQ(civil::to_days(civil::from_days(days)), days);
    // Runs from 1967 into 2380 and also checks that each date made is a real one, since a round
    // trip alone would accept a wrong date that maps back.
    for (std::int64_t days = -1000; days < 150000; ++days) {
        auto date = civil::from_days(days);
        ASSERT_TRUE(civil::is_valid(date)) << days;
        ASSERT_EQ(civil::to_days(date), days);
    }
}

TEST(CivilDate, KnowsLeapYearsAndRealDays)
{
    for (std::int64_t y : { 1972, 2000, 2400, 0, -4, -400, 400000 })
        EXPECT_TRUE(civil::is_leap_year(y)) << y;
    // -100 is divisible by 100 but not by 400, so it is an ordinary year just like 1900.
    for (std::int64_t y : { 1970, 1900, 2100, -1, -100, 1 })
        EXPECT_FALSE(civil::is_leap_year(y)) << y;
    EXPECT_TRUE(civil::is_valid({ 2024, 2, 29 }));
    EXPECT_FALSE(civil::is_valid({ 2023, 2, 29 }));
    EXPECT_FALSE(civil::is_valid({ 1900, 2, 29 }));
    EXPECT_TRUE(civil::is_valid({ 2000, 2, 29 }));
    EXPECT_FALSE(civil::is_valid({ 2024, 4, 31 }));
    EXPECT_FALSE(civil::is_valid({ 2024, 13, 1 }));
    EXPECT_FALSE(civil::is_valid({ 2024, 0, 1 }));
    EXPECT_FALSE(civil::is_valid({ 2024, 1, 0 }));
    EXPECT_TRUE(civil::is_valid({ -40000, 12, 31 }));
}

TEST(CivilDate, CountsADayPastTheMonthEndIntoTheNextMonth)
{
    // to_days takes days that is_valid refuses: day 0 is the last day of the month before, here
    // 1969-12-31.
    EXPECT_EQ(civil::to_days({ 2023, 2, 29 }), civil::to_days({ 2023, 3, 1 }));
    EXPECT_EQ(civil::to_days({ 1970, 1, 0 }), -1);
}

TEST(CivilDate, SplitsSecondsTowardsThePast)
{
    struct Split {
        std::int64_t seconds, days, second;
    };
    // -86401 is -2 * 86400 + 86399; division that truncates towards zero would give day -1 and
    // second -1.
    const Split cases[] = {
        { 0, 0, 0 }, { 86399, 0, 86399 }, { 86400, 1, 0 }, { -1, -1, 86399 }, { -86400, -1, 0 },
        { -86401, -2, 86399 }, { 951782400, 11016, 0 }, // 2000-02-29
    };
    for (const auto& c : cases) {
        auto split = civil::split_seconds(c.seconds);
        EXPECT_EQ(split.days, c.days) << c.seconds;
        EXPECT_EQ(split.second, c.second) << c.seconds;
    }
}

} // namespace

#pragma once

#include <cstdint>

// Civil dates of the proleptic Gregorian calendar counted in days from 1970-01-01, over the
// whole range of years that databases store (beyond the ±32767 of std::chrono::year). The
// arithmetic is std::chrono's calendar; the 400-year cycle, which repeats exactly, carries it
// past that range.
// Threading: pure functions; any thread.
namespace tarvo_base::civil {

struct Date {
    std::int64_t year = 1970;
    unsigned month = 1; // 1..12
    unsigned day = 1; // 1..31

    bool operator==(const Date&) const = default;
};

/// A time split into whole days since 1970-01-01 and the second of that day (0..86399),
/// rounding towards the past for times before the epoch.
struct DayAndSecond {
    std::int64_t days = 0;
    std::int64_t second = 0;
};

bool is_leap_year(std::int64_t year);

/// True for a real day of the calendar (month 1..12, day within that month).
bool is_valid(const Date& date);

/// The date `days` after (or before) 1970-01-01.
Date from_days(std::int64_t days);

/// Days from 1970-01-01 to `date`. The month must be 1..12; a day past the month's end counts on
/// into the next month.
std::int64_t to_days(const Date& date);

/// `seconds` since 1970-01-01 00:00:00 as a day and a second of it.
DayAndSecond split_seconds(std::int64_t seconds);

} // namespace tarvo_base::civil

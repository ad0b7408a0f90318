#include "tarvo-base/civil.hpp"

#include <chrono>

namespace tarvo_base::civil {

namespace {

    namespace chrono = std::chrono;

    // 400 Gregorian years hold 146097 days exactly; 1970..2369 is one such cycle.
    constexpr std::int64_t CYCLE_YEARS = 400;
    constexpr std::int64_t CYCLE_DAYS = 146097;
    constexpr std::int64_t EPOCH_YEAR = 1970;

    std::int64_t floor_div(std::int64_t a, std::int64_t b)
    {
        const std::int64_t q = a / b;
        return q - ((a % b != 0) && ((a < 0) != (b < 0)));
    }

    // The year of the same place in the 1970..2369 cycle, which std::chrono::year holds.
    int year_in_cycle(std::int64_t year)
    {
        return static_cast<int>(year - floor_div(year - EPOCH_YEAR, CYCLE_YEARS) * CYCLE_YEARS);
    }

} // namespace

bool is_leap_year(std::int64_t year)
{
    return chrono::year(year_in_cycle(year)).is_leap();
}

bool is_valid(const Date& date)
{
    if (date.month < 1 || date.month > 12 || date.day < 1)
        return false;
    const chrono::year_month_day ymd { chrono::year(year_in_cycle(date.year)),
        chrono::month(date.month), chrono::day(date.day) };
    return ymd.ok();
}

Date from_days(std::int64_t days)
{
    const std::int64_t cycles = floor_div(days, CYCLE_DAYS);
    const chrono::year_month_day ymd { chrono::sys_days(chrono::days(days - cycles * CYCLE_DAYS)) };
    return { static_cast<int>(ymd.year()) + cycles * CYCLE_YEARS,
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()) };
}

std::int64_t to_days(const Date& date)
{
    const std::int64_t cycles = floor_div(date.year - EPOCH_YEAR, CYCLE_YEARS);
    const int year = year_in_cycle(date.year);
    // A day past the month's end: sys_days counts on from the first of the month.
    const chrono::sys_days first { chrono::year(year) / chrono::month(date.month) / 1 };
    return (first + chrono::days(date.day) - chrono::days(1)).time_since_epoch().count()
        + cycles * CYCLE_DAYS;
}

DayAndSecond split_seconds(std::int64_t seconds)
{
    constexpr std::int64_t DAY = 86400;
    const std::int64_t days = floor_div(seconds, DAY);
    return { days, seconds - days * DAY };
}

} // namespace tarvo_base::civil

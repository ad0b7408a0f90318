#include "tarvo-state/known_logs/logs.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <ctime>

namespace tarvo_state::logs {

std::string short_date(std::int64_t ms, std::int32_t utc_offset_seconds)
{
    if (ms < -377705023201000LL || ms > 253402207200000LL)
        return {};
    using namespace std::chrono;
    const sys_seconds local { seconds { ms / 1000 + utc_offset_seconds } }; // truncated toward zero
    const year_month_day date { floor<days>(local) };
    static constexpr std::array<const char*, 12> months { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    return fmt::format("{} {:02}, {}", months[static_cast<unsigned>(date.month()) - 1],
        static_cast<unsigned>(date.day()), static_cast<int>(date.year()));
}

std::int32_t local_offset_at(std::int64_t ms)
{
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm {};
    if (localtime_r(&t, &tm) == nullptr)
        return 0;
    return static_cast<std::int32_t>(tm.tm_gmtoff);
}

} // namespace tarvo_state::logs

#include "tarvo-state/activity.hpp"

#include <ctime>

#include <fmt/format.h>

namespace tarvo_state::activity {

std::string format_elapsed(std::uint64_t s)
{
    const std::uint64_t minutes = s / 60;
    const std::uint64_t h = (minutes % 1440) / 60;
    const std::uint64_t m = minutes % 60;
    if (s >= 86400)
        return fmt::format("{}d {}h", s / 86400, h);
    if (minutes % 1440 >= 60)
        return fmt::format("{}h {}m", h, m);
    if (m == 0)
        return "just now";
    return fmt::format("{}m", m);
}

std::string clock_now()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm) == nullptr)
        gmtime_r(&now, &tm);
    char buffer[8];
    std::strftime(buffer, sizeof buffer, "%H:%M", &tm);
    return buffer;
}

} // namespace tarvo_state::activity

#include "tarvo-state/app/status_line.hpp"

namespace tarvo_state::status_line {

namespace {

    bool fresh(const std::optional<Stamp>& stamp, std::chrono::seconds lasts, Origin shown,
        Clock::time_point now)
    {
        return stamp && !stamp->text.empty() && stamp->origin == shown && now >= stamp->at
            && now - stamp->at < lasts;
    }

} // namespace

std::optional<Stamp> restamp(const std::optional<Stamp>& last,
    const std::optional<std::string>& text, Origin origin, Clock::time_point now)
{
    if (!text)
        return std::nullopt;
    if (last && last->text == *text)
        return last;
    return Stamp { *text, origin, now };
}

std::optional<Line> shown_line(const std::optional<Stamp>& error,
    const std::optional<Stamp>& notice, Origin shown, Clock::time_point now)
{
    if (fresh(error, error_time, shown, now))
        return Line { error->text, true };
    if (fresh(notice, notice_time, shown, now))
        return Line { notice->text, false };
    return std::nullopt;
}

std::optional<Clock::time_point> next_fade(const std::optional<Stamp>& error,
    const std::optional<Stamp>& notice, Origin shown, Clock::time_point now)
{
    std::optional<Clock::time_point> next;
    auto consider = [&](const std::optional<Stamp>& stamp, std::chrono::seconds lasts) {
        if (!fresh(stamp, lasts, shown, now))
            return;
        const auto end = stamp->at + lasts;
        if (!next || end < *next)
            next = end;
    };
    consider(error, error_time);
    consider(notice, notice_time);
    return next;
}

} // namespace tarvo_state::status_line

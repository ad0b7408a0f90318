/*
 * Keeps a message tied to the view it was raised in and picks what that view shows, a failure
 * before a confirmation.
 */
#include "tarvo-state/app/status_line.hpp"

namespace tarvo_state::status_line {

namespace {

    bool shows(const std::optional<Stamp>& stamp, Origin shown)
    {
        return stamp && !stamp->text.empty() && stamp->origin == shown;
    }

} // namespace

std::optional<Stamp> restamp(
    const std::optional<Stamp>& last, const std::optional<std::string>& text, Origin origin)
{
    if (!text)
        return std::nullopt;
    // Repeated text keeps its first origin, so the message does not follow the user to another
    // view.
    if (last && last->text == *text)
        return last;
    return Stamp { *text, origin };
}

std::optional<Line> shown_line(
    const std::optional<Stamp>& error, const std::optional<Stamp>& notice, Origin shown)
{
    if (shows(error, shown))
        return Line { error->text, true };
    // Reached also when a failure exists but belongs to another view.
    if (shows(notice, shown))
        return Line { notice->text, false };
    return std::nullopt;
}

} // namespace tarvo_state::status_line

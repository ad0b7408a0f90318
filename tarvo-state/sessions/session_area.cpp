#include "tarvo-state/sessions/session_area.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/ssh/error.hpp"

#include <algorithm>

namespace tarvo_state::session_area {

namespace {

    using tarvo_core::events::LogLevel;
    using State = Connection::State;

    /// The newest warning or error line of the attempt under way, when it says something else
    /// than the failure message.
    std::optional<std::string> failure_caption(const Connection& c)
    {
        const auto from = std::min(c.log_shown_from, c.log.size());
        for (auto i = c.log.size(); i > from; --i) {
            const auto& [level, text] = c.log[i - 1];
            if (level == LogLevel::Warning || level == LogLevel::Error)
                return text != c.reason ? std::optional(text) : std::nullopt;
        }
        return std::nullopt;
    }

} // namespace

std::optional<Banner> ssh_banner(const Connection& c)
{
    switch (c.state) {
    case State::Connected:
        return std::nullopt;
    case State::Connecting:
        return Banner { "Connecting to " + c.label + "\u2026", Tone::Accent, Retry::Cancel, {} };
    case State::Reconnecting:
        return Banner { reconnecting_text(c.reason), Tone::Warning, Retry::Cancel, {} };
    case State::Failed: {
        const bool said = c.reason.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
        return Banner { said ? c.reason
                             : tarvo_core::ssh::describe_error_kind(c.failure_kind, c.label),
            Tone::Danger, Retry::ConnectAgain, failure_caption(c) };
    }
    case State::Disconnected:
        break;
    }
    return Banner { "Disconnected.", Tone::Muted, Retry::ConnectAgain, {} };
}

std::optional<Banner> serial_banner(const std::optional<std::string>& problem)
{
    if (!problem)
        return std::nullopt;
    return Banner { *problem, Tone::Danger, Retry::Reconnect, {} };
}

std::string reconnecting_text(std::string_view reason)
{
    // The engine's own reason for a drop is "Connection lost": said once, not twice.
    const auto trimmed = tarvo_base::text::trim_ascii(reason);
    if (trimmed.empty() || trimmed == "Connection lost")
        return "Connection lost. Reconnecting every 5 seconds\u2026";
    return "Connection lost (" + std::string(reason) + "). Reconnecting every 5 seconds\u2026";
}

std::vector<LogLine> connect_log(const Connection& c, std::size_t shown)
{
    std::vector<LogLine> out;
    if (c.state == State::Connected || c.log_shown_from >= c.log.size())
        return out;
    const std::size_t first
        = std::max(c.log_shown_from, c.log.size() > shown ? c.log.size() - shown : 0);
    for (std::size_t i = first; i < c.log.size(); ++i) {
        // Server texts are shown on one line: a tab takes one space, and line breaks stay for
        // the window to draw as marks, so that a banner's lines are not read as one.
        std::string line = c.log[i].second;
        std::replace(line.begin(), line.end(), '\t', ' ');
        out.emplace_back(c.log[i].first, std::move(line));
    }
    return out;
}

std::optional<std::string> origin_name(const std::optional<std::string>& from)
{
    if (from == "pellury")
        return "Pellury";
    if (from == "mirelock")
        return "Mirelock";
    return std::nullopt;
}

} // namespace tarvo_state::session_area

#pragma once

// The status bar's message line: which of the window's last failure and last confirmation it
// shows now. A message belongs to the view that was shown when it was raised (a tab, a vault
// page, the Files view) and shows only there; a confirmation fades after a few seconds, a
// failure after a little longer. A failure stays among the activity panel's problems however
// long the line shows it.
// Threading: plain values and functions; the owning window's UI thread uses them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvo_state::status_line {

using Clock = std::chrono::steady_clock;

/// How long the line shows a confirmation, and a failure.
inline constexpr std::chrono::seconds notice_time { 4 };
inline constexpr std::chrono::seconds error_time { 10 };

/// The view a message belongs to: what the window showed (a kind and, for a tab or workspace,
/// its id; for the vault pages, the page) when the message was raised.
struct Origin {
    std::uint8_t kind = 0;
    std::uint64_t id = 0;
    friend bool operator==(const Origin&, const Origin&) = default;
};

/// A message as it was raised.
struct Stamp {
    std::string text;
    Origin origin;
    Clock::time_point at;
};

/// The stamp of `text`: `last` when it holds the same text (the message was not raised again),
/// else a new stamp of `origin` at `now`; none for no text.
std::optional<Stamp> restamp(const std::optional<Stamp>& last,
    const std::optional<std::string>& text, Origin origin, Clock::time_point now);

struct Line {
    std::string text;
    bool error = false;
};

/// What the line shows with `shown` on screen at `now`: the failure while it is fresh and
/// `shown` is its view, else such a confirmation, else nothing.
std::optional<Line> shown_line(const std::optional<Stamp>& error,
    const std::optional<Stamp>& notice, Origin shown, Clock::time_point now);

/// When what `shown_line` gives next changes by time alone (a message fades); none when nothing
/// shown will fade.
std::optional<Clock::time_point> next_fade(const std::optional<Stamp>& error,
    const std::optional<Stamp>& notice, Origin shown, Clock::time_point now);

} // namespace tarvo_state::status_line

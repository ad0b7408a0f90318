#pragma once

// The status bar's message line: which of the window's last failure and last confirmation it
// shows now. A message belongs to the view that was shown when it was raised (a tab, a vault
// page, the Files view) and shows only there; it stays until a later message replaces it.
// A failure also stays among the activity panel's problems.
// Threading: plain values and functions; the owning window's UI thread uses them.

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo_state::status_line {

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
};

/// The stamp of `text`: `last` when it holds the same text (the message was not raised again),
/// else a new stamp of `origin`; none for no text.
std::optional<Stamp> restamp(
    const std::optional<Stamp>& last, const std::optional<std::string>& text, Origin origin);

struct Line {
    std::string text;
    bool error = false;
};

/// What the line shows with `shown` on screen: the failure when `shown` is its view, else such
/// a confirmation, else nothing.
std::optional<Line> shown_line(
    const std::optional<Stamp>& error, const std::optional<Stamp>& notice, Origin shown);

} // namespace tarvo_state::status_line

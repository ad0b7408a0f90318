#pragma once

// What the area of a shown terminal tab says above its terminal: the banner of an SSH tab's
// connection or a serial tab's port problem, the newest lines of an SSH tab's connect log, and
// the name of the app that handed a local tab over.
// Threading: plain values; any thread.

#include "tarvo-core/events.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_state::session_area {

using LogLine = std::pair<tarvo_core::events::LogLevel, std::string>;

/// An SSH tab's connection as its banner and log read it.
struct Connection {
    enum class State { Connecting, Connected, Reconnecting, Failed, Disconnected };
    State state = State::Connecting;
    /// "user@address:port".
    std::string label;
    /// Reconnecting: the reason of the drop; Failed: the failure's message.
    std::string reason;
    /// Failed: tarvo_core::ssh::FailureClass as its byte.
    std::uint8_t failure_kind = 0;
    /// The connect log; the lines before `log_shown_from` belong to a connection that came up.
    std::span<const LogLine> log;
    std::size_t log_shown_from = 0;
};

/// The colour a banner's text takes.
enum class Tone { Accent, Warning, Danger, Muted };

/// The button a banner offers.
/// The banner's button: "Connect again" (failed or ended), "Reconnect" (a serial port) or
/// "Cancel" (an attempt under way, also the automatic reconnects of a lost session).
enum class Retry { None, ConnectAgain, Reconnect, Cancel };

struct Banner {
    std::string text;
    Tone tone = Tone::Muted;
    Retry retry = Retry::None;
    /// A second, quieter line: the newest warning or error when it says something else.
    std::optional<std::string> caption;
};

/// The SSH tab's banner; none while connected.
std::optional<Banner> ssh_banner(const Connection& connection);
/// A serial tab's banner for its port problem (an empty text still shows one); none without.
std::optional<Banner> serial_banner(const std::optional<std::string>& problem);
/// "Connection lost ({reason}). Reconnecting every 5 seconds…", the reason left out when it
/// only says the connection was lost.
std::string reconnecting_text(std::string_view reason);
/// The connect log above the terminal of a tab that is not connected: the newest lines (at most
/// `shown`) of the attempt under way, each on one line (line breaks and tabs as spaces).
std::vector<LogLine> connect_log(const Connection& connection, std::size_t shown = 12);
/// The origin pill's name for a hand-off origin; none for any other value.
std::optional<std::string> origin_name(const std::optional<std::string>& from);

} // namespace tarvo_state::session_area

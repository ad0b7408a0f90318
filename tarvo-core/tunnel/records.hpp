#pragma once

// The plain records of the port forwarding engine that travel beyond it: what a tunnel is
// asked to do, how it is named, its status and one line of its log. The SSH engine carries
// them in its events; the pages keep the latest status per tunnel.
// Threading: plain values.

#include "tarvo-core/events.hpp"
#include "tarvo-core/model/ids.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_core::tunnel {

enum class TunnelKind : std::uint8_t { Dynamic = 0, Local = 1, Remote = 2 };

/// "dynamic", "local" or "remote".
std::string_view kind_name(TunnelKind kind);
/// "-D", "-L" or "-R".
std::string_view kind_flag(TunnelKind kind);

/// What one tunnel is asked to do. For local and dynamic tunnels `listen` is the local
/// address ("127.0.0.1:8080", "[::1]:8080" or a bare port); for remote tunnels the server's
/// bind ("0.0.0.0:8080", ":8080" or a bare port). `target` is host:port (empty for dynamic
/// tunnels). Equal specs, texts byte for byte, mean the same tunnel.
struct TunnelSpec {
    std::string listen;
    std::string target;
    TunnelKind kind = TunnelKind::Local;

    friend bool operator==(const TunnelSpec&, const TunnelSpec&) = default;
};

/// Numbered from 1 in the order tunnels are started; never reused within a process.
using TunnelId = std::uint64_t;
/// "tun-{n}".
std::string tunnel_text(TunnelId id);

enum class TunnelState : std::uint8_t { Starting = 0, Running = 1, Failed = 2, Stopped = 3 };

/// The status of one tunnel as its events carry it.
struct TunnelStatus {
    /// The normalised listen side: "127.0.0.1:8080", "[::1]:8080", or "host:port" on the
    /// server for a remote tunnel.
    std::string listen;
    /// "host:port", or "SOCKS5" for a dynamic tunnel.
    std::string target;
    std::optional<std::string> last_error;
    TunnelId id = 0;
    model::SessionId session;
    /// Bytes carried from the local side to the far side, and back.
    std::uint64_t bytes_up = 0;
    std::uint64_t bytes_down = 0;
    /// Connections accepted in the tunnel's life (saturating) and open now.
    std::uint32_t connections = 0;
    std::uint32_t active = 0;
    TunnelKind kind = TunnelKind::Local;
    TunnelState state = TunnelState::Starting;

    /// Starting or running.
    bool live() const { return state < TunnelState::Failed; }
    friend bool operator==(const TunnelStatus&, const TunnelStatus&) = default;
};

/// One line of a tunnel's log. `event` is a static word: "listen", "shutdown", "connect",
/// "stop", "close" or "fail".
struct TunnelLogEntry {
    model::SessionId session;
    /// Wall-clock milliseconds since the Unix epoch; 0 before it.
    std::uint64_t at_ms = 0;
    const char* event = "";
    TunnelId tunnel = 0;
    std::optional<std::string> target;
    std::optional<std::string> peer;
    std::optional<std::string> message;
    events::LogLevel level = events::LogLevel::Info;
};

} // namespace tarvo_core::tunnel

#pragma once

// The request to start one tunnel and what the forwarding engine reports about it.
// Addresses are "host:port" texts; the engine parses them when it starts the tunnel.
// Threading: plain values.

#include <cstdint>
#include <string>
#include <variant>

namespace tarvo_core::forward {

struct TunnelSpec {
    struct Dynamic {
        std::string listen;
        friend bool operator==(const Dynamic&, const Dynamic&) = default;
    };
    struct Local {
        std::string listen;
        std::string target;
        friend bool operator==(const Local&, const Local&) = default;
    };
    struct Remote {
        std::string remote_bind; // on the server
        std::string target;
        friend bool operator==(const Remote&, const Remote&) = default;
    };
    std::variant<Dynamic, Local, Remote> value;
    friend bool operator==(const TunnelSpec&, const TunnelSpec&) = default;
};

using TunnelId = std::uint64_t;

/// The last reported status of a tunnel: states 0 and 1 are those of an active tunnel,
/// 2 and above those of one that has ended.
struct TunnelStatus {
    std::uint8_t state = 0;
    bool active() const { return state < 2; }
};

} // namespace tarvo_core::forward

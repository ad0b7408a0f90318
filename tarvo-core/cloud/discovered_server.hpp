#pragma once

// One server as cloud discovery reports it, and the providers it asks.
// Threading: plain values.

#include <optional>
#include <string>
#include <vector>

namespace tarvo_core::cloud {

enum class Provider { Aws, DigitalOcean, Azure, Hetzner };

struct DiscoveredServer {
    std::string name;
    std::string address; // empty: no reachable address
    std::string user; // the login user the server's image usually expects
    std::string region;
    std::vector<std::string> tags;
    std::string status;
    std::optional<std::string> os_hint;
    bool running = false;

    friend bool operator==(const DiscoveredServer&, const DiscoveredServer&) = default;
};

} // namespace tarvo_core::cloud

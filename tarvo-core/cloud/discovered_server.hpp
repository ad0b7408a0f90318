#pragma once

// The vocabulary of cloud discovery: the providers, one server as discovery reports it, and
// the two rules that turn a provider's image text into an OS hint and a login user.
// Threading: plain values and pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::cloud {

enum class Provider { Aws, DigitalOcean, Azure, Hetzner };

/// "Aws", "DigitalOcean", "Azure", "Hetzner": the name log lines use.
std::string_view debug_name(Provider provider);

struct DiscoveredServer {
    std::string id; // the provider's id of the server, as text
    std::string name;
    std::string address; // empty: no reachable address
    std::string username; // the login user the server's image usually expects
    std::string region;
    std::vector<std::string> tags;
    std::string status;
    std::optional<std::string> os_hint;
    bool running = false;

    friend bool operator==(const DiscoveredServer&, const DiscoveredServer&) = default;
};

/// The OS tile a free-form image or OS description names ("ubuntu", "debian", "centos",
/// "alpine"), or nothing.
std::optional<std::string> os_hint(std::string_view description);

/// The login user an EC2 image usually expects, from its image name and platform details.
std::string aws_login_user(std::string_view os_text);

} // namespace tarvo_core::cloud

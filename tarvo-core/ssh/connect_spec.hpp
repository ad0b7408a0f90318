#pragma once

#include "tarvo-base/secret.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/tunnel/records.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_core::ssh {

enum class ProxyKind { Socks5, Socks4, Http, Command };

/// A proxy in front of the first hop. For `Command`, `host` is the command line and
/// `port` is not read.
struct ProxySpec {
    ProxyKind kind = ProxyKind::Socks5;
    std::uint16_t port = 0;
    std::string host;
    std::string user;
    tarvo_base::SecretString password;
};

/// How a session authenticates. Password and key carry data; the others are tried with
/// what the engine can find (agent socket, server questions).
struct AuthMethod {
    struct Password {
        std::optional<tarvo_base::SecretString> password; // absent: asked when needed
    };
    struct Key {
        tarvo_base::SecretString private_key; // key text
        std::optional<tarvo_base::SecretString> passphrase; // absent: asked when encrypted
        std::string name;
        std::optional<std::string> certificate; // OpenSSH certificate line
    };
    struct Agent { };
    struct KeyboardInteractive { };
    struct Automatic { }; // agent, then keyboard-interactive, then a prompted password

    std::variant<Password, Key, Agent, KeyboardInteractive, Automatic> value = Automatic {};
};

/// Everything one connection attempt of a session needs. Copied for each reconnection.
// Threading: plain value.
struct ConnectSpec {
    std::string host; // as saved, not trimmed
    std::string user; // empty: the user name is asked
    std::vector<model::EnvVar> env;
    /// Started once the session is up (and again after a reconnect).
    std::vector<tunnel::TunnelSpec> tunnels;
    std::optional<tarvo_base::SecretString> prompted_secret;
    AuthMethod auth;
    std::chrono::nanoseconds watch = std::chrono::seconds(30);
    std::optional<ProxySpec> proxy;
    std::shared_ptr<const ConnectSpec> jump; // the host through which this one is reached
    std::uint16_t port = 22;
    bool agent_forwarding = false;
    bool latin1 = false;
};

} // namespace tarvo_core::ssh

#pragma once

#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/model/serial_settings.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_core::model {

/// How a host's login is authenticated.
// Threading: plain value.
struct HostAuth {
    /// A saved credential, or a password kept with the host (used when no credential).
    struct Password {
        std::optional<CredentialId> credential;
        std::optional<std::string> inline_; // `inline` in the JSON form (a C++ keyword here)
        friend bool operator==(const Password&, const Password&) = default;
    };
    struct Key {
        KeyId key;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };

    std::variant<Password, Key, None> value = None {};

    friend bool operator==(const HostAuth&, const HostAuth&) = default;
};

enum class ProxyKind { Socks5, Socks4, Http, Command };

struct Proxy {
    ProxyKind kind = ProxyKind::Socks5;
    std::string host;
    std::uint16_t port = 0;
    std::string command;
    std::string username;
    std::string password;

    friend bool operator==(const Proxy&, const Proxy&) = default;
};

struct EnvVar {
    std::string name;
    std::string value;

    friend bool operator==(const EnvVar&, const EnvVar&) = default;
};

enum class Encoding { Utf8, Latin1 };

/// One saved host. Equality compares all fields exactly.
// Threading: plain value.
struct Host {
    HostId id;
    std::string name;
    std::string addr;
    std::uint16_t port = 22;
    std::string user;
    HostAuth auth;
    std::optional<GroupId> group;
    std::vector<std::string> tags;
    std::optional<std::string> os_hint;
    std::optional<std::string> theme;
    std::vector<HostId> chain;
    std::optional<Proxy> proxy;
    std::optional<std::string> run_on_connect;
    bool agent_forwarding = false;
    std::optional<SnippetId> startup_snippet;
    std::vector<EnvVar> env;
    Encoding encoding = Encoding::Utf8;
    bool mosh = false;
    bool autostart = false;
    std::int64_t position = 0;
    std::optional<SerialSettings> serial;

    friend bool operator==(const Host&, const Host&) = default;
};

/// One host group (a folder in the vault).
struct Group {
    GroupId id;
    std::string name;
    std::string color;
    std::int64_t position = 0;

    friend bool operator==(const Group&, const Group&) = default;
};

} // namespace tarvo_core::model

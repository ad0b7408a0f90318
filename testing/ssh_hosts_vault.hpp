#pragma once

// Filling a vault with the test sshds, as a user who saved them earlier would have: the client
// key of the test servers, hosts at 127.0.0.1 that log in with it, the servers' host keys as
// known hosts (so connecting asks nothing), groups and forwarding rules.

#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace torvane_testing {

class SshHostsVault {
public:
    /// Saves the key at TEST_SSH_KEY (and its ".pub") in `vault`.
    explicit SshHostsVault(tarvo_core::vault::Vault& vault)
        : vault_(vault)
    {
        const char* key_path = std::getenv("TEST_SSH_KEY");
        EXPECT_NE(key_path, nullptr);
        key_.id = tarvo_core::model::KeyId::new_v4();
        key_.name = "test key";
        key_.private_key = read(key_path ? key_path : "");
        key_.public_key = read(key_path ? std::string(key_path) + ".pub" : "");
        key_.key_type = tarvo_core::model::KeyType::detect(key_.public_key, key_.private_key);
        EXPECT_TRUE(tarvo_core::model::insert_ssh_key(vault_, key_).has_value());
    }

    /// A host at 127.0.0.1:`port` as `user` (root by default) with the key, with the host keys
    /// that TEST_SSH_KNOWN_HOSTS lists for `keys_port` (by default the same port).
    tarvo_core::model::HostId add_host(const std::string& name, std::uint16_t port,
        std::optional<tarvo_core::model::GroupId> group = std::nullopt, std::uint16_t keys_port = 0,
        const std::string& user = "root")
    {
        namespace model = tarvo_core::model;
        const auto id = insert_host(name, port, group, user);

        // "256 SHA256:<hash> [127.0.0.1]:<port> (ED25519)", one line a key.
        const char* known_path = std::getenv("TEST_SSH_KNOWN_HOSTS");
        EXPECT_NE(known_path, nullptr);
        std::istringstream lines(
            output(std::string("ssh-keygen -l -E sha256 -f ") + (known_path ? known_path : "")));
        int saved = 0;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string bits, hash, where, type;
            words >> bits >> hash >> where >> type;
            if (where != "[127.0.0.1]:" + std::to_string(keys_port ? keys_port : port)
                || !hash.starts_with("SHA256:"))
                continue;
            model::KnownHost known { "127.0.0.1", port, type == "(RSA)" ? "ssh-rsa" : "ssh-ed25519",
                hash.substr(7), 0 };
            EXPECT_TRUE(model::insert_known_host(vault_, known).has_value());
            ++saved;
        }
        EXPECT_GT(saved, 0) << "no host key of port " << port;
        return id;
    }

    /// A host at 127.0.0.1:`port` as root with the key, whose ed25519 host key has the SHA-256
    /// `fingerprint` (an sshd of the test's own).
    tarvo_core::model::HostId add_host_with_key(
        const std::string& name, std::uint16_t port, const std::string& fingerprint)
    {
        const auto id = insert_host(name, port, std::nullopt, "root");
        tarvo_core::model::KnownHost known { "127.0.0.1", port, "ssh-ed25519", fingerprint, 0 };
        EXPECT_TRUE(tarvo_core::model::insert_known_host(vault_, known).has_value());
        return id;
    }

    /// A host at `addr`:`port` with the key and no host key saved for it.
    tarvo_core::model::HostId insert_host(const std::string& name, std::uint16_t port,
        std::optional<tarvo_core::model::GroupId> group, const std::string& user,
        const std::string& addr = "127.0.0.1")
    {
        namespace model = tarvo_core::model;
        model::Host host;
        host.id = model::HostId::new_v4();
        host.name = name;
        host.addr = addr;
        host.port = port;
        host.user = user;
        host.group = group;
        host.auth.value = model::HostAuth::Key { key_.id };
        EXPECT_TRUE(model::insert_host(vault_, host).has_value());
        return host.id;
    }

    tarvo_core::model::GroupId add_group(const std::string& name, std::int64_t position)
    {
        tarvo_core::model::Group group { tarvo_core::model::GroupId::new_v4(), name, "#4b9fd5",
            position };
        EXPECT_TRUE(tarvo_core::model::insert_group(vault_, group).has_value());
        return group.id;
    }

    /// A rule bound to 127.0.0.1 whose destination (but for Dynamic) is 127.0.0.1:`dest_port`.
    tarvo_core::model::ForwardRule add_rule(const std::string& label,
        tarvo_core::model::ForwardKind kind, std::uint16_t listen,
        const tarvo_core::model::HostId& via, std::uint16_t dest_port, std::int64_t position)
    {
        const bool dynamic = kind == tarvo_core::model::ForwardKind::Dynamic;
        tarvo_core::model::ForwardRule rule { tarvo_core::model::ForwardId::new_v4(), label, kind,
            listen, "127.0.0.1", via, dynamic ? "" : "127.0.0.1",
            dynamic ? std::uint16_t(0) : dest_port, false, position };
        EXPECT_TRUE(tarvo_core::model::insert_forward_rule(vault_, rule).has_value());
        return rule;
    }

private:
    static std::string read(const std::string& path)
    {
        std::ifstream in(path);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string output(const std::string& command)
    {
        std::string out;
        FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
        if (!p)
            return out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
        return out;
    }

    tarvo_core::vault::Vault& vault_;
    tarvo_core::model::SshKey key_;
};

} // namespace torvane_testing

#pragma once

// The SSH engine's store of accepted host keys, kept in the open vault's known-hosts table.
// Threading: thread-safe; called from connection threads. No cache: each call reads the
// vault, which locks each read and write.

#include "tarvo-core/ssh/host_key.hpp"
#include "tarvo-core/vault/vault.hpp"

namespace tarvo_state::known_hosts {

class VaultKnownHosts final : public tarvo_core::ssh::host_key::KnownHostStore {
public:
    explicit VaultKnownHosts(tarvo_core::vault::VaultPtr vault)
        : vault_(std::move(vault))
    {
    }

    std::vector<tarvo_core::ssh::host_key::KnownKey> lookup(
        const std::string& host, std::uint16_t port) override;
    std::optional<std::string> save(const std::string& host, std::uint16_t port,
        const tarvo_core::ssh::host_key::KnownKey& key, bool replace) override;

private:
    tarvo_core::vault::VaultPtr vault_; // shared with every window showing the vault
};

} // namespace tarvo_state::known_hosts

#pragma once

// The SSH engine's store of accepted host keys, kept in the open vault's known-hosts table,
// and the keys that the user's own ~/.ssh/known_hosts revokes ("@revoked" lines), which are
// refused whatever the vault holds: the vault travels between machines, the revocation is
// this machine's.
// Threading: thread-safe; called from connection threads. No cache: each call reads the
// vault, which locks each read and write, or the file.

#include "tarvo-core/ssh/host_key.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <functional>

namespace tarvo_core::ssh::known_hosts {

class VaultKnownHosts final : public tarvo_core::ssh::host_key::KnownHostStore {
public:
    /// `on_saved` runs on the connection's thread after each key stored, so that the views
    /// can retake their snapshot; it must not block.
    explicit VaultKnownHosts(tarvo_core::vault::VaultPtr vault, std::function<void()> on_saved = {})
        : vault_(std::move(vault))
        , on_saved_(std::move(on_saved))
    {
    }

    std::vector<tarvo_core::ssh::host_key::KnownKey> lookup(
        const std::string& host, std::uint16_t port) override;
    std::optional<std::string> save(const std::string& host, std::uint16_t port,
        const tarvo_core::ssh::host_key::KnownKey& key, bool replace) override;
    /// Named by a "@revoked" line of ~/.ssh/known_hosts (read at each call; a missing or
    /// unreadable file revokes nothing).
    bool revoked(const std::string& fingerprint) override;

private:
    tarvo_core::vault::VaultPtr vault_; // shared with every window showing the vault
    std::function<void()> on_saved_;
};

} // namespace tarvo_core::ssh::known_hosts

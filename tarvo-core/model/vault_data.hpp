#pragma once

// The records of an open vault read in one go: the snapshot that the pages draw from and that
// the connect, transfer and link code read.
// Threading: a plain value; `load` runs where its caller runs (the vault locks each read).

#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/known_host.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-core/model/workspace.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <vector>

namespace tarvo_core::model {

struct VaultData {
    std::vector<Group> groups;
    std::vector<Host> hosts;
    std::vector<SshKey> ssh_keys;
    std::vector<Credential> credentials;
    std::vector<ForwardRule> forward_rules;
    std::vector<Snippet> snippets;
    std::vector<KnownHost> known_hosts;
    std::vector<SessionLog> session_logs;
    std::vector<Workspace> workspaces;
    std::vector<Database> databases;

    /// Reads the ten collections in order; the first failing read is the result.
    static tarvo_base::Result<VaultData, tarvo_core::vault::VaultError> load(
        tarvo_core::vault::Vault& vault);
    /// Takes one host as the vault now holds it after an insert or an update of its row: a
    /// known host is replaced where it stands, a new one goes where the listing puts the
    /// newest row of its position. False, and nothing changed, when the row moved in the
    /// listing's order: the caller then loads the whole snapshot again.
    bool apply_host(const Host& row);
    /// The hosts authenticating with that key, in snapshot order.
    std::vector<const Host*> hosts_using_key(const KeyId& key) const;

    friend bool operator==(const VaultData&, const VaultData&) = default;
};

} // namespace tarvo_core::model

#pragma once

// The snapshot of the open vault that the pages read while they draw, and what a window
// holds while a vault is unlocked.
// Threading: plain values; `VaultData::load` runs where its caller runs (the vault locks
// each read), `save_zemry` on the UI thread.

#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/known_host.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-core/model/workspace.hpp"
#include "tarvo-core/vault/vault.hpp"
#include "tarvo-core/zemry/learner.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvo_state::app_state {

namespace model = tarvo_core::model;

struct VaultData {
    std::vector<model::Group> groups;
    std::vector<model::Host> hosts;
    std::vector<model::SshKey> ssh_keys;
    std::vector<model::Credential> credentials;
    std::vector<model::ForwardRule> forward_rules;
    std::vector<model::Snippet> snippets;
    std::vector<model::KnownHost> known_hosts;
    std::vector<model::SessionLog> session_logs;
    std::vector<model::Workspace> workspaces;
    std::vector<model::Database> databases;

    /// Reads the ten collections in order; the first failing read is the result.
    static tarvo_base::Result<VaultData, tarvo_core::vault::VaultError> load(
        tarvo_core::vault::Vault& vault);
    /// Takes one host as the vault now holds it after an insert or an update of its row: a
    /// known host is replaced where it stands, a new one goes where the listing puts the
    /// newest row of its position. False, and nothing changed, when the row moved in the
    /// listing's order: the caller then loads the whole snapshot again.
    bool apply_host(const model::Host& row);
    /// The hosts authenticating with that key, in snapshot order.
    std::vector<const model::Host*> hosts_using_key(const model::KeyId& key) const;

    friend bool operator==(const VaultData&, const VaultData&) = default;
};

struct OpenVault {
    std::string profile;
    tarvo_core::vault::VaultPtr vault; // shared by every window showing this vault
    VaultData data;
    tarvo_core::zemry::Learner learner;
    tarvo_core::zemry::Learner saved_learner;
    /// Unique to this content of `data` in the process: a new number whenever `data` changes,
    /// so that what a page derives from the snapshot can be kept until then.
    std::uint64_t revision = new_revision();

    static std::uint64_t new_revision();

    /// Writes `learner` to the Zemry file (through a ".tmp" sibling and a rename) and, on
    /// success, makes `saved_learner` a copy of it; a failure is logged and changes nothing.
    void save_zemry();
};

/// The Zemry file beside a vault file: its extension replaced by "zemry.json".
std::filesystem::path zemry_path(const std::filesystem::path& vault_path);

/// The colour a new group gets: the first of the cycle no group uses (ASCII case ignored),
/// else the cycle's colour at (number of groups) modulo 8.
std::string next_group_color(const std::vector<model::Group>& groups);

} // namespace tarvo_state::app_state

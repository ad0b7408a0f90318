#pragma once

// What a window holds while a vault is unlocked: the vault, the snapshot of its records that
// the pages read while they draw, and the snippet sorter's learner.
// Threading: plain values; `save_zemry` runs on the UI thread (it writes behind it).

#include "tarvo-core/model/vault_data.hpp"
#include "tarvo-core/vault/vault.hpp"
#include "tarvo-core/zemry/learner.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvo_state::app_state {

namespace model = tarvo_core::model;

/// The vault's records as the pages read them (tarvo-core/model/vault_data.hpp).
using VaultData = model::VaultData;

struct OpenVault {
    std::string profile;
    tarvo_core::vault::VaultPtr vault; // shared by every window showing this vault
    VaultData data;
    tarvo_core::zemry::Learner learner;
    tarvo_core::zemry::Learner saved_learner;
    /// Set by a write of the Zemry file that failed, cleared by one that got through. Shared by
    /// the copies of this record and the writes on their way.
    std::shared_ptr<std::atomic<bool>> zemry_failed = std::make_shared<std::atomic<bool>>(false);
    /// Unique to this content of `data` in the process: a new number whenever `data` changes,
    /// so that what a page derives from the snapshot can be kept until then.
    std::uint64_t revision = new_revision();

    static std::uint64_t new_revision();

    /// Queues `learner` for the Zemry file (written through a ".tmp" sibling and a rename on
    /// the file writer's thread, which logs a failure) and makes `saved_learner` a copy of it.
    void save_zemry();
    /// Whether the Zemry file holds `learner`, or is about to: false after a failed write, so
    /// that the next refresh writes it again.
    bool zemry_saved() const { return learner == saved_learner && !zemry_failed->load(); }
};

/// The Zemry file beside a vault file: its extension replaced by "zemry.json".
std::filesystem::path zemry_path(const std::filesystem::path& vault_path);

/// The colour a new group gets: the first of the cycle no group uses (ASCII case ignored),
/// else the cycle's colour at (number of groups) modulo 8.
std::string next_group_color(const std::vector<model::Group>& groups);

} // namespace tarvo_state::app_state

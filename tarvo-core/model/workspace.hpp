#pragma once

#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvo_core::model {

/// The preset arrangement of a workspace's panes; its text is the enumerator's name.
enum class WorkspaceLayout { cols, rows, grid };

/// A saved, named set of hosts opened side by side.
// Threading: plain value.
struct Workspace {
    Uuid id;
    std::string name;
    std::string color;
    WorkspaceLayout layout = WorkspaceLayout::grid;
    std::vector<HostId> panes;
    std::int64_t position = 0;

    friend bool operator==(const Workspace&, const Workspace&) = default;
};

/// The `panes` column text: a compact JSON array of row texts.
std::string panes_json(std::span<const HostId> panes);

// Rows of `workspaces`. Writes save unless a batch is open.
// Threading: any thread; the connection lock orders the calls.

/// Every workspace by position, then insertion.
Result<std::vector<Workspace>> workspaces(vault::Vault& vault);
Result<void> insert_workspace(vault::Vault& vault, const Workspace& workspace);
/// `NotFound` ("no workspace with id ...") when no row has the id.
Result<void> update_workspace(vault::Vault& vault, const Workspace& workspace);
/// `NotFound` when no row was removed.
Result<void> delete_workspace(vault::Vault& vault, const Uuid& id);

} // namespace tarvo_core::model

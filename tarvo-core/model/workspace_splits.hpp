#pragma once

// The split tree of a saved workspace, as the workspace layer writes it (shape and divider
// ratios). It is kept in the row's `panes` array as one more string after the host ids,
// "splits:" and the text, so that a reader of the host ids skips it and rows without it read as
// before.
// Threading: as the rows of workspace.hpp.

#include "tarvo-core/model/workspace.hpp"

#include <map>
#include <string>
#include <string_view>

namespace tarvo_core::model {

/// The `panes` column text of the hosts, then the splits entry unless `splits` is empty.
std::string panes_json(std::span<const HostId> panes, std::string_view splits);
/// The splits text in a `panes` column text; empty when it holds none.
std::string splits_in(std::string_view panes_text);

/// As `insert_workspace` and `update_workspace`, with the splits text in `panes`.
Result<void> insert_workspace(
    vault::Vault& vault, const Workspace& workspace, std::string_view splits);
Result<void> update_workspace(
    vault::Vault& vault, const Workspace& workspace, std::string_view splits);
/// The splits text of every saved workspace that has one, by uuid.
Result<std::map<Uuid, std::string>> workspace_splits(vault::Vault& vault);

} // namespace tarvo_core::model

#pragma once

// The Databases page: its frame keeps the inspector's selection consistent with the vault and
// closes the page's popover on a click outside it; the list, the engine picker and the inspector
// it frames are still to come and show their titles meanwhile.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/databases/state.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <vector>

namespace tarvo_ui::view::vault::databases {

/// Drops the inspector's selection, working copy and menu when the selected connection is no
/// longer in the vault; true when it did.
bool forget_deleted(DatabasesState& state, const std::vector<tarvo_core::model::Database>& saved);

/// The saved connections the page's list shows, in its order: none while the engine picker shows.
std::vector<tarvo_core::model::DatabaseId> list_rows(
    const DatabasesState& state, const tarvo_state::app_state::VaultData* data);

/// The page, with the arrow keys moving the selection through its list and Enter opening the
/// selected connection.
Page page(StateOf<DatabasesState> state);

} // namespace tarvo_ui::view::vault::databases

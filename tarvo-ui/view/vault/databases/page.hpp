#pragma once

// The Databases page: its descriptor for the vault frame. The page lists the saved connections
// (search, group filter, sections by group or engine, tiles or rows), starts new ones from the
// engine picker, and edits, tests, saves, deletes and opens them in its inspector. Opening goes
// through the window's `DatabasesWindow::open_database_tab`.
// Threading: UI thread only; a connection test runs on the UI framework's background pool.

#include "tarvo-ui/view/vault/databases/state.hpp"
#include "tarvo-ui/view/vault/databases/window.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

namespace tarvo_ui::view::vault::databases {

Page page(StateOf<DatabasesState> state);

/// Shows the page's list and form (the engine picker closed) with a copy of the saved
/// connection in the form for editing; nothing when it is not in the vault.
void load_database_draft(
    VaultWindow& w, DatabasesState& s, const tarvo_core::model::DatabaseId& id);

} // namespace tarvo_ui::view::vault::databases

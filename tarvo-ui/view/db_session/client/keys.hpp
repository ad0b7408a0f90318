#pragma once

// The key mirror of a database tab that the window's router reads, and the handlers it calls:
// the frame's, since a key may reach any part of the tab (the grid, the tree, the dialogs).
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"

namespace tarvo_ui::view::db_session::client {

/// Brings the tab's key mirror up to date (before the router reads it).
void refresh_keys(DbWindow& w, TabId id);
/// Writes what the router changed in the mirror back into the tab.
void apply_keys(DbWindow& w, TabId id);
/// The handlers the router calls for this tab during one key; they hold `w`.
DbKeyHandlers key_handlers(DbWindow& w, TabId id);

} // namespace tarvo_ui::view::db_session::client

#pragma once

// The object tree's toolbar and the menus it and the tree's rows open above the window: the
// context menu with its New submenu, Import/Export and New. They open the dialogs of the tab's
// other parts (the structure editor, the data search, the admin dialogs), so the frame owns them.
// Threading: UI thread only.

#include "tarvo-state/db_tab/db_admin.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

#include <optional>
#include <vector>

namespace tarvo_ui::view::db_session::client {

/// The toolbar above the tree's filter.
ui::AnyElement render_tree_toolbar(DbWindow& w, TabId id);

/// The menus of the overlay stack for the shown database tab; none while closed.
std::optional<ui::AnyElement> render_db_tree_menu(DbWindow& w, TabId id);
std::optional<ui::AnyElement> render_db_transfer_menu(DbWindow& w, TabId id);
std::optional<ui::AnyElement> render_db_new_menu(DbWindow& w, TabId id);

/// The New items for a tree place; empty for an id that names no database tab.
std::vector<tarvo_state::db_admin::NewItem> db_new_items(
    DbWindow& w, TabId id, const TreeTarget& target);
/// Carries an item out: a console (templates are opened, never run) or the structure editor.
void db_new_action(DbWindow& w, TabId id, tarvo_state::db_admin::NewAction action);

} // namespace tarvo_ui::view::db_session::client

#pragma once

// The object tree of a database tab: its rows built from the tab, the cursor and its keys, the
// folders, the refresh of what the tab knows of the database, the users folder and the server's
// sessions, and the menus the tree opens above the window (New…, Import/Export, copy).
// Threading: UI thread only; the users query runs on the database workers.

#include "tarvo-state/db_tab/db_tree.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::tree {

using tarvo_state::db_tree::RowKind;
using tarvo_state::db_tree::TreeRow;

/// The tab's rows, top to bottom; empty for an id that names no database tab.
std::vector<TreeRow> db_tree_rows(DbWindow& w, TabId id);
/// The pinned object names of the tab's database, in the user's order.
std::vector<std::string> db_pins(DbWindow& w, const DbTab& tab);

/// One key while the tree (or its filter) has the keyboard; true when it was taken.
bool db_tree_key(DbWindow& w, TabId id, const std::string& key, bool shift);
/// Cursor on the row with this key, no selection, keyboard to the tree.
void db_tree_put_cursor(DbWindow& w, TabId id, std::string key);
/// Opens or closes a root folder; the first opening of "users" loads the accounts.
void db_toggle_folder(DbWindow& w, TabId id, const std::string& name);

/// Forgets the cached details, columns and users and loads the objects (and open users) again.
void db_refresh_tree(DbWindow& w, TabId id);
/// Reads the server's accounts for the users folder.
void db_load_users(DbWindow& w, TabId id);
/// A new console with the server's sessions query, run at once.
void db_open_sessions(DbWindow& w, TabId id);

/// The toolbar above the tree's filter.
ui::AnyElement render_tree_toolbar(DbWindow& w, TabId id);

/// The menus of the overlay stack for the shown database tab; none while closed.
std::optional<ui::AnyElement> render_db_transfer_menu(DbWindow& w, TabId id);
std::optional<ui::AnyElement> render_db_new_menu(DbWindow& w, TabId id);
std::optional<ui::AnyElement> render_db_copy_menu(DbWindow& w, TabId id);

/// The pieces of the tree's menus: a popover at a window point (kept 8 inside the window), the
/// mono header line, a 30 px row that runs `action` on a click, and the surface whose outside
/// press runs `close` on the tab.
ui::AnyElement popover(ui::Div surface, ui::Point at);
ui::Div menu_header(const components::Look& look, std::string text);
ui::Div menu_row(const components::Look& look, ui::ElementId id, std::string label,
    std::function<void(ui::App&)> action);
ui::Div tree_menu_surface(DbWindow& w, float width, std::function<void(DbTab&)> close, TabId id);

} // namespace tarvo_ui::view::db_session::tree

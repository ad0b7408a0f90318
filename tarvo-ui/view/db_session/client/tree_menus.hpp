#pragma once

// The object tree's toolbar and the menus it and the tree's rows open above the window: the
// context menu with its New submenu, Import/Export and New. They open the dialogs of the tab's
// other parts (the structure editor, the data search, the admin dialogs), so the frame owns them.
// Threading: UI thread only.

#include "tarvo-state/db_tab/db_admin.hpp"
#include "tarvo-ui/view/db_session/menu_parts.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::client {

/// What the toolbar above the tree's filter shows.
struct TreeToolbarData {
    std::int64_t tab = 0;
    /// The tab is there: without it the bar is empty.
    bool present = false;
    bool new_open = false;
    std::string refresh_chord;
    /// The full-text search shows (an SQL engine or DynamoDB), and its dialog is open.
    bool search = false;
    bool search_open = false;
    std::string search_chord;
    /// The Import/Export menu is open.
    bool transfer_open = false;
};
struct TreeToolbarActions {
    /// Opens or closes a menu at a window point; `keyboard` for a click from the keyboard.
    std::function<void(ui::App&, ui::Point, bool keyboard)> toggle_new;
    std::function<void(ui::App&, ui::Point, bool keyboard)> toggle_transfer;
    /// A left press on a menu button, with whether its menu was open then.
    std::function<void(ui::App&, bool open)> pressed;
    std::function<void(ui::App&)> refresh;
    std::function<void(ui::App&)> search;
};
ui::AnyElement tree_toolbar(
    const components::Look& look, const TreeToolbarData& data, const TreeToolbarActions& actions);
/// The toolbar above the tree's filter.
ui::AnyElement render_tree_toolbar(DbWindow& w, TabId id);

/// What the tree's context menu shows: its header, the New row (and its submenu's lines while
/// open) and its lines.
struct TreeMenuData {
    ui::Point at;
    std::string header;
    bool new_items = false;
    bool submenu_open = false;
    std::vector<MenuLine> lines;
    std::vector<MenuLine> new_lines;
};
struct TreeMenuActions {
    std::function<void(ui::App&, std::size_t line)> pick;
    std::function<void(ui::App&, std::size_t line)> pick_new;
    /// A click on New opens or closes its submenu; the pointer over it opens it.
    std::function<void(ui::App&)> flip_new;
    std::function<void(ui::App&)> open_new;
    std::function<void(ui::App&)> close;
};
ui::AnyElement tree_menu(
    const components::Look& look, const TreeMenuData& data, const TreeMenuActions& actions);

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

#pragma once

// The object tree sidebar of a database tab: the tree toolbar, the filter, the rows of the tree
// (built only while in view) and the "New query console" footer.
// Threading: UI thread only.

#include "tarvo-state/db_tab/db_tree.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "ui/scroll_handle.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::tree {

/// What the sidebar shows this frame.
struct SidebarData {
    std::int64_t tab = 0;
    /// The width at 100 %.
    float width = 272;
    /// The tab is there: without it only the empty box is drawn.
    bool present = false;
    std::vector<tarvo_state::db_tree::TreeRow> rows;
    std::optional<std::string> cursor;
    std::set<std::string> selection;
    /// The table the active inner tab browses.
    std::optional<std::string> open_table;
    std::string connection_name;
    std::string database_label;
    DbEngine engine = DbEngine::Postgres;
    bool read_only = false;
    Input filter;
    ui::FocusHandle focus;
    std::shared_ptr<ui::ScrollHandle> scroll;
    std::string new_console_chord;
};

/// A click on a table row: a double click, and the modifiers held.
struct TableClick {
    bool twice = false;
    bool shift = false;
    bool control = false;
};

/// What the sidebar's rows and controls do. Window points are device px.
struct SidebarActions {
    std::function<void(ui::App&, const std::string& key)> put_cursor;
    std::function<void(ui::App&, const std::string& folder)> toggle_folder;
    std::function<void(ui::App&, const std::string& key)> toggle_expanded;
    std::function<void(ui::App&, const tarvo_db::ObjectSummary&, TableClick)> table_click;
    std::function<void(ui::App&, const tarvo_db::ObjectSummary&, const std::string& column)> sort;
    std::function<void(ui::App&, const TreeTarget&, ui::Point at)> tree_menu;
    std::function<void(ui::App&, const std::string& title,
        const std::vector<std::pair<std::string, std::string>>& items, ui::Point at)>
        copy_menu;
    std::function<void(ui::App&)> sessions;
    std::function<void(ui::App&)> new_console;
    /// A press on the list gives the tree the keyboard.
    std::function<void(ui::App&)> focus_tree;
};

/// The sidebar, `data.width` wide, with `toolbar` above the filter.
ui::AnyElement sidebar(const components::Look& look, const SidebarData& data,
    const SidebarActions& actions, ui::AnyElement toolbar);

/// The sidebar of the tab, `db_sidebar_width` wide, with the toolbar the frame gives it.
ui::AnyElement render_db_sidebar(DbWindow& w, TabId id, ui::AnyElement toolbar);

} // namespace tarvo_ui::view::db_session::tree

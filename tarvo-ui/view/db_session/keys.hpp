#pragma once

// What the window's key router reads of a database tab and the handlers it calls: a mirror of
// the tab's dialogs, menus, completion list, focused fields and inner tab, refreshed from the
// tab's state before each key (`refresh`) and written back by the handlers when the router
// closes something or moves the completion list (`redraw`).
// Threading: UI thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tarvo_ui::view::db_session {

/// What the routing reads and changes of a database tab.
struct DbKeyState {
    bool export_open = false;
    bool export_extractor_menu = false;
    bool fts_open = false;
    bool fts_submenu = false;
    /// A button or box holds the focus: Enter presses it.
    bool button_focused = false;
    bool modify_open = false;
    bool drop_open = false;
    bool import_open = false;
    bool tool_open = false;

    bool tree_focused = false;
    bool tree_filter_focused = false;
    bool tree_menu_target = false;
    bool copy_menu = false;

    bool extractor_menu = false;
    bool transfer_menu = false;
    bool new_object_menu = false;

    struct Completion {
        std::size_t count = 0;
        std::size_t selected = 0;
    };
    std::optional<Completion> completion;

    bool history_field_focused = false;
    bool structure_field_focused = false;
    /// The active console's editor has the keyboard.
    bool console_focused = false;

    struct InnerTab {
        bool table = false; // browses a table through WHERE and ORDER BY, else a console
        bool grid = false;
        bool filter_popup = false;
        bool filter_field_focused = false;
        bool cell_edit = false;
        bool column_menu = false;
        bool page_size_menu = false;
        std::size_t picked_statements = 0;
    };
    std::optional<InnerTab> inner;
    /// The session tab's own focus handle has the keyboard focus (the grid holds it).
    bool tab_focused = false;
};

/// The database views' handlers the routing calls; each reports whether it took the key.
struct DbKeyHandlers {
    std::function<bool(const std::string& key, bool shift)> tree_key
        = [](const std::string&, bool) { return false; };
    std::function<void()> fts_run = [] {};
    /// Ctrl+Shift+F: the data search of the tab.
    std::function<void()> open_fts = [] {};
    std::function<void()> close_drop = [] {};
    std::function<void()> close_import = [] {};
    std::function<void()> close_tool = [] {};
    std::function<void(std::size_t)> pick_completion = [](std::size_t) {};
    std::function<bool(const std::string& key)> filter_key
        = [](const std::string&) { return false; };
    std::function<bool(const std::string& key)> history_key
        = [](const std::string&) { return false; };
    std::function<bool(const std::string& key)> structure_key
        = [](const std::string&) { return false; };
    std::function<void()> apply_fields = [] {};
    std::function<void()> run = [] {};
    /// Ctrl+Home and Ctrl+End in the console's editor: the caret to the text's start or end,
    /// selecting on the way with Shift.
    std::function<void(bool end, bool shift)> console_edge = [](bool, bool) {};
    std::function<bool(const std::string& key, bool shift)> grid_key
        = [](const std::string&, bool) { return false; };
    std::function<void()> redraw = [] {};
    /// Brings the mirror up to date with the tab's state; called before each key.
    std::function<void()> refresh = [] {};
};

} // namespace tarvo_ui::view::db_session

// The tree's rows over the tab's state, its keys and cursor, the root folders and the sessions
// console.

#include "tarvo-ui/view/db_session/tree/tree.hpp"

namespace tarvo_ui::view::db_session::tree {

namespace dt = tarvo_state::db_tree;

// Recomputed from the tab's state on each call. Drawing, keys and mouse selection all come through
// here, so they agree on which rows exist and in what order. A missing tab gives no rows.
std::vector<TreeRow> db_tree_rows(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return {};
    const auto pins = db_pins(w, *tab);
    const dt::TreeInputs in { *tab->tree_filter.read(w.app()).text(), tab->objects,
        tab->objects_loading, tab->objects_error, tab->detail_cache, tab->details_loading,
        tab->expanded, tab->open_folders, tab->users, tab->users_loading, tab->users_error,
        tab->engine, pins };
    return dt::tree_rows(in);
}

// Works on a copy of the cursor, anchor and selection, and writes it back only if the key was
// consumed. False leaves the tab untouched, so the caller may use the key elsewhere.
bool db_tree_key(DbWindow& w, TabId id, const std::string& key, bool shift)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return false;
    const auto rows = db_tree_rows(w, id);
    dt::TreeNav nav { tab->tree_cursor, tab->tree_anchor, tab->tree_selection };
    const float view = tab->tree_scroll->bounds().size.height;
    // A page is measured from the list's visible height and the zoom, so it follows the window's
    // size.
    const auto step = dt::page_step(view, w.look().sz.factor);
    auto r = dt::tree_key(rows, nav, key, shift, step);
    if (!r.consumed)
        return false;
    tab->tree_cursor = std::move(nav.cursor);
    tab->tree_anchor = std::move(nav.anchor);
    tab->tree_selection = std::move(nav.selection);
    if (r.reveal)
        tab->tree_scroll->scroll_to_item(*r.reveal);
    if (r.toggle_folder)
        db_toggle_folder(w, id, *r.toggle_folder);
    if (r.toggle_expanded)
        db_toggle_expanded(w, id, *r.toggle_expanded);
    for (auto& o : r.open)
        db_open_object(w, id, std::move(o));
    if (r.sort)
        db_sort_by_column(w, id, std::move(r.sort->first), std::move(r.sort->second));
    if (r.sessions)
        db_open_sessions(w, id);
    if (!r.drop.empty()) {
        std::vector<tarvo_state::db_admin::DropTarget> targets;
        for (const auto& o : r.drop)
            targets.push_back(drop_target(o));
        db_ask_drop(w, id, std::move(targets));
    }
    w.redraw();
    return true;
}

// A plain move of the cursor: any multiple selection and its anchor go, and the tree is asked to
// take the keyboard.
void db_tree_put_cursor(DbWindow& w, TabId id, std::string key)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    tab->tree_cursor = std::move(key);
    tab->tree_selection.clear();
    tab->tree_anchor.reset();
    tab->pending_focus = tab->tree_focus;
    w.redraw();
}

void db_toggle_folder(DbWindow& w, TabId id, const std::string& name)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    // erase returns 0 if the folder was closed, so one call both tests and closes. Users are
    // loaded on first opening only; a list already there or an earlier error prevents another
    // load.
    if (tab->open_folders.erase(name) == 0) {
        tab->open_folders.insert(name);
        if (name == "users" && tab->users.empty() && !tab->users_error)
            db_load_users(w, id);
    }
    w.redraw();
}

void db_open_sessions(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !dt::has_accounts(tab->engine))
        return;
    // The new console becomes the active inner tab, and db_run is given only the database tab's
    // id, so the console has to come first.
    db_new_console(w, id, std::string(dt::sessions_query(tab->engine)));
    db_run(w, id);
}

} // namespace tarvo_ui::view::db_session::tree

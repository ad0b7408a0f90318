// The object tree's state operations: expansion, the tree and copy menus, the Structure panel's
// keys, the pins, the refresh with the users folder, and the opening of the Drop dialog.

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_tree.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"

namespace tarvo_ui::view::db_session {

// Changes the object tree's state on the window's DbTab and asks for a redraw, starting background
// reads where details or accounts are needed. The functions look the tab up by id and do nothing,
// or return false, when it is gone, so a late click or answer is harmless. The tree menu, the copy
// menu and the Drop dialog are fields of the same tab, and opening one of the menus clears the
// other. A refresh empties the cached details, columns and users before it starts new loads, which
// fill them again through the same tab id.
void db_toggle_expanded(DbWindow& w, TabId id, std::string key)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    // Details are requested only when the toggle returns true and the key still names an object of
    // the tab.
    if (tarvo_state::db_tab::toggle_expanded(tab->expanded, key))
        if (const auto* o = tab->object(key))
            db_fetch_details(w, id, *o);
    w.redraw();
}

void db_open_tree_menu(DbWindow& w, TabId id, TreeTarget target, float x, float y)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    // Only a target with exactly one name is checked against the selection. This has to happen
    // before the target is moved into the tab, because `tables` points into it.
    if (auto* tables = std::get_if<TreeTarget::Tables>(&target.value);
        tables && tables->names.size() == 1) {
        // A copy, since the assignment to `names` below destroys the string it came from while the
        // name is still needed for the anchor and cursor.
        const std::string name = tables->names.front();
        bool replaced = false;
        tables->names = tarvo_state::db_tab::menu_tables(tab->tree_selection, name, replaced);
        if (replaced) {
            tab->tree_anchor = name;
            tab->tree_cursor = name;
        }
    }
    tab->copy_menu.reset();
    tab->tree_target = DbTab::TreeMenu { std::move(target), x, y, false };
    w.redraw();
}

void db_open_copy_menu(DbWindow& w, TabId id, std::string title,
    std::vector<std::pair<std::string, std::string>> entries, float x, float y)
{
    if (DbTab* tab = w.db_tab(id)) {
        tab->tree_target.reset();
        tab->copy_menu = CopyMenu { std::move(title), std::move(entries), x, y };
    }
    w.redraw();
}

// Returns false, leaving the key untaken, when no table is in front or its details are not cached
// yet.
bool db_structure_key(DbWindow& w, TabId id, const std::string& key)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->active() : nullptr;
    const auto* t = inner ? inner->kind.table() : nullptr;
    if (!t)
        return false;
    auto it = tab->detail_cache.find(tab->key_of(t->object));
    if (it == tab->detail_cache.end())
        return false;
    const std::string filter = tarvo_base::text::lower(
        tarvo_base::text::trim(*tab->structure_filter.read(w.app()).text()));
    std::vector<std::string> visible;
    // An empty filter is found at position 0 of any text, so it keeps every column.
    for (const auto& c : it->second->columns)
        if (tarvo_base::text::lower(c.name).find(filter) != std::string::npos
            || tarvo_base::text::lower(c.type_text).find(filter) != std::string::npos)
            visible.push_back(c.name);
    std::optional<std::size_t> sort;
    auto answer = tarvo_state::db_tab::structure_key(
        tab->structure_cursor, filter, visible.size(), key, sort);
    // `sort` indexes the filtered list, not the table's columns: with id int, name text and note
    // text filtered by "text", index 1 is note.
    if (sort) {
        db_sort_by_column(w, id, t->object, visible[*sort]);
        return true;
    }
    if (answer == tarvo_state::db_tab::KeyAnswer::Taken)
        w.redraw();
    return answer == tarvo_state::db_tab::KeyAnswer::Taken;
}

std::vector<std::string> db_pins(DbWindow& w, const DbTab& tab)
{
    const auto& pins = w.session().db_pins;
    auto it = pins.find(tab.database_id.uuid.row_text());
    return it == pins.end() ? std::vector<std::string> {} : it->second;
}

void db_refresh_tree(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    // The session's own copies go too: a table changed since (a key added in a console) is
    // read from the server again, not from what the session kept.
    if (tab->session)
        for (const auto& o : tab->objects)
            tab->session->forget(o);
    tab->detail_cache.clear();
    tab->details_loading.clear();
    ++tab->details_epoch;
    tab->column_cache.clear();
    tab->users.clear();
    tab->users_error.reset();
    // Accounts are read again only if their folder is open; otherwise the list stays empty after
    // the clear above.
    const bool users_open = tab->open_folders.contains("users");
    db_load_objects(w, id);
    if (users_open)
        db_load_users(w, id);
    // The structure panel shows the table in front: it is read again at once.
    if ((tab = w.db_tab(id)))
        if (const InnerTab* front = tab->active(); front && front->kind.table())
            db_fetch_details(w, id, front->kind.table()->object);
    w.redraw();
}

void db_load_users(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tarvo_state::db_tree::has_accounts(tab->engine))
        return;
    tab->users_loading = true;
    tab->users_error.reset();
    const std::string query(tarvo_state::db_tree::users_query(tab->engine));
    using Answer = tarvo_db::Outcome<tarvo_db::RunOutcome>;
    // The callback captures the id, not the tab pointer, because the tab may be closed before the
    // answer arrives.
    db_task<Answer>(
        w, id, [query](tarvo_db::DbSession& s) { return s.read_impl(query, 10000); },
        [id](DbWindow& again, Answer result) {
            DbTab* tb = again.db_tab(id);
            if (!tb)
                return;
            // Cleared before the result is checked, so a failure ends the loading state too.
            tb->users_loading = false;
            if (!result) {
                tb->users_error = result.error();
                db_failed(again, id, result.error());
                again.redraw();
                return;
            }
            // Reached only on success, so a failed read leaves the listed names as they were. An
            // answer without a grid gives an empty list.
            tb->users.clear();
            if (const auto& grid = result->grid)
                for (std::size_t r = 0; r < grid->row_count(); ++r) {
                    if (grid->columns.empty() || grid->values.row_size(r) == 0)
                        continue;
                    // Only the first column is used, and null cells are skipped. A Bool cell
                    // carries its value in `flag`, so it is spelled out.
                    const auto cell = grid->cell(r, 0);
                    if (cell.kind == tarvo_db::Cell::Kind::Null)
                        continue;
                    if (cell.kind == tarvo_db::Cell::Kind::Bool)
                        tb->users.push_back(cell.flag ? "true" : "false");
                    else
                        tb->users.push_back(cell.text);
                }
            again.redraw();
        });
}

tarvo_state::db_admin::DropTarget drop_target(const tarvo_db::ObjectSummary& o)
{
    // Any kind other than View becomes a Table target.
    if (o.kind == tarvo_db_core::core::SchemaObjectKind::View)
        return { tarvo_state::db_admin::DropTarget::View { o.schema, o.name } };
    return { tarvo_state::db_admin::DropTarget::Table { o.schema, o.name } };
}

// An empty target list or an engine without a drop flavor opens nothing and leaves the tree menu
// as it is.
void db_ask_drop(DbWindow& w, TabId id, std::vector<tarvo_state::db_admin::DropTarget> targets)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || targets.empty() || !tarvo_state::db_admin::drop_flavor(tab->engine))
        return;
    tab->tree_target.reset();
    tab->drop_dialog = DropDialog { std::move(targets), std::nullopt, false, false };
    w.redraw();
}

} // namespace tarvo_ui::view::db_session

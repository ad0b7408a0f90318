// The key mirror of a database tab and the handlers the window's router calls for it.

#include "tarvo-ui/view/db_session/client/keys.hpp"

#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/fts/fts.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"
#include "tarvo-ui/view/db_session/tree/tree.hpp"

namespace tarvo_ui::view::db_session::client {

// Copies a tab's live state into a flat mirror of flags and later writes back what was changed in
// it. The mirror is rebuilt from the dialogs, menus, focus and active inner tab; applying it
// closes what it no longer marks as open. The handlers bundle both steps with the calls for the
// single panes, and look the tab up by id on each call. The order matters: a false flag is taken
// as a request to close, so applying a mirror that was not refreshed first would close things
// opened since.
void refresh_keys(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    DbKeyState& k = tab->keys;
    // The one value carried over the reset below. Nothing here lowers it; focus on the results
    // grid can only raise it further down.
    const bool tab_focused = k.tab_focused;
    k = DbKeyState {};
    k.tab_focused = tab_focused;
    k.export_open = tab->export_dialog.has_value();
    // The tab has a single extractor_menu_open for two places. With the export dialog open it is
    // mirrored here, without it as extractor_menu, so at most one of the two flags is set.
    k.export_extractor_menu = tab->export_dialog && tab->extractor_menu_open;
    k.fts_open = tab->fts_dialog.has_value();
    k.fts_submenu = tab->fts_dialog && tab->fts_dialog->mode_menu_open;
    k.modify_open = tab->modify_dialog.has_value();
    k.drop_open = tab->drop_dialog.has_value();
    k.import_open = tab->import_dialog.has_value();
    k.tool_open = tab->tool_dialog.has_value();
    ui::Window& win = w.window();
    k.button_focused = win.focused_is_pressable();
    k.tree_focused = win.is_focused(tab->tree_focus);
    k.tree_filter_focused = win.is_focused(tab->tree_filter.read(w.app()).focus_handle);
    k.tree_menu_target = tab->tree_target.has_value();
    k.copy_menu = tab->copy_menu.has_value();
    k.extractor_menu = !tab->export_dialog && tab->extractor_menu_open;
    k.transfer_menu = tab->transfer_menu.has_value();
    k.new_object_menu = tab->new_menu.has_value();
    if (tab->autocomplete)
        k.completion = DbKeyState::Completion { tab->autocomplete->items.size(),
            tab->autocomplete->selected };
    k.history_field_focused = win.is_focused(tab->history_filter.read(w.app()).focus_handle);
    k.structure_field_focused = win.is_focused(tab->structure_filter.read(w.app()).focus_handle);
    // With no active inner tab k.inner stays empty, and apply_keys then leaves the inner state
    // alone.
    if (const InnerTab* inner = tab->active()) {
        DbKeyState::InnerTab i;
        i.table = inner->kind.table() != nullptr;
        i.grid = inner->selected_cell.has_value();
        i.filter_popup = inner->filter_menu.has_value();
        i.cell_edit = inner->cell_edit.has_value();
        i.column_menu = inner->grid_menu == GridMenu::Column;
        i.page_size_menu = inner->grid_menu == GridMenu::PageSize;
        if (const auto* c = inner->kind.console()) {
            i.picked_statements = c->marks.size();
            k.console_focused = win.is_focused(c->editor.read(w.app()).focus_handle);
        }
        // ---- results grid ----
        i.filter_field_focused = grid::filter_field_focused(w, *inner);
        if (win.is_focused(inner->grid_focus))
            k.tab_focused = true;
        k.inner = i;
    }
}

// Works by difference: a part is closed when the tab still has it and the mirror does not. The
// drop, import and tool dialogs are not written back; they close through their own handlers.
void apply_keys(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    const DbKeyState& k = tab->keys;
    if (!k.export_open)
        tab->export_dialog.reset();
    // Comes after the reset above. If the dialog has just been closed, this is skipped and the
    // later check, which needs the dialog gone, clears the menu flag instead.
    if (tab->export_dialog && !k.export_extractor_menu)
        tab->extractor_menu_open = false;
    if (!k.fts_open)
        tab->fts_dialog.reset();
    else if (tab->fts_dialog && !k.fts_submenu)
        tab->fts_dialog->mode_menu_open = false;
    if (!k.modify_open)
        tab->modify_dialog.reset();
    if (!k.tree_menu_target)
        tab->tree_target.reset();
    if (!k.copy_menu)
        tab->copy_menu.reset();
    if (!tab->export_dialog && !k.extractor_menu)
        tab->extractor_menu_open = false;
    if (!k.transfer_menu)
        tab->transfer_menu.reset();
    if (!k.new_object_menu)
        tab->new_menu.reset();
    // An emptied completion closes the list; otherwise only the selected index is taken over, not
    // the item count.
    if (!k.completion)
        tab->autocomplete.reset();
    else if (tab->autocomplete)
        tab->autocomplete->selected = k.completion->selected;
    if (InnerTab* inner = tab->active(); inner && k.inner) {
        // One grid_menu value backs two flags, so only the flag of the menu that is open counts: a
        // false column_menu does not close the page size menu.
        if ((inner->grid_menu == GridMenu::Column && !k.inner->column_menu)
            || (inner->grid_menu == GridMenu::PageSize && !k.inner->page_size_menu))
            inner->grid_menu = GridMenu::None;
        // ---- results grid: a closed popup or editor hands the keyboard back to the grid ----
        if ((inner->filter_menu && !k.inner->filter_popup)
            || (inner->cell_edit && !k.inner->cell_edit))
            tab->pending_focus = inner->grid_focus;
        // The resets follow the focus decision, which needs to see the popup and the editor still
        // present.
        if (!k.inner->filter_popup)
            inner->filter_menu.reset();
        if (!k.inner->cell_edit)
            inner->cell_edit.reset();
        // Only a count of zero is acted on. Any other count leaves the marks as they are.
        if (auto* c = inner->kind.console(); c && k.inner->picked_statements == 0)
            c->marks.clear();
    }
    w.redraw();
}

DbKeyHandlers key_handlers(DbWindow& w, TabId id)
{
    // Called by the router inside the window's update, for one key: the handlers hold the
    // window's adapter of that update.
    DbKeyHandlers h;
    h.refresh = [&w, id] { refresh_keys(w, id); };
    h.redraw = [&w, id] { apply_keys(w, id); };
    h.pick_completion = [&w, id](std::size_t i) { db_pick_completion(w, id, i); };
    h.history_key = [&w, id](const std::string& key) { return db_history_key(w, id, key); };
    h.structure_key = [&w, id](const std::string& key) { return db_structure_key(w, id, key); };
    // The active inner tab is looked up when the key arrives, not when the handlers are made.
    h.apply_fields = [&w, id] {
        if (DbTab* tab = w.db_tab(id))
            if (InnerTab* inner = tab->active())
                db_apply_fields(w, id, inner->id);
    };
    h.run = [&w, id] { db_run(w, id); };
    // Moves to one end of the console text: with 42 as its length, end gives 42 and otherwise 0.
    // Shift extends the selection to there instead of moving the caret.
    h.console_edge = [&w, id](bool end, bool shift) {
        DbTab* tab = w.db_tab(id);
        InnerTab* inner = tab ? tab->active() : nullptr;
        auto* c = inner ? inner->kind.console() : nullptr;
        if (!c)
            return;
        c->editor.update(w.app(), [&](TextInput& t, ui::Context<TextInput>& cx) {
            const std::size_t to = end ? t.model.len() : 0;
            shift ? t.select_to(to, cx) : t.move_to(to, cx);
        });
    };
    // ---- results grid ----
    h.grid_key = [&w, id](const std::string& key, bool shift) {
        return grid::db_grid_key(w, id, key, shift);
    };
    h.filter_key = [&w, id](const std::string& key) { return grid::db_filter_key(w, id, key); };
    h.tree_key = [&w, id](const std::string& key, bool shift) {
        return tree::db_tree_key(w, id, key, shift);
    };
    h.close_drop = [&w, id] { admin::db_close_drop(w, id); };
    h.fts_run = [&w, id] { fts::db_fts_run(w, id); };
    h.open_fts = [&w, id] { fts::db_open_fts(w, id); };
    h.close_import = [&w, id] { admin::db_close_import(w, id); };
    h.close_tool = [&w, id] { admin::db_close_tool(w, id); };
    return h;
}

} // namespace tarvo_ui::view::db_session::client

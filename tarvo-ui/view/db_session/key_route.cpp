/*
 * Decides which part of a database tab takes a keystroke, by testing the parts in a fixed order
 * and returning at the first match. An open dialog comes before everything else, then the focused
 * object tree, the toolbar menus, the completion list, the focused fields, the Ctrl chords and the
 * grid, with the closing chain of Escape near the end. Flags are cleared directly in the passed
 * state and a redraw follows each such change; other work goes through the handlers. A handler
 * that refuses a key ends the routing with Focus, and later parts are not tried.
 */
#include "tarvo-ui/view/db_session/key_route.hpp"

#include <algorithm>
#include <array>

namespace tarvo_ui::view::db_session {

namespace {

    using R = DbKeyRoute;

    bool any_of(const std::string& key, std::initializer_list<const char*> names)
    {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return key == n; });
    }

    // Gives no value when no dialog is open, which lets the caller go on; an open dialog yields a
    // route for every key, so none of the later tests run behind it.
    std::optional<R> dialogs(
        DbKeyState& s, const DbKeyHandlers& h, const ui::Keystroke& k, bool plain)
    {
        if (s.export_open) {
            if (k.key == "tab")
                return R::Focus;
            // Escape closes one layer per press: with the extractor menu open, the first press
            // closes that menu and the second the dialog.
            if (k.key == "escape" && plain) {
                if (s.export_extractor_menu)
                    s.export_extractor_menu = false;
                else
                    s.export_open = false;
                h.redraw();
                return R::Consumed;
            }
            return R::Shortcuts;
        }
        if (s.fts_open) {
            // Modified keys leave here, so the Enter and Escape tests below need no check of
            // `plain`.
            if (k.modifiers.any() || k.key == "tab")
                return R::Focus;
            // Enter runs the search, unless a button of the dialog has the focus (Cancel).
            if (k.key == "enter" && s.button_focused)
                return R::Focus;
            if (k.key == "enter") {
                h.fts_run();
                return R::Consumed;
            }
            if (k.key == "escape") {
                if (s.fts_submenu)
                    s.fts_submenu = false;
                else
                    s.fts_open = false;
                h.redraw();
                return R::Consumed;
            }
            return R::Shortcuts;
        }
        if (!(s.modify_open || s.drop_open || s.import_open || s.tool_open))
            return std::nullopt;
        if (!(k.key == "escape" && plain))
            return R::Focus;
        // If several flags are set, one dialog closes per press, in this order. The first is
        // closed by its flag and needs the redraw here; the others are left to their handlers.
        if (s.modify_open) {
            s.modify_open = false;
            h.redraw();
        } else if (s.drop_open) {
            h.close_drop();
        } else if (s.import_open) {
            h.close_import();
        } else {
            h.close_tool();
        }
        return R::Consumed;
    }

    // Clears the first open item in the order listed and leaves the rest: with the copy menu and a
    // cell edit both open, one Escape clears the menu and the next the edit. Picked statements
    // count only in a console. With nothing to clear, the key is not consumed.
    R escape_chain(DbKeyState& s, const DbKeyHandlers& h)
    {
        bool closed = true;
        if (s.tree_menu_target)
            s.tree_menu_target = false;
        else if (s.copy_menu)
            s.copy_menu = false;
        else if (s.inner && s.inner->column_menu)
            s.inner->column_menu = false;
        else if (s.inner && s.inner->page_size_menu)
            s.inner->page_size_menu = false;
        else if (s.inner && s.inner->filter_popup)
            s.inner->filter_popup = false;
        else if (s.inner && s.inner->cell_edit)
            s.inner->cell_edit = false;
        else if (s.inner && !s.inner->table && s.inner->picked_statements > 0)
            s.inner->picked_statements = 0;
        else
            closed = false;
        if (!closed)
            return R::Focus;
        h.redraw();
        return R::Consumed;
    }

} // namespace

DbKeyRoute route_database_key(DbKeyState& s, const DbKeyHandlers& h, const ui::Keystroke& k)
{
    const bool plain = !k.modifiers.any();
    const bool no_ctrl_alt = !k.modifiers.control && !k.modifiers.alt;
    if (auto r = dialogs(s, h, k, plain))
        return *r;

    // While the tree menu or the copy menu is open the tree gets no keys, so Escape can go on to
    // escape_chain and close that menu.
    if (s.tree_focused && !s.tree_menu_target && !s.copy_menu && no_ctrl_alt
        && any_of(k.key,
            { "up", "end", "down", "home", "left", "right", "enter", "pageup", "escape", "delete",
                "pagedown", "backspace" }))
        return h.tree_key(k.key, k.modifiers.shift) ? R::Consumed : R::Focus;

    if (k.key == "escape" && plain && (s.extractor_menu || s.transfer_menu || s.new_object_menu)) {
        s.extractor_menu = s.transfer_menu = s.new_object_menu = false;
        h.redraw();
        return R::Consumed;
    }

    // The arrows move the completion list whatever modifiers are held; the other keys act on
    // it only when pressed alone.
    if (s.completion) {
        auto& c = *s.completion;
        if (k.key == "up") {
            c.selected = c.selected > 0 ? c.selected - 1 : 0;
            h.redraw();
            return R::Consumed;
        }
        if (k.key == "down") {
            // Stops at the last entry: with count 3 and selected 2, min(3, 2) stays 2. Zero is
            // tested first because count - 1 would wrap round to the largest std::size_t.
            c.selected = c.count == 0 ? 0 : std::min(c.selected + 1, c.count - 1);
            h.redraw();
            return R::Consumed;
        }
        if (plain && (k.key == "tab" || k.key == "enter")) {
            h.pick_completion(c.selected);
            return R::Consumed;
        }
        if (plain && k.key == "escape") {
            // Ends the life of the object `c` refers to, so `c` must not be used after this.
            s.completion.reset();
            h.redraw();
            return R::Consumed;
        }
    }

    if (no_ctrl_alt && s.tree_filter_focused
        && any_of(k.key, { "up", "down", "enter", "pageup", "escape", "pagedown" }))
        return h.tree_key(k.key, k.modifiers.shift) ? R::Consumed : R::Focus;

    // With the filter field focused its handler decides on Escape; escape_chain clears the pop-up
    // when the focus is elsewhere.
    if (plain && any_of(k.key, { "up", "down", "enter", "escape" })) {
        if (s.inner && s.inner->filter_popup && s.inner->filter_field_focused)
            return h.filter_key(k.key) ? R::Consumed : R::Focus;
        if (s.history_field_focused)
            return h.history_key(k.key) ? R::Consumed : R::Focus;
        if (s.structure_field_focused)
            return h.structure_key(k.key) ? R::Consumed : R::Focus;
    }

    if (k.modifiers.control) {
        // The data search's fixed chord: in a database tab it is the search, not the terminal's
        // find, which the same chord opens elsewhere.
        if (k.key == "f" && k.modifiers.shift && !k.modifiers.alt && !k.modifiers.platform) {
            h.open_fts();
            return R::Consumed;
        }
        if (k.key == "enter" && !k.modifiers.shift && !k.modifiers.alt) {
            if (s.inner)
                s.inner->table ? h.apply_fields() : h.run();
            return R::Consumed;
        }
        if ((k.key == "home" || k.key == "end") && !k.modifiers.alt && s.console_focused) {
            h.console_edge(k.key == "end", k.modifiers.shift);
            return R::Consumed;
        }
        // Other Ctrl combinations end here, so the grid test below never sees Ctrl held.
        return R::Shortcuts;
    }
    if (k.modifiers.alt)
        return R::Shortcuts;
    const bool grid_key = any_of(
        k.key, { "up", "end", "down", "left", "home", "right", "enter", "pageup", "pagedown" });
    // An open cell editor keeps these keys from the grid. Escape is not among them and goes on to
    // escape_chain, which can close that editor.
    if (grid_key && s.tab_focused && s.inner && s.inner->grid && !s.inner->cell_edit)
        return h.grid_key(k.key, k.modifiers.shift) ? R::Consumed : R::Focus;
    if (k.key == "tab")
        return R::Focus;
    if (k.key == "escape") {
        if (plain)
            return escape_chain(s, h);
        return R::Focus;
    }
    return R::Shortcuts;
}

} // namespace tarvo_ui::view::db_session

// The Files page's keys: the dialog's, the filter box's, the typed path's, the picker search's,
// the rows' and the page's shortcut ids, each acting on the pane that has the focus.

#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"

#include <algorithm>
#include <array>

namespace tarvo_ui::view::vault::sftp {

namespace {

    SftpState& state(VaultWindow& w)
    {
        return w.sftp().sftp_state();
    }
    Pane& pane(VaultWindow& w, Side side)
    {
        return state(w).pane(side);
    }

    std::optional<Side> focused_side(VaultWindow& w)
    {
        for (auto side : { Side::Left, Side::Right }) {
            auto& p = pane(w, side);
            if (w.window().is_focused(p.focus))
                return side;
        }
        return std::nullopt;
    }

    std::optional<std::pair<Side, PaneField>> focused_input(VaultWindow& w)
    {
        for (auto side : { Side::Left, Side::Right }) {
            auto& p = pane(w, side);
            if (!p.inputs)
                continue;
            const std::array inputs { std::pair { &p.inputs->filter, PaneField::Filter },
                std::pair { &p.inputs->path, PaneField::Path },
                std::pair { &p.inputs->search, PaneField::Search } };
            for (const auto& [input, field] : inputs)
                if (w.window().is_focused(components::input_focus(w.app(), *input)))
                    return std::pair { side, field };
        }
        return std::nullopt;
    }

    void move_cursor(VaultWindow& w, Side side, long delta, bool extend)
    {
        auto& p = pane(w, side);
        if (auto row = ss::step(p.s, delta, extend))
            p.scroll->scroll_to_item(*row);
        w.redraw();
    }

} // namespace

bool key(VaultWindow& w, const ui::Keystroke& k)
{
    auto& s = state(w);
    const auto& m = k.modifiers;
    const bool plain = !m.control && !m.alt && !m.platform;
    if (s.dialog) {
        if (k.key == "enter" && plain) {
            submit_dialog(w);
            return true;
        }
        if (k.key == "escape") {
            close_dialog(w);
            return true;
        }
        return false;
    }
    const bool s3_room = s.s3 && !pane(w, Side::Right).s.picker_open;
    if (auto input = focused_input(w); input && input->first == Side::Right && s3_room) {
        if (input->second != PaneField::Search)
            return s3_key(w, k, input->second);
    } else if (!input && s3_room && focused_side(w) == Side::Right) {
        return s3_key(w, k, std::nullopt);
    }
    if (auto input = focused_input(w)) {
        const auto [side, which] = *input;
        auto& p = pane(w, side);
        if (which == PaneField::Filter) {
            if (k.key == "escape") {
                close_filter(w, side);
                return true;
            }
            if ((k.key == "up" || k.key == "down") && plain) {
                move_cursor(w, side, k.key == "up" ? -1 : 1, false);
                return true;
            }
            if (k.key == "enter" && plain) {
                if (auto row = p.s.selection.single())
                    open_row(w, side, *row);
                return true;
            }
            return false;
        }
        if (which == PaneField::Path) {
            if (k.key == "enter" && plain) {
                submit_path(w, side);
                return true;
            }
            if (k.key == "escape") {
                p.s.editing_path = false;
                w.window().focus(p.focus);
                w.redraw();
                return true;
            }
            return false;
        }
        // the picker's search
        const auto cards = picker_cards(w, p, side);
        if ((k.key == "up" || k.key == "down") && plain) {
            p.highlighted = ss::step_card(p.highlighted, k.key == "up" ? -1 : 1, cards.size());
            p.picker_scroll->scroll_to_item(p.highlighted);
            w.redraw();
            return true;
        }
        if (k.key == "enter" && plain) {
            if (p.highlighted < cards.size())
                pick_card(w, side, cards[p.highlighted]);
            return true;
        }
        if (k.key == "escape" && p.s.picker_open) {
            p.s.picker_open = false;
            w.window().focus(p.focus);
            w.redraw();
            return true;
        }
        return false;
    }
    // Shift+period arrives as ">" on most layouts.
    if (m.control && m.shift && (k.key == ">" || k.key == ".")) {
        toggle_hidden(w, focused_side(w).value_or(s.active));
        return true;
    }
    auto side = focused_side(w);
    if (!side || !pane(w, *side).s.usable())
        return false;
    auto& p = pane(w, *side);
    // A pane's own keys are the arrows and Return; deleting, renaming and the rest go through
    // the menu and the table's chords. F5 sends the selection to the other pane.
    if ((k.key == "up" || k.key == "down") && !m.control && !m.alt) {
        move_cursor(w, *side, k.key == "up" ? -1 : 1, m.shift);
        return true;
    }
    if (k.key == "enter" && !m.control && !m.alt) {
        if (auto row = p.s.selection.single())
            open_row(w, *side, *row);
        return true;
    }
    if (k.key == "f5" && plain) {
        send_selection(w, *side);
        return true;
    }
    return false;
}

bool shortcut(VaultWindow& w, std::string_view id)
{
    auto& s = state(w);
    Side side = focused_side(w).value_or(s.active);
    if (auto input = focused_input(w))
        side = input->first;
    auto& p = pane(w, side);
    if (side == Side::Right && s.s3 && !p.s.picker_open) {
        if (id == "sftp-path")
            s3_edit_path(w);
        else if (id == "sftp-filter")
            s3_set_filter_open(w, true);
        else if (id == "sftp-refresh")
            s3_list(w, s.s3->s.path);
        else if (id == "sftp-up")
            s3_open_entry(w, std::nullopt);
        else if (id == "sftp-open")
            s3_open_selected(w);
        else if (id == "sftp-delete" && !focused_input(w))
            s3_ask_delete(w);
        else
            return false;
        w.redraw();
        return true;
    }
    if (id == "sftp-path") {
        edit_path(w, side);
        return true;
    }
    if (id == "sftp-filter") {
        if (!p.inputs)
            return true;
        // Opened again, the box selects its text: typing starts a new filter.
        if (p.s.filter_open)
            p.inputs->filter.update(
                w.app(), [](TextInput& t, ui::Context<TextInput>& cx) { t.select_all(cx); });
        open_filter(w, side);
        return true;
    }
    if (id == "sftp-hidden") {
        toggle_hidden(w, side);
        return true;
    }
    if (id == "sftp-select-all") {
        if (focused_input(w))
            return false;
        ss::select_all(p.s);
        w.redraw();
        return true;
    }
    if (id == "sftp-refresh") {
        refresh(w, side);
        return true;
    }
    if (id == "sftp-back") {
        go_back(w, side);
        return true;
    }
    if (id == "sftp-forward") {
        go_forward(w, side);
        return true;
    }
    if (id == "sftp-up") {
        go_up(w, side);
        return true;
    }
    if (id == "sftp-open") {
        if (auto row = p.s.selection.single())
            open_row(w, side, *row);
        return true;
    }
    if (id == "sftp-delete") {
        if (focused_input(w))
            return false;
        ask_delete(w, side);
        return true;
    }
    return false;
}

} // namespace tarvo_ui::view::vault::sftp

// The Files page's controller: its entry in the registry, the step that brings its state up to
// date before each frame, what each part of the drawing shows this frame, and what each of its
// controls does, filled from the page state and the window.

#include "tarvo-ui/view/vault/sftp/page.hpp"

#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>

namespace tarvo_ui::view::vault::sftp {

using ss::Place;

namespace {

    SftpState& state(VaultWindow& w)
    {
        return w.sftp().sftp_state();
    }
    Pane& pane(VaultWindow& w, Side side)
    {
        return state(w).pane(side);
    }

    std::shared_ptr<spdlog::logger> log()
    {
        return activity_log::logger("tarvo_ui::view::vault::sftp");
    }

    void ensure_inputs(VaultWindow& w)
    {
        for (auto& p : state(w).panes)
            if (!p.inputs)
                p.inputs = PaneInputs { components::new_input(w.app(), w.theme(), "Filter by name"),
                    components::new_input(w.app(), w.theme(), "A folder's path"),
                    components::new_input(w.app(), w.theme(), "Search hosts") };
    }

    // ----- a file pane -----

    const ss::HostHeader& host_header(VaultWindow& w, Pane& p)
    {
        if (!p.s.header) {
            ss::HostHeader found { std::nullopt, "Host removed", "" };
            if (const auto* data = w.vault_data())
                for (const auto& h : data->hosts)
                    if (h.id == p.s.place.host) {
                        found = { h.os_hint, h.name, h.addr };
                        break;
                    }
            found.detail = fmt::format("Connecting to {}…", found.detail);
            p.s.header = std::move(found);
        }
        return *p.s.header;
    }

    PaneData pane_data(VaultWindow& w, Side side)
    {
        auto& s = state(w);
        auto& p = s.pane(side);
        PaneData d;
        d.side = side;
        d.host = p.s.place.kind == Place::Kind::Host;
        d.usable = p.s.usable();
        d.recovering = p.s.session && s.recovering.contains(*p.s.session);
        d.name = std::string(ss::THIS_COMPUTER);
        std::string detail;
        if (d.host) {
            const auto& header = host_header(w, p);
            d.name = header.name;
            d.os_hint = header.os_hint;
            detail = header.detail;
        }
        d.root = p.s.root;
        d.filter_open = p.s.filter_open;
        d.editing_path = p.s.editing_path;
        if (p.inputs) {
            d.filter_input = &p.inputs->filter;
            d.path_input = &p.inputs->path;
        }
        d.crumbs = p.s.crumbs;
        d.folded_crumbs = p.s.folded_crumbs;
        d.count_label = p.s.count_label;
        d.can_back = p.s.can_back();
        d.can_forward = p.s.can_forward();
        d.can_up = ss::parent_dir(p.s.path).has_value();
        if (p.s.connecting)
            d.connecting = detail;
        else if (p.s.error)
            d.error = *p.s.error;
        d.listing = listing_text(p);
        d.empty_text = d.recovering ? "Reconnecting…"
            : p.s.loading           ? "Loading…"
            : p.s.rows->empty()     ? "This folder is empty."
                                    : "No file matches.";
        d.rows = p.s.visible;
        d.selection = p.s.selection.rows;
        d.focus = p.focus;
        d.scroll = p.scroll;
        // A row dragged from the other pane tints this one; the pane a drag started in stays.
        const auto* dragged = w.window().active_drag_payload<RowDrag>();
        d.takes_row_drops = dragged && dragged->side != side;
        d.takes_s3_drops
            = side == Side::Left && p.s.place.kind == Place::Kind::ThisComputer && s.s3;
        return d;
    }

    PaneActions pane_actions(VaultWindow& w, Side side)
    {
        auto ref = w.weak();
        PaneActions a;
        a.open_picker = later(w, [side](VaultWindow& x) { open_picker(x, side); });
        a.toggle_root
            = later(w, [side](VaultWindow& x) { set_root(x, side, !pane(x, side).s.root); });
        a.open_filter = later(w, [side](VaultWindow& x) { open_filter(x, side); });
        a.close_filter = later(w, [side](VaultWindow& x) { close_filter(x, side); });
        a.edit_path = later(w, [side](VaultWindow& x) { edit_path(x, side); });
        a.back = later(w, [side](VaultWindow& x) { go_back(x, side); });
        a.forward = later(w, [side](VaultWindow& x) { go_forward(x, side); });
        a.up = later(w, [side](VaultWindow& x) { go_up(x, side); });
        a.refresh = later(w, [side](VaultWindow& x) { refresh(x, side); });
        a.stop_listing = later(w, [side](VaultWindow& x) { stop_listing(x, side); });
        a.go_to = [ref, side](ui::App& app, std::string folder) {
            ref(app, [&](VaultWindow& x) { list(x, side, folder, ss::ListNav::Go); });
        };
        a.press_row = [ref, side](ui::App& app, std::size_t row, RowPress press) {
            ref(app, [&](VaultWindow& x) { press_row(x, side, row, press); });
        };
        a.click_row = [ref, side](ui::App& app, std::size_t row, RowPress release) {
            ref(app, [&](VaultWindow& x) { click_row(x, side, row, release); });
        };
        a.row_menu = [ref, side](ui::App& app, std::size_t row, ui::Point at) {
            ref(app, [&](VaultWindow& x) { row_menu(x, side, row, at); });
        };
        a.body_menu = [ref, side](ui::App& app, ui::Point at) {
            ref(app, [&](VaultWindow& x) { body_menu(x, side, at); });
        };
        a.focus_pane = later(w, [side](VaultWindow& x) { focus_pane(x, side); });
        a.drop_paths = [ref, side](ui::App& app, std::vector<std::string> paths) {
            ref(app, [&](VaultWindow& x) { paths_dropped(x, side, paths); });
        };
        a.drop_rows = [ref](ui::App& app, const RowDrag& drag) {
            ref(app, [&](VaultWindow& x) { rows_dropped(x, drag); });
        };
        if (side == Side::Left)
            a.drop_s3 = [ref](ui::App& app, const S3Drag& drag) {
                ref(app, [&](VaultWindow& x) { s3_download(x, drag.items); });
            };
        return a;
    }

    // ----- the picker -----

    std::pair<PickerData, PickerActions> picker_of(VaultWindow& w, Side side)
    {
        auto& p = pane(w, side);
        auto cards = picker_cards(w, p, side);
        if (p.inputs) {
            auto query = components::input_text(w.app(), p.inputs->search);
            if (query != p.picker_query) {
                p.picker_query = std::move(query);
                p.highlighted = 0;
                p.picker_scroll->scroll_to_item(0);
            }
        }
        if (p.highlighted >= cards.size())
            p.highlighted = cards.empty() ? 0 : cards.size() - 1;
        PickerData d;
        d.side = side;
        d.title = ss::picker_title(side);
        d.caption = ss::picker_caption(w.vault_data() && !w.vault_data()->hosts.empty());
        d.search = p.inputs ? &p.inputs->search : nullptr;
        auto shown = std::make_shared<std::vector<CardData>>();
        for (const auto& c : cards)
            shown->push_back(CardData { c.kind == ss::PickerCard::Kind::ThisComputer
                    ? CardData::Kind::ThisComputer
                    : c.kind == ss::PickerCard::Kind::Host ? CardData::Kind::Host
                                                           : CardData::Kind::S3,
                c.title, c.subtitle, c.os_hint, c.badge });
        d.cards = std::move(shown);
        d.highlighted = p.highlighted;
        d.scroll = p.picker_scroll;
        d.closable = p.s.picker_open
            && (p.s.place.kind != Place::Kind::None || (side == Side::Right && state(w).s3));
        PickerActions a;
        auto ref = w.weak();
        a.pick = [ref, side, cards = std::move(cards)](ui::App& app, std::size_t i) {
            if (i < cards.size())
                ref(app, [&](VaultWindow& x) { pick_card(x, side, cards[i]); });
        };
        a.close = later(w, [side](VaultWindow& x) { close_picker(x, side); });
        return { std::move(d), std::move(a) };
    }

    // ----- the context menu of a file pane -----

    std::pair<MenuData, MenuActions> menu_of(VaultWindow& w, Side side)
    {
        auto& s = state(w);
        const auto& p = s.pane(side).s;
        const auto on = ss::pane_menu_rules(p, s.pane(ss::other(side)).s.usable());
        const auto id = [&](const char* name) {
            return ui::ElementId(std::string(name), static_cast<std::int64_t>(ss::index(side)));
        };
        MenuData d;
        MenuActions a;
        auto add = [&](const char* name, std::string label, std::optional<std::string> hint,
                       bool enabled, bool danger, bool divided,
                       std::function<void(VaultWindow&)> job) {
            d.rows.push_back(
                MenuRow { id(name), std::move(label), std::move(hint), enabled, danger, divided });
            a.rows.push_back(later(w, std::move(job)));
        };
        add("sftp_menu_open", "Open", "\u21b5", on.open, false, false, [side](VaultWindow& x) {
            if (auto r = pane(x, side).s.selection.single())
                open_row(x, side, *r);
        });
        add("sftp_menu_open_with", "Open with\u2026", std::nullopt, false, false, false,
            [](VaultWindow&) {});
        add("sftp_menu_copy", "Copy to target directory", std::nullopt, on.copy, false, true,
            [side](VaultWindow& x) { send_selection(x, side); });
        add("sftp_menu_rename", "Rename", std::nullopt, on.rename, false, false,
            [side](VaultWindow& x) { open_rename(x, side); });
        add("sftp_menu_delete", "Delete", chord_hint(w, "sftp-delete"), on.remove, true, false,
            [side](VaultWindow& x) { ask_delete(x, side); });
        add("sftp_menu_refresh", "Refresh", chord_hint(w, "sftp-refresh"), on.refresh, false, true,
            [side](VaultWindow& x) { refresh(x, side); });
        add("sftp_menu_new_folder", "New folder", std::nullopt, on.new_folder, false, false,
            [side](VaultWindow& x) { open_new_folder(x, side); });
        add("sftp_menu_hidden", p.show_hidden ? "Hide hidden files" : "Show hidden files",
            chord_hint(w, "sftp-hidden"), true, false, false,
            [side](VaultWindow& x) { toggle_hidden(x, side); });
        add("sftp_menu_select_all", "Select all", chord_hint(w, "sftp-select-all"), on.select_all,
            false, false, [side](VaultWindow& x) {
                ss::select_all(pane(x, side).s);
                x.redraw();
            });
        add("sftp_menu_permissions", "Edit permissions", std::nullopt, on.permissions, false, false,
            [side](VaultWindow& x) { open_permissions(x, side); });
        add("sftp_menu_close", "Close", std::nullopt, true, false, true,
            [side](VaultWindow& x) { close_pane(x, side); });
        d.at = ui::Point { p.menu_at->first, p.menu_at->second };
        return { std::move(d), std::move(a) };
    }

    void close_menus(VaultWindow& w)
    {
        auto& s = state(w);
        for (auto& p : s.panes)
            p.s.menu_at.reset();
        if (s.s3)
            s.s3->s.menu.reset();
        w.redraw();
    }

    // ----- the transfers panel -----

    TransfersData transfers_data(
        SftpState& s, const ss::Transfers& transfers, std::chrono::steady_clock::time_point now)
    {
        TransfersData d;
        std::set<ss::TransferId> waiting;
        for (const auto& [id, t] : transfers) {
            const bool waits = s.pace.waiting(*t, now);
            if (waits) {
                waiting.insert(id);
                if (!s.waiting_shown.contains(id))
                    log()->debug("transfer {} waits for the server", id);
            } else if (s.waiting_shown.contains(id)) {
                log()->debug("transfer {} moves again", id);
            }
            const auto texts = ss::transfer_texts(*t, waits);
            if (t->state != tarvo_core::sftp::TransferState::Running)
                s.shown_done.insert(id);
            d.rows.push_back(TransferRow { id, texts.kind, t->name, texts.amount, texts.status,
                texts.fraction, t->state, texts.detail });
        }
        s.waiting_shown = std::move(waiting);
        return d;
    }

    struct StallWake {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        std::chrono::steady_clock::duration after {};
    };

    /// No event comes while a transfer stalls: the page draws itself again when a row is due
    /// to say that it waits.
    ui::Task<void> wake_for_stall(const std::shared_ptr<StallWake>& kept)
    {
        auto wake = kept;
        co_await ui::timer(std::chrono::duration_cast<ui::Duration>(wake->after));
        wake->window(*wake->app, [](VaultWindow& w) {
            state(w).stall_wake.reset();
            w.redraw();
        });
    }

    void schedule_stall_wake(
        VaultWindow& w, SftpState& s, std::chrono::steady_clock::time_point now)
    {
        const auto due = s.pace.next_change(now);
        if (!due || (s.stall_wake && *s.stall_wake > now && *s.stall_wake <= *due))
            return;
        s.stall_wake = *due;
        ui::spawn_job(
            w.app().dispatcher(), wake_for_stall, StallWake { w.weak(), &w.app(), *due - now });
    }

    // ----- the rooms -----

    void fill_room(VaultWindow& w, Side side, PageData& data, PageActions& actions)
    {
        auto& s = state(w);
        auto& p = s.pane(side);
        const auto at = ss::index(side);
        if (side == Side::Right && s.s3 && !p.s.picker_open) {
            data.rooms[at] = s3_pane_data(w);
            actions.rooms[at] = s3_pane_actions(w);
            return;
        }
        if (p.s.picker_open || p.s.place.kind == Place::Kind::None) {
            auto [d, a] = picker_of(w, side);
            data.rooms[at] = std::move(d);
            actions.rooms[at] = std::move(a);
            return;
        }
        data.rooms[at] = pane_data(w, side);
        actions.rooms[at] = pane_actions(w, side);
    }

} // namespace

std::optional<std::string> chord_hint(VaultWindow& w, std::string_view shortcut_id)
{
    std::string label = w.chord_label(shortcut_id);
    if (label.empty())
        return std::nullopt;
    return label;
}

Page page()
{
    Page p;
    p.render = render;
    p.controller.before_render = before_render;
    p.controller.shortcut = shortcut;
    p.keys = key;
    return p;
}

void before_render(VaultWindow& w)
{
    auto& s = state(w);
    ensure_inputs(w);
    if (!s.first_draw_done) {
        s.first_draw_done = true;
        for (auto side : { Side::Left, Side::Right })
            if (pane(w, side).s.place.kind == Place::Kind::ThisComputer)
                list(w, side, std::nullopt, ss::ListNav::Go);
    }
    // A folder path being typed is given up once its field loses the focus (a click elsewhere,
    // Tab): the pane shows its breadcrumbs again.
    for (auto side : { Side::Left, Side::Right }) {
        auto& p = pane(w, side);
        if (!p.inputs || w.window().is_focused(components::input_focus(w.app(), p.inputs->path)))
            continue;
        p.s.editing_path = false;
        if (side == Side::Right && s.s3)
            s.s3->s.editing_path = false;
    }
    // The filter follows every keystroke of its box.
    for (auto side : { Side::Left, Side::Right }) {
        auto& p = pane(w, side);
        if (!p.s.filter_open)
            continue;
        auto text = components::input_text(w.app(), p.inputs->filter);
        if (text != p.s.filter) {
            p.s.filter = std::move(text);
            p.s.narrow();
            p.scroll->scroll_to_item(0);
        }
    }
    if (s.s3 && s.s3->s.filter_open && pane(w, Side::Right).inputs) {
        auto text = components::input_text(w.app(), pane(w, Side::Right).inputs->filter);
        if (text != s.s3->s.filter) {
            s.s3->s.filter = std::move(text);
            s.s3->scroll->scroll_to_item(0);
        }
    }
    ss::prune_transfers(w.sftp().transfers(), s.shown_done);
    s.pace.note(w.sftp().transfers(), std::chrono::steady_clock::now());
}

ui::AnyElement render(VaultWindow& w)
{
    auto& s = state(w);
    auto& transfers = w.sftp().transfers();
    const auto started = std::chrono::steady_clock::now();
    auto& stats = s.render_stats;
    ++stats.count;
    if (stats.log_due(started)) {
        auto log = activity_log::logger("tarvo_ui::view::vault::sftp");
        if (log->should_log(spdlog::level::debug))
            log->debug("sftp renders: {}, last built in {}", stats.count,
                ss::duration_text(stats.last_build));
    }
    PageData data;
    PageActions actions;
    fill_room(w, Side::Left, data, actions);
    fill_room(w, Side::Right, data, actions);
    if (!transfers.empty()) {
        data.transfers = transfers_data(s, transfers, started);
        schedule_stall_wake(w, s, started);
    }
    actions.transfers.cancel = [ref = w.weak()](ui::App& app, ss::TransferId id) {
        ref(app, [&](VaultWindow& x) { cancel_transfer(x, id); });
    };
    for (auto side : { Side::Left, Side::Right })
        if (s.pane(side).s.menu_at) {
            auto [d, a] = menu_of(w, side);
            a.close = later(w, close_menus);
            data.menus.push_back(std::move(d));
            actions.menus.push_back(std::move(a));
        }
    if (s.s3 && s.s3->s.menu && !s.pane(Side::Right).s.picker_open) {
        auto [d, a] = s3_menu(w);
        a.close = later(w, close_menus);
        data.menus.push_back(std::move(d));
        actions.menus.push_back(std::move(a));
    }
    actions.close_menus = later(w, close_menus);
    if (s.dialog)
        data.dialog = DialogData { s.dialog->title, s.dialog->message, s.dialog->ok_label,
            &s.dialog->input };
    actions.dialog.cancel = later(w, close_dialog);
    actions.dialog.submit = later(w, submit_dialog);
    auto page = render_page(w.look(), data, actions);
    stats.last_build = std::max(
        std::chrono::steady_clock::now() - started, std::chrono::steady_clock::duration::zero());
    return page;
}

} // namespace tarvo_ui::view::vault::sftp

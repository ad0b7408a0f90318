/*
 * Draws a workspace as a header above its panes, and handles tabs dragged onto a pane or along the
 * strip. A draw starts in `render_workspace`, which brings the list up to date, then works from a
 * copy and walks the pane tree from its root. The handlers outlive that draw, so they hold ids and
 * a weak reference and look the workspace up again when they run. A drag move records the offered
 * place in the window's state, `pane_hover` or `strip.drop`, and the drop acts on the place last
 * recorded.
 */
#include "tarvo-ui/view/vault/workspaces/page.hpp"

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/sessions/session_area.hpp"
#include "tarvo-ui/view/sessions/stepping.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/vault/workspaces/render.hpp"

#include <cmath>

namespace tarvo_ui::view::vault::workspaces {

namespace ws = tarvo_state::workspaces;
using components::col;
using ws::StripItem;

namespace {

    ui::Div with_tab_drag(WorkspaceWindow::Ref weak, ui::Div d, StripItem item, std::string label)
    {
        return std::move(d).on_drag<TabDrag>(TabDrag { std::move(item), std::move(label) },
            [weak](const TabDrag& drag, ui::Point, ui::Window&, ui::App& app) {
                // Stays empty while the item is carried or when the body below does not run. The
                // drag still has to return an element, so an empty one stands in.
                std::optional<ui::AnyElement> ghost;
                weak(app, [&](WorkspaceWindow& ww) {
                    // A carried item shows as the other window's strip pill instead.
                    if (std::holds_alternative<windows::CarryIdle>(ww.state().strip.carry))
                        ghost = drag_ghost(ww.look(), drag.label);
                });
                return ghost ? std::move(*ghost) : ui::into_element(ui::div());
            });
    }

    // Null when the tab names no host, when there is no vault data, or when the host is no longer
    // in it. The pointer leads into the vault data, so use it within the draw and do not store it.
    const tarvo_core::model::Host* saved_host(
        WorkspaceWindow& w, const std::optional<tarvo_core::model::HostId>& id)
    {
        const auto* data = w.session_window().vault_data();
        if (!id || !data)
            return nullptr;
        for (const auto& h : data->hosts)
            if (h.id == *id)
                return &h;
        return nullptr;
    }

    /// The badge of a tab, and the terminal theme of its saved host if it has one.
    std::pair<PaneBadge, std::optional<std::string>> pane_badge(
        WorkspaceWindow& w, const sessions::SessionTab& tab)
    {
        namespace themes = tarvo_state::terminal_themes;
        std::optional<std::string> host_theme;
        // Besides building the badge this fills `host_theme`, captured by reference, so the SSH
        // and serial branches get both from one call. An empty theme string counts as no theme.
        // Local and database tabs do not come through here and so have no host theme.
        auto with_host = [&](themes::OsTile tile, std::string secondary,
                             const std::optional<tarvo_core::model::HostId>& id) {
            const auto* host = saved_host(w, id);
            if (host && host->theme && !host->theme->empty())
                host_theme = host->theme;
            return PaneBadge { tile, std::move(secondary) };
        };
        PaneBadge badge;
        if (const auto* local = tab.kind.as<sessions::TabKind::Local>()) {
            badge.secondary = sessions::display_dir(local->cwd);
        } else if (const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>()) {
            const auto* host = saved_host(w, ssh->host);
            // Stays empty for an unsaved host or one without a hint, and `os_tile` is then asked
            // without one. The view refers to the text in the host's record, so it must not
            // outlive that record.
            std::optional<std::string_view> hint;
            if (host && host->os_hint)
                hint = *host->os_hint;
            badge = with_host(themes::os_tile(hint), ssh->spec.host, ssh->host);
        } else if (const auto* serial = tab.kind.as<sessions::TabKind::Serial>()) {
            badge = with_host(themes::os_tile("serial"), serial->serial.label, serial->serial.host);
        } else if (const auto* db = tab.kind.as<sessions::TabKind::Database>(); db && db->tab) {
            badge.tile = db->tab->engine;
            badge.secondary = db->tab->connection_line;
        }
        return { std::move(badge), std::move(host_theme) };
    }

    TitleData title_data(WorkspaceWindow& w, const sessions::SessionTab& tab, bool allow_rename)
    {
        TitleData d { tab.id, tab.title, tab.colour, std::nullopt };
        const auto& state = w.state();
        // The window has one name input, so it goes to the tab being renamed and to no other
        // title.
        if (allow_rename && state.strip.pane_rename == tab.id && state.name_input)
            d.rename = *state.name_input;
        return d;
    }

    std::function<void(ui::App&)> finish_rename(WorkspaceWindow::Ref weak)
    {
        return [weak](ui::App& app) {
            weak(app, [](WorkspaceWindow& ww) { finish_pane_rename(ww, true); });
        };
    }

    /// The terminal theme a pane shows: the tab's own, else its saved host's, else the default.
    std::string pane_theme_name(WorkspaceWindow& w, const sessions::SessionTab& tab,
        const std::optional<std::string>& host_theme)
    {
        std::string id = w.preferences().terminal_theme;
        // An empty theme on the tab counts as unset and lets the host's through; `pane_badge` has
        // already made that check for the host. What is returned is the theme's name, not its id.
        if (tab.theme && !tab.theme->empty())
            id = *tab.theme;
        else if (host_theme)
            id = *host_theme;
        return std::string(tarvo_state::terminal_themes::theme_by_id(id).name);
    }

    /// A right press opens the tab menu on the tab (the pane menu for a pane).
    ui::Div with_tab_menu(WorkspaceWindow::Ref weak, ui::Div d, TabId id)
    {
        return std::move(d).on_mouse_down(ui::MouseButton::Right,
            [weak, id](const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                // Keeps the right press from also reaching the elements around this one.
                app.stop_propagation();
                weak(app, [&](WorkspaceWindow& ww) {
                    // The menu is part of the window's state: the item and the anchor are recorded
                    // here, and the redraw brings it up at the pointer.
                    ww.state().tab_menu = StripItem { StripItem::Tab { id } };
                    ww.state().menu_anchor = e.position;
                    ww.session_window().redraw();
                });
            });
    }

    PaneActions pane_actions(WorkspaceWindow::Ref weak, WorkspaceNumber wid, TabId id)
    {
        PaneActions a;
        a.broadcast = on_window(weak, [wid](WorkspaceWindow& ww) {
            sessions::toggle_workspace_broadcast(ww.session_window(), wid);
        });
        a.zoom = on_window(weak, [wid, id](WorkspaceWindow& ww) {
            // The pane may have left the workspace since it was drawn; the click then changes
            // neither zoom nor focus.
            if (auto* target = find_workspace(ww, wid); target && target->contains(id)) {
                // A toggle: with pane 7 maximised, a click on 7 goes back to the split. With none
                // or another pane maximised, 7 becomes the maximised one.
                target->zoomed = target->zoomed == id ? std::nullopt : std::optional(id);
                target->focus = id;
            }
            // The pane's terminal takes the keys, maximised or back in the split.
            auto& s = ww.session_window();
            if (auto* t = s.tab(id))
                s.window().focus(t->focus);
            s.redraw();
        });
        a.detach = on_window(weak, [id](WorkspaceWindow& ww) { detach_pane(ww, id); });
        a.close = on_window(weak, [id](WorkspaceWindow& ww) { close_pane(ww, id); });
        a.finish_rename = finish_rename(weak);
        return a;
    }

    ui::Div pane_body(WorkspaceWindow& w, sessions::SessionTab& tab)
    {
        auto& s = w.session_window();
        // Database tabs are drawn by the session window and return early; the code below reads the
        // terminal view.
        if (tab.kind.is_database())
            return database_body(s.render_database_tab(tab.id));
        // The pane takes its background from the terminal's own palette, so space around the text
        // has the same colour as the terminal.
        auto palette = tab.view.read(s.app()).palette();
        return terminal_body(w.look(), tab.id, w.preferences().terminal_font_size,
            ui::to_hsla(palette.background()), ui::AnyView(tab.view));
    }

    ui::AnyElement render_pane(
        WorkspaceWindow& w, const ws::WorkspaceLive& wl, std::uint64_t id, ui::Hsla tint)
    {
        auto& s = w.session_window();
        sessions::SessionTab* tab = s.tab(id);
        // A member without a tab still fills its place with an empty box, so the split around it
        // keeps its shape.
        if (!tab)
            return ui::into_element(ui::div().flex_1().min_w(0).min_h(0));
        const Look l = w.look();
        auto weak = w.weak_workspaces();
        const std::uint64_t wid = wl.id;
        auto [badge, host_theme] = pane_badge(w, *tab);
        PaneData d;
        d.tab = id;
        d.theme_name = pane_theme_name(w, *tab, host_theme);
        d.badge = std::move(badge);
        // While a pane is maximised the pane list is on screen and shows the rename input, so it
        // is kept out of the header; otherwise the one input would be drawn twice.
        d.title = title_data(w, *tab, !wl.zoomed);
        d.focused = wl.focus == id;
        d.zoomed = wl.zoomed == id;
        d.broadcast = wl.broadcast;
        d.broadcast_chord = w.chord_label("broadcast");
        d.zoom_chord = w.chord_label("maximise-pane");
        // Worked out before `d` is moved into the header. A pane that is maximised or has no
        // neighbour needs no mark to tell it from others.
        const bool highlighted = !wl.zoomed && d.focused && wl.members.size() >= 2;

        // The menu is attached with dragging on or off. The drag handle depends on the same
        // preference that `render_pane_drop` checks, so no drag starts that the panes would refuse
        // for that reason.
        auto header
            = with_tab_menu(weak, pane_header(l, std::move(d), pane_actions(weak, wid, id)), id);
        if (w.preferences().workspaces_by_drag)
            header = with_tab_drag(
                weak, std::move(header), StripItem { StripItem::Tab { id } }, tab->title);
        auto pane = pane_frame(l, id, highlighted, tint, std::move(header));
        // A press anywhere in the pane makes it the focused one, also where its terminal or
        // database view keeps the press to itself.
        pane.capture_any_mouse_down(
            [weak, wid, id](const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                // A right press belongs to the tab menu and leaves the focused pane as it is.
                if (e.button != ui::MouseButton::Left)
                    return;
                weak(app, [&](WorkspaceWindow& ww) {
                    auto* target = find_workspace(ww, wid);
                    // Redraws on a change of focus alone, so presses in the pane that already has
                    // it cost nothing.
                    if (target && target->contains(id) && target->focus != id) {
                        target->focus = id;
                        ww.session_window().redraw();
                    }
                });
            });
        // The capturing handler above records the focused pane; this one also gives the keyboard
        // to its tab. It runs for presses that reach the pane itself, such as those on the header,
        // so it sets `focus` too and does not rely on the other handler.
        pane.on_mouse_down(ui::MouseButton::Left,
            [weak, wid, id](const ui::MouseDownEvent&, ui::Window& win, ui::App& app) {
                weak(app, [&](WorkspaceWindow& ww) {
                    auto* target = find_workspace(ww, wid);
                    auto* t = ww.session_window().tab(id);
                    if (!target || !t)
                        return;
                    if (target->focus != id) {
                        target->focus = id;
                        ww.session_window().redraw();
                    }
                    if (!win.is_focused(t->focus))
                        win.focus(t->focus);
                });
            });
        if (auto bar = sessions::render_find_bar(s, id))
            pane.child(std::move(*bar));
        pane.child(pane_body(w, *tab));
        // Added last, so that it lies over the find bar and the body. There is no overlay unless a
        // tab that may land here is being dragged.
        if (auto drop = render_pane_drop(w, id, tint))
            pane.child(std::move(*drop));
        return ui::into_element(std::move(pane));
    }

    std::string path_text(const std::vector<std::uint8_t>& path)
    {
        std::string out;
        // One digit per step from the root: {0, 1} becomes "01", the second half of the first
        // half. This tells apart the splits of one workspace.
        for (auto b : path)
            out += b ? '1' : '0';
        return out;
    }

    // Walks the tree depth first: a leaf becomes a pane, a split becomes a container with both
    // halves and a divider between them. `path` leads from the root to `node`, 0 for the first
    // half and 1 for the second.
    ui::AnyElement render_tree(WorkspaceWindow& w, const ws::WorkspaceLive& wl,
        const ws::PaneTree& node, std::vector<std::uint8_t> path, ui::Hsla tint)
    {
        if (const auto* leaf = std::get_if<ws::PaneTree::Leaf>(&node.node()))
            return render_pane(w, wl, leaf->tab, tint);
        const auto& split = std::get<ws::PaneTree::Split>(node.node());
        const Look l = w.look();
        const bool row = split.axis == ws::Axis::SideBySide;
        const std::string text = path_text(path);
        // The path serves as the split's name in later drag events, where `tree.at(path)` finds
        // the node again. A reference to the node itself would not survive the draw.
        auto first_path = path, second_path = path;
        first_path.push_back(0);
        second_path.push_back(1);
        // The payload says which split of which workspace is dragged. The ghost is empty, as the
        // divider moves in place.
        auto divider = split_divider(l, text, row)
                           .on_drag<DividerDrag>(DividerDrag { path, wl.id },
                               [](const DividerDrag&, ui::Point, ui::Window&, ui::App&) {
                                   return ui::into_element(ui::div());
                               });
        auto container = split_container(l, text, row, split.ratio,
            render_tree(w, wl, *split.first, first_path, tint), std::move(divider),
            render_tree(w, wl, *split.second, second_path, tint));
        // No pane is dragged narrower than its header's buttons, nor lower than its header and
        // a line or two.
        const float pane = row ? l.sz(MIN_PANE_WIDTH) : l.sz(MIN_PANE_HEIGHT);
        const float gap = l.sz(DIVIDER_WIDTH);
        container.on_drag_move<DividerDrag>(
            [weak = w.weak_workspaces(), path = std::move(path), wid = wl.id, row, pane, gap](
                const ui::DragMoveEvent<DividerDrag>& e, ui::Window&, ui::App& app) {
                // Containers are nested, so the drag of one divider can also be reported to the
                // container of another. Only the container whose workspace and path match the
                // payload reacts.
                if (e.payload.workspace != wid || e.payload.path != path)
                    return;
                const float length = row ? e.bounds.size.width : e.bounds.size.height;
                const float at
                    = row ? e.position.x - e.bounds.origin.x : e.position.y - e.bounds.origin.y;
                // The pointer's place as thousandths of the container's length: in a container 800
                // wide that starts at x = 100, a pointer at x = 300 gives 200 / 800, so 250.
                // Outside the container the value drops below 0 or passes 1000, so it is a wish
                // that `divider_ratio` settles against the least pane size.
                const long wanted = length > 0 ? std::lround(at / length * 1000.0F) : 500;
                weak(app, [&](WorkspaceWindow& ww) {
                    auto* target = find_workspace(ww, wid);
                    // The tree can change during the drag, so the path may lead nowhere by now;
                    // the move is then ignored.
                    const auto* at_path = target ? target->tree.at(path) : nullptr;
                    if (!at_path)
                        return;
                    // A container with no length has nothing to measure: its halves are even.
                    auto ratio = length > 0 ? ws::divider_ratio(*at_path, length, pane, gap, wanted)
                                            : std::optional<std::uint16_t>(500);
                    // `set_ratio` reports whether to redraw, so a move that yields no ratio draws
                    // nothing.
                    if (ratio && target->tree.set_ratio(path, *ratio))
                        ww.session_window().redraw();
                });
            });
        return ui::into_element(std::move(container));
    }

    ui::AnyElement render_header(WorkspaceWindow& w, const ws::WorkspaceLive& wl)
    {
        auto weak = w.weak_workspaces();
        const std::uint64_t wid = wl.id;
        HeaderData d { wl.name, wl.color, wl.members.size(), wl.zoomed.has_value(), wl.broadcast,
            wl.preset(), w.session_window().side_panel() };
        HeaderActions a;
        a.name = on_window(weak, [wid](WorkspaceWindow& ww) {
            // The name is a switch: it closes the editor when that is open for this workspace, and
            // opens it here when it is closed or open for another one.
            if (ww.state().editor == wid)
                close_workspace_editor(ww);
            else
                open_workspace_editor(ww, wid);
        });
        a.stop_broadcast = on_window(weak, [wid](WorkspaceWindow& ww) {
            if (auto* target = find_workspace(ww, wid))
                target->broadcast = false;
            ww.session_window().redraw();
        });
        // Not a handler but a maker of handlers: the header calls it with a layout and gets the
        // click handler for that choice.
        a.layout = [weak, wid](ws::WorkspaceLayout layout) {
            return on_window(
                weak, [wid, layout](WorkspaceWindow& ww) { set_layout(ww, wid, layout); });
        };
        // One switch for the window: the side panel of its terminal and database tabs too.
        a.toggle_side_panel = on_window(weak, [](WorkspaceWindow& ww) {
            // A reference to the window's own flag, so flipping it here changes the window's
            // state.
            auto& open = ww.session_window().side_panel();
            open = !open;
            ww.session_window().redraw();
        });
        return workspace_header(w.look(), d, a);
    }

    ui::AnyElement render_pane_list(WorkspaceWindow& w, const ws::WorkspaceLive& wl)
    {
        auto weak = w.weak_workspaces();
        const std::uint64_t wid = wl.id;
        std::vector<PaneListRow> rows;
        for (const std::uint64_t member : wl.members) {
            const auto* t = w.session_window().tab(member);
            if (!t)
                continue;
            // The rename input may appear here, since the headers of the panes leave it out while
            // this list is shown.
            rows.push_back(
                { member, pane_badge(w, *t).first, title_data(w, *t, true), wl.zoomed == member });
        }
        PaneListActions a;
        a.show = [weak, wid](TabId member) {
            return ClickHandler(
                [weak, wid, member](const ui::ClickEvent&, ui::Window& win, ui::App& app) {
                    app.stop_propagation();
                    weak(app, [&](WorkspaceWindow& ww) {
                        if (auto* target = find_workspace(ww, wid);
                            target && target->contains(member)) {
                            // Sets the zoom and does not toggle it, so a click on the row already
                            // shown keeps it maximised.
                            target->zoomed = member;
                            target->focus = member;
                        }
                        // The keyboard follows the row, also when the workspace no longer holds it
                        // but the tab is still open.
                        if (auto* tt = ww.session_window().tab(member))
                            win.focus(tt->focus);
                        ww.session_window().redraw();
                    });
                });
        };
        a.with_menu
            = [weak](ui::Div d, TabId member) { return with_tab_menu(weak, std::move(d), member); };
        // The zoom toggle of the pane focused as the list was drawn (the maximised one): the
        // full tree comes back and that pane's terminal takes the keys.
        a.restore = [weak, wid, member = wl.focus](
                        const ui::ClickEvent&, ui::Window& win, ui::App& app) {
            app.stop_propagation();
            weak(app, [&](WorkspaceWindow& ww) {
                if (auto* target = find_workspace(ww, wid); target && target->contains(member)) {
                    // Decided by the state at the click, not at the draw. Normally `member` is the
                    // maximised pane and the split returns; if another pane has been maximised
                    // since, `member` takes its place.
                    if (target->zoomed == member)
                        target->zoomed.reset();
                    else
                        target->zoomed = member;
                    target->focus = member;
                }
                if (auto* tab = ww.session_window().tab(member))
                    win.focus(tab->focus);
                ww.session_window().redraw();
            });
        };
        a.finish_rename = finish_rename(weak);
        return pane_list(
            w.look(), wl.members.size(), std::move(rows), w.chord_label("maximise-pane"), a);
    }

} // namespace

std::optional<StripItem> dragged_item(const ui::Window& w)
{
    // Returns a copy, since the payload belongs to the drag. A drag of another kind, such as a
    // divider, gives nothing.
    if (const auto* drag = w.active_drag_payload<TabDrag>())
        return drag->item;
    return std::nullopt;
}

std::optional<ui::AnyElement> render_pane_drop(
    WorkspaceWindow& w, std::uint64_t tab, ui::Hsla colour)
{
    const auto* drag = w.session_window().window().active_drag_payload<TabDrag>();
    if (!drag || !w.preferences().workspaces_by_drag)
        return std::nullopt;
    // Panes take single tabs; a dragged group gets no overlay.
    const auto* dragged = std::get_if<StripItem::Tab>(&drag->item.value);
    if (!dragged)
        return std::nullopt;
    // The same question `split_pane` asks at the drop, so the overlay and the result agree. For
    // Same there is no overlay.
    auto offer = ws::split_offer(w.state().live, dragged->tab, tab);
    if (offer && std::holds_alternative<ws::SplitOffer::Same>(offer->value))
        return std::nullopt;
    const bool full = offer && std::holds_alternative<ws::SplitOffer::Full>(offer->value);
    const Look l = w.look();
    // A full workspace keeps its overlay, in the warning colour, so a drop still arrives and
    // `split_pane` can show its notice.
    if (full)
        colour = col(l.theme.status.warning.foreground);
    auto weak = w.weak_workspaces();
    const auto& hover = w.state().pane_hover;
    std::optional<ui::Div> zone;
    if (hover.tab == tab && hover.side)
        zone = drop_zone(l, *hover.side, colour, full);
    auto overlay = pane_drop_layer(tab, std::move(zone));
    overlay.on_drag_move<TabDrag>(
        [weak, tab](const ui::DragMoveEvent<TabDrag>& e, ui::Window&, ui::App& app) {
            weak(app, [&](WorkspaceWindow& ww) {
                auto& h = ww.state().pane_hover;
                const auto& b = e.bounds;
                // Left and top edges count as inside, right and bottom ones do not. Of two panes
                // that meet at x = 400, a pointer at 400 marks the second one alone.
                const bool inside = e.position.x >= b.left() && e.position.x < b.right()
                    && e.position.y >= b.top() && e.position.y < b.origin.y + b.size.height;
                if (!inside) {
                    // Clears the mark only if this pane holds it. The pane the pointer has left
                    // may hear of the move after its neighbour has claimed the mark, and must not
                    // wipe that.
                    if (h.side && h.tab == tab) {
                        h.side.reset();
                        ww.session_window().redraw();
                    }
                    return;
                }
                const DropSide side = side_at(e.position, b);
                // Drag moves come in great number; a redraw follows when the pane or the side
                // changes.
                if (h.tab != tab || h.side != side) {
                    h = PaneHover { tab, side };
                    ww.session_window().redraw();
                }
            });
        });
    overlay.on_drop<TabDrag>([weak](const TabDrag& d, ui::Window&, ui::App& app) {
        weak(app, [&](WorkspaceWindow& ww) {
            auto& h = ww.state().pane_hover;
            // Takes the side and clears it in one step, so the mark goes away even when the drop
            // does nothing. Without a recorded side no split is made.
            auto side = std::exchange(h.side, std::nullopt);
            const auto* t = std::get_if<StripItem::Tab>(&d.item.value);
            if (t && side)
                split_pane(ww, t->tab, h.tab, *side);
            // The drop ends the drag before the window's own release sees it.
            tab_drag_released(ww);
            ww.session_window().redraw();
        });
    });
    return ui::into_element(std::move(overlay));
}

namespace {

    /// A drag moving over a strip slot: the slot is offered as the drop's target, on the half
    /// under the pointer, unless the drop there would change nothing. A group member is not
    /// offered its own group's chip; a tab of a group takes only that group's members.
    void strip_drag_moved(WorkspaceWindow& w, const StripItem& dragged, const StripItem& target,
        const std::vector<ws::TabId>& members, ui::Point p, ui::Bounds b)
    {
        auto& strip = w.state().strip;
        // While the item is being carried, the strip offers no place of its own.
        if (!std::holds_alternative<windows::CarryIdle>(strip.carry))
            return;
        const auto* tab = std::get_if<StripItem::Tab>(&dragged.value);
        const bool member
            = tab && std::find(members.begin(), members.end(), tab->tab) != members.end();
        const bool on = p.x >= b.left() && p.x < b.right() && p.y >= b.top()
            && p.y < b.origin.y + b.size.height;
        // One comparison covers both refusals: a member over its own group's chip (true == true)
        // and a tab from elsewhere over a tab of the group (false == false). A slot outside a
        // group has no members and refuses nothing.
        const bool refused
            = !members.empty() && member == std::holds_alternative<StripItem::Group>(target.value);
        std::optional<StripDrop> offer;
        if (on && !refused) {
            // For a slot that starts at x = 100 and is 80 wide, positions from 140 on mean after
            // the slot, those before it mean in front of it.
            const bool after = p.x >= b.origin.x + b.size.width * 0.5F;
            // Asked just for its yes or no; the order itself is worked out again at the drop, from
            // the tabs as they are then.
            if (ws::reorder(strip_tabs(w), w.state().live, dragged, target, after))
                offer = StripDrop { target, after };
        }
        if (!offer) {
            // A slot withdraws the offer only if it made it. The other slots hear the same move
            // and must leave the mark of the slot under the pointer alone.
            if (strip.drop && same_item(strip.drop->target, target)) {
                strip.drop.reset();
                w.session_window().redraw();
            }
            return;
        }
        if (!strip.drop || !same_item(strip.drop->target, target)
            || strip.drop->after != offer->after) {
            strip.drop = std::move(offer);
            w.session_window().redraw();
        }
    }

    /// The drop lands on the slot and side last offered, whatever slot received it.
    void drop_on_strip(WorkspaceWindow& w, const StripItem& dragged)
    {
        auto& s = w.session_window();
        // The offer is taken out of the state before it is used, so no mark stays behind if the
        // order turns out unchanged.
        if (auto drop = std::exchange(w.state().strip.drop, std::nullopt))
            if (auto order
                = ws::reorder(strip_tabs(w), w.state().live, dragged, drop->target, drop->after)) {
                // A pane dropped on the strip leaves its workspace and shows on its own.
                if (const auto* t = std::get_if<StripItem::Tab>(&dragged.value))
                    if (std::any_of(w.state().live.begin(), w.state().live.end(),
                            [&](const ws::WorkspaceLive& l) { return l.contains(t->tab); }))
                        detach_pane(w, t->tab);
                // The order was worked out before the pane left its workspace and is applied
                // after, so the tab ends up at the place that was offered.
                sort_tabs(w, *order);
            }
        // The drop ends the drag before the window's own release sees it.
        tab_drag_released(w);
        s.redraw();
    }

} // namespace

ui::Div strip_drag_and_drop(WorkspaceWindow::Ref weak, ui::Div d, const StripItem& item,
    const std::vector<ws::TabId>& members, const std::string& label)
{
    // A slot is both ends of a drag: its own item can be picked up, and others can be dropped on
    // it. `members` holds the tabs of the slot's group and is empty for a slot without one.
    d = with_tab_drag(weak, std::move(d), item, label);
    return std::move(d)
        .relative()
        .on_drag_move<TabDrag>(
            [weak, item, members](const ui::DragMoveEvent<TabDrag>& e, ui::Window&, ui::App& app) {
                weak(app, [&](WorkspaceWindow& ww) {
                    strip_drag_moved(ww, e.payload.item, item, members, e.position, e.bounds);
                });
            })
        .on_drop<TabDrag>([weak](const TabDrag& drag, ui::Window&, ui::App& app) {
            weak(app, [&](WorkspaceWindow& ww) { drop_on_strip(ww, drag.item); });
        });
}

ui::AnyElement render_workspace(WorkspaceWindow& w, std::uint64_t workspace)
{
    // Must come before the lookup, as it can dissolve the very workspace asked for; the page for a
    // closed workspace is then drawn.
    reconcile_workspaces(w);
    const Look l = w.look();
    ws::WorkspaceLive* found = find_workspace(w, workspace);
    if (!found)
        return closed_workspace(l);
    // The frame marks the pane that has the keys, however it got them.
    sessions::follow_keyboard_focus(w.session_window(), *found);
    // Copied after the focus was brought up to date, so the frame and the side panel use the
    // current pane. The rest of the draw does not depend on a pointer into the list.
    const ws::WorkspaceLive wl = *found;
    // The panes carry the workspace's colour, or the accent while tinting is off.
    const ui::Hsla tint
        = w.preferences().workspace_tint ? hex_colour(wl.color) : col(l.theme.accent.solid);
    // A maximised pane is drawn as a tree of one leaf, with no dividers. If the maximised pane is
    // no longer a member, the full tree is drawn. Wherever a divider appears, the drawn tree is
    // thus the stored one, and its paths are valid there.
    ws::PaneTree drawn
        = wl.zoomed && wl.contains(*wl.zoomed) ? ws::PaneTree::leaf(*wl.zoomed) : wl.tree;
    WorkspaceBody body;
    if (wl.zoomed)
        body.pane_list = render_pane_list(w, wl);
    auto header = render_header(w, wl);
    body.panes = render_tree(w, wl, drawn, {}, tint);
    // Beside the panes, under the header; it follows the focused pane.
    if (w.session_window().side_panel() && wl.contains(wl.focus))
        body.side_panel = w.session_window().render_side_panel(wl.focus);
    if (w.state().editor == wl.id)
        body.editor = render_workspace_editor(w, wl);
    return workspace_page(l, std::move(header), std::move(body));
}

} // namespace tarvo_ui::view::vault::workspaces

/*
 * Draws the page of one workspace and turns its clicks and drags into changes of the view's state.
 * render_workspace draws a header above the pane tree, or above the pane list and the one
 * maximised pane; render_tree follows the splits down to render_pane at each leaf. Handlers hold
 * ids and a weak handle, look their workspace or tab up again when they run, and ask for a new
 * frame. Tab drags share the TabDrag payload: render_pane_drop marks a side in pane_hover and
 * splits there on a drop, while strip_drag_and_drop reorders the strip.
 */
#include "tarvo-ui/view/vault/workspaces/view.hpp"

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/view/chrome/tab_strip.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/sessions/session_area.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/workspaces/carry.hpp"
#include "tarvo-ui/view/vault/workspaces/editor.hpp"
#include "tarvo-ui/view/vault/workspaces/ops.hpp"
#include "terminal/view/background_fill.hpp"

#include <cmath>

namespace tarvo_ui::view::vault::workspaces {

namespace ws = tarvo_state::workspaces;
using components::col;
using components::Look;
using ws::StripItem;

namespace {

    // Walks the open tabs and returns the first with this id, or null once the tab is closed. The
    // pointer leads into v.tabs, so it must not outlive a change of that list; handlers keep the
    // id and call this again.
    sessions::SessionTab* tab_of(TarvoView& v, std::uint64_t id)
    {
        for (auto& t : v.tabs)
            if (t.id == id)
                return &t;
        return nullptr;
    }

    /// A theme colour given as "#rrggbb"; grey when the text is no such colour.
    ui::Hsla hex_colour(std::string_view text)
    {
        // The length test comes first, so the empty text never reaches text[0], and it leaves
        // exactly six digits to read.
        if (text.size() != 7 || text[0] != '#')
            return ui::rgb(0x808080);
        // Each digit shifts the value by four bits: "#e0b552" starts with 14, then 14 * 16 + 0 =
        // 224, and ends as 0xe0b552. Six digits fill 24 bits, so the value cannot overflow.
        unsigned value = 0;
        for (char c : text.substr(1)) {
            int digit = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'a' && c <= 'f')       ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')       ? c - 'A' + 10
                                               : -1;
            if (digit < 0)
                return ui::rgb(0x808080);
            value = value * 16 + unsigned(digit);
        }
        return ui::rgb(value);
    }

    // Wraps a handler that wants the view into a click listener. The listener holds the view
    // weakly, so an element that is still around does not keep a closed view alive, and f runs
    // inside the update, where it may change the view and call notify.
    template <class F> auto on_view(ui::WeakEntity<TarvoView> weak, F f)
    {
        return [weak, f = std::move(f)](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
            // Stopped before the update, so a click on a button or row goes no further than that
            // element, whatever the handler does.
            app.stop_propagation();
            weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) { f(v, w, cx); });
        };
    }

    // A button of fixed size that does not shrink in its row. The active flag changes both its
    // background and its icon colour; the caller adds the click handler.
    ui::Div icon_button(const Look& l, ui::ElementId id, std::string_view icon, bool active)
    {
        const auto& [theme, sz] = l;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(22))
            .rounded(sz(5))
            .cursor_pointer()
            .when(
                active, [&](ui::Div d) { return d.bg(col(theme.interaction.selected_background)); })
            .hover([bg = col(theme.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
            .on_mouse_down(ui::MouseButton::Left,
                [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                    // Without this the press would go on to the pane, whose own handler makes that
                    // pane the focused one and moves the keyboard to it, before the click is even
                    // complete.
                    app.stop_propagation();
                })
            .child(components::icon(
                l, icon, col(active ? theme.accent.foreground : theme.foreground.secondary), 12));
    }

    /// The ghost pill drawn under the pointer while a tab is dragged.
    ui::AnyElement drag_ghost(const Look& l, const std::string& label, bool shell = true)
    {
        // The text is kept on one line so the pill grows with the label. The shell flag adds the
        // ">_" mark; render_pane_drop turns it off to use the same pill for a plain message.
        const auto& [theme, sz] = l;
        return ui::into_element(ui::div()
                                    .id("tab_drag_ghost")
                                    .flex()
                                    .items_center()
                                    .gap(sz(8))
                                    .h(sz(30))
                                    .px(sz(12))
                                    .rounded(sz(8))
                                    .bg(col(theme.surface.raised))
                                    .border(1)
                                    .border_color(col(theme.accent.solid))
                                    .shadow(components::large_shadow())
                                    .text_size(sz(12))
                                    .text_color(col(theme.foreground.primary))
                                    .whitespace_nowrap()
                                    .when(shell, [](ui::Div d) { return d.child(ui::text(">_")); })
                                    .child(ui::text(label)));
    }

    ui::Div with_tab_drag(
        ui::WeakEntity<TarvoView> weak, ui::Div d, StripItem item, std::string label)
    {
        // The payload is fixed when the element is built, so a drag carries the item and label of
        // the frame it began in. Drop handlers learn what is dragged from the payload alone.
        return std::move(d).on_drag<TabDrag>(TabDrag { std::move(item), std::move(label) },
            [weak](const TabDrag& drag, ui::Point, ui::Window&, ui::App& app) {
                // The ghost is built inside an update because its look and the carry state live in
                // the view. When the view is gone the update yields no value, and an empty element
                // stands in.
                return weak
                    .update(app,
                        [&](TarvoView& v, ui::Context<TarvoView>&) {
                            // A carried item shows as the other window's strip pill instead.
                            if (!std::holds_alternative<windows::CarryIdle>(
                                    pane_strip_state(v).carry))
                                return ui::into_element(ui::div());
                            return drag_ghost(v.look(), drag.label);
                        })
                    .value_or(ui::into_element(ui::div()));
            });
    }

    /// How a tab shows in a pane header and a pane-list row: its kind's tile, a second line
    /// (directory, address, port or database) and the terminal theme of its saved host.
    struct PaneBadge {
        // Moved into the element that shows it, so one badge serves one header or one row; the
        // other two fields remain readable afterwards.
        ui::Div tile;
        // Stays empty for a database tab whose inner tab is not set.
        std::string secondary;
        // None when there is no saved host, and also when that host's theme is missing or empty,
        // so a reader need not test for an empty name.
        std::optional<std::string> host_theme;
    };

    // Gives null in three cases: the tab has no host id, there is no vault data at hand, or the id
    // matches no saved host. Callers treat all three as a tab without a host. The pointer leads
    // into the vault's data and is for immediate use only.
    const tarvo_core::model::Host* saved_host(
        const TarvoView& v, const std::optional<tarvo_core::model::HostId>& id)
    {
        if (!id || !v.vault)
            return nullptr;
        for (const auto& h : v.vault->data.hosts)
            if (h.id == *id)
                return &h;
        return nullptr;
    }

    // Starts from a plain terminal badge and overwrites what the kind of tab knows better. A local
    // tab keeps the plain tile and only gains its directory; ssh and serial tabs get a whole new
    // badge through with_host; a database tab replaces tile and text.
    PaneBadge pane_badge(const TarvoView& v, const sessions::SessionTab& tab)
    {
        namespace themes = tarvo_state::terminal_themes;
        const Look l = v.look();
        const auto& sz = l.sz;
        auto with_host = [&](ui::Div tile, std::string secondary,
                             const std::optional<tarvo_core::model::HostId>& id) {
            // The one place where a host's theme enters a badge, so ssh and serial tabs treat a
            // missing host or an empty theme alike.
            const auto* host = saved_host(v, id);
            return PaneBadge { std::move(tile), std::move(secondary),
                host && host->theme && !host->theme->empty() ? host->theme : std::nullopt };
        };
        // This is the result for a kind that none of the branches below accepts, including a
        // database tab without its inner tab.
        PaneBadge badge { components::tile(l, ">_", "#6cb6e8", "#0f1d29", "#1f3a50", 18), {}, {} };
        if (const auto* local = tab.kind.as<sessions::TabKind::Local>()) {
            badge.secondary = sessions::display_dir(local->cwd);
        } else if (const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>()) {
            // The host is looked up here for its system hint alone. Without a host or a hint, hint
            // stays empty and os_tile picks the tile for that case. The view into the host's text
            // is used before anything can change the vault.
            const auto* host = saved_host(v, ssh->host);
            std::optional<std::string_view> hint;
            if (host && host->os_hint)
                hint = *host->os_hint;
            badge = with_host(
                components::os_tile(l, themes::os_tile(hint), 18), ssh->spec.host, ssh->host);
        } else if (const auto* serial = tab.kind.as<sessions::TabKind::Serial>()) {
            badge = with_host(components::os_tile(l, themes::os_tile("serial"), 18),
                serial->serial.label, serial->serial.host);
        } else if (const auto* db = tab.kind.as<sessions::TabKind::Database>(); db && db->tab) {
            badge.tile = components::engine_tile(l, db->tab->engine, 18);
            badge.secondary = db->tab->connection_line;
        }
        // Sizes are set once at the end, since some branches replace the whole badge and would
        // lose a size set earlier.
        badge.tile = std::move(badge.tile).w(sz(20)).h(sz(18)).rounded(sz(4)).flex_none();
        return badge;
    }

    /// The title of a pane (or pane-list row): the tab's colour dot, then its title placed into
    /// `text_box`, or the rename box while the title is edited here.
    ui::Div pane_title(TarvoView& v, const sessions::SessionTab& tab, bool allow_rename,
        ui::Div text_box, ui::Context<TarvoView>& cx)
    {
        // Used by both the pane header and the list row. The text box brings the caller's style,
        // and is dropped when the rename field is shown instead.
        const Look l = v.look();
        const auto& sz = l.sz;
        auto row = ui::div().flex().flex_row().min_w(0).items_center().gap(sz(6));
        if (tab.colour)
            row.child(ui::div()
                          .id(ui::ElementId("pane_colour", std::int64_t(tab.id)))
                          .size(sz(8))
                          .rounded_full()
                          .flex_none()
                          .bg(hex_colour(*tab.colour)));
        const auto& state = v.vault_views.workspaces;
        // The name input is a single entity and must appear in one place. While a pane is
        // maximised its tab has a header and a list row at once; render_pane then passes false and
        // render_pane_list true, so the field opens in the row. In the split view the header has
        // it. An absent rename equals no tab id, so the test fails as it should.
        if (allow_rename && pane_strip_state(v).pane_rename == tab.id && state.name_input) {
            auto weak = cx.weak_entity();
            row.child(ui::div()
                          .id(ui::ElementId("pane_rename", std::int64_t(tab.id)))
                          .flex_1()
                          .flex_basis(ui::px(0))
                          .min_w(sz(140))
                          .on_mouse_down(ui::MouseButton::Left,
                              [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                                  // A press in the field must not reach the pane's press handler,
                                  // which would focus the terminal and take the keyboard from the
                                  // input.
                                  app.stop_propagation();
                              })
                          .on_mouse_down_out([weak](const ui::MouseDownEvent&, ui::Window&,
                                                 ui::App& app) {
                              // A press outside the field ends the rename. It goes through the
                              // weak handle, as the view may be gone by then.
                              weak.update(app, [](TarvoView& view, ui::Context<TarvoView>& vcx) {
                                  finish_pane_rename(view, true, vcx);
                              });
                          })
                          .child(components::input_frame(l, *state.name_input)));
            return row;
        }
        row.child(std::move(text_box).child(ui::text(tab.title)));
        return row;
    }

    /// The terminal theme a pane shows: the tab's own, else its saved host's, else the default.
    std::string_view pane_theme_name(
        const TarvoView& v, const sessions::SessionTab& tab, const PaneBadge& badge)
    {
        // Begins with the default, so that id always names something to look up. A tab's theme
        // that is set but empty counts as unset and lets the host's theme through; the host's
        // needs no such test, since pane_badge has already dropped empty ones.
        std::string id = v.session.terminal_theme;
        if (tab.theme && !tab.theme->empty())
            id = *tab.theme;
        else if (badge.host_theme)
            id = *badge.host_theme;
        return tarvo_state::terminal_themes::theme_by_id(id).name;
    }

    /// The pane's tab leaves its workspace and shows on its own.
    void detach_pane(TarvoView& v, TabId id, ui::Context<TarvoView>& cx)
    {
        // The tab leaves the workspace first, so the view switched to below shows it alone and the
        // save at the end records the workspace without it.
        ws::remove_tab(v.vault_views.workspaces.live, id);
        // If the tab has closed in the meantime there is nothing to show, and the current view
        // stays; the removal above is still saved and drawn.
        if (tab_of(v, id)) {
            v.view = MainView::session(id);
            if (v.window)
                with_session_window(v, *v.window, cx,
                    [](sessions::SessionWindow& s) { sessions::focus_active_tab(s); });
        }
        persist_workspaces(v, cx);
        cx.notify();
    }

    /// A right press opens the tab menu on the tab (the pane menu for a pane).
    ui::Div with_tab_menu(ui::WeakEntity<TarvoView> weak, ui::Div d, TabId id)
    {
        // Only records which tab the menu is for and where the press was; the menu appears with
        // the next frame, which notify asks for. The item is of the same kind as for a tab in the
        // strip, so one menu state serves both.
        return std::move(d).on_mouse_down(ui::MouseButton::Right,
            [weak, id](const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                app.stop_propagation();
                weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                    view.vault_views.workspaces.tab_menu = StripItem { StripItem::Tab { id } };
                    view.vault_views.workspaces.menu_anchor = e.position;
                    vcx.notify();
                });
            });
    }

    // Builds a pane from top to bottom: header, find bar if there is one, body, and the drop layer
    // last. The order of the child calls is the order on screen, and for the drop layer also what
    // lies on top. tint is the workspace's colour, used for the highlight and the drop zone.
    ui::AnyElement render_pane(TarvoView& v, const ws::WorkspaceLive& wl, std::uint64_t id,
        ui::Hsla tint, ui::Window& w, ui::Context<TarvoView>& cx)
    {
        // Points into v.tabs and is read until the end of the function, so nothing called on the
        // way may open or close a tab.
        sessions::SessionTab* tab = tab_of(v, id);
        const Look l = v.look();
        const auto& [theme, sz] = l;
        // A leaf whose tab is gone still gives an element that grows, so the split around it keeps
        // its proportions.
        if (!tab)
            return ui::into_element(ui::div().flex_1().min_w(0).min_h(0));
        auto weak = cx.weak_entity();
        const std::uint64_t wid = wl.id;
        const bool focused = wl.focus == id;
        // The frame is marked only where it tells panes apart: with two or more members and none
        // maximised. A lone pane has the focus but keeps the plain border.
        const bool highlighted = !wl.zoomed && focused && wl.members.size() >= 2;
        const bool zoomed = wl.zoomed == id;
        const auto tab_id = static_cast<std::int64_t>(id);
        // The theme name is worked out from the badge before the tile is moved out of it for the
        // header.
        PaneBadge badge = pane_badge(v, *tab);
        const std::string_view theme_name = pane_theme_name(v, *tab, badge);

        auto header
            = ui::div()
                  .id(ui::ElementId("pane_header", tab_id))
                  .flex()
                  .flex_row()
                  .flex_none()
                  .items_center()
                  .gap(sz(8))
                  .h(sz(32))
                  .pl(sz(10))
                  .pr(sz(6))
                  .bg(col(theme.surface.chrome))
                  .border_b(1)
                  .border_color(col(theme.stroke.default_))
                  .child(std::move(badge.tile))
                  .child(pane_title(v, *tab, !wl.zoomed,
                      ui::div().text_size(sz(12)).font_weight(600).whitespace_nowrap().text_color(
                          col(focused ? theme.foreground.emphasis : theme.foreground.primary)),
                      cx)
                             .flex_none())
                  .child(ui::div()
                             .min_w(0)
                             .truncate()
                             .font_family("IBM Plex Mono")
                             .text_size(sz(11))
                             .text_color(col(theme.foreground.secondary))
                             .child(ui::text(badge.secondary)))
                  .child(ui::div().flex_1());
        if (wl.broadcast)
            header.child(ui::div()
                             .id(ui::ElementId("pane_broadcast_chip", tab_id))
                             .flex()
                             .flex_none()
                             .items_center()
                             .gap(sz(4))
                             .h(sz(18))
                             .px(sz(6))
                             .rounded(sz(5))
                             .bg(col(theme.accent.subtle_background))
                             .text_size(sz(10.5F))
                             .text_color(col(theme.accent.foreground))
                             .child(components::icon(
                                 l, "icons/activity.svg", col(theme.accent.foreground), 10))
                             .child(ui::text(focused ? "Typing here" : "Receives typing")));
        header.child(ui::div()
                         .flex_none()
                         .whitespace_nowrap()
                         .text_size(sz(10.5F))
                         .text_color(col(theme.foreground.secondary))
                         .child(ui::text(std::string(theme_name))));
        header.child(
            icon_button(
                l, ui::ElementId("pane_broadcast", tab_id), "icons/activity.svg", wl.broadcast)
                .on_click(on_view(
                    weak, [wid](TarvoView& view, ui::Window& win, ui::Context<TarvoView>& vcx) {
                        // Goes through the session window with the workspace's id. wl itself
                        // belongs to this frame and must not be captured.
                        with_session_window(view, win, vcx, [&](sessions::SessionWindow& s) {
                            sessions::toggle_workspace_broadcast(s, wid);
                        });
                    })));
        header.child(
            icon_button(l, ui::ElementId("pane_zoom", tab_id), "icons/maximize.svg", zoomed)
                .on_click(on_view(
                    weak, [wid, id](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
                        // The tab may have left the workspace between this frame and the click;
                        // then neither zoom nor focus is touched.
                        if (auto* target = find_workspace(view, wid);
                            target && target->contains(id)) {
                            // A toggle: if pane 3 is maximised, a click on its button returns to
                            // the split view. Otherwise the pane becomes the maximised one and
                            // takes the focus with it, so the workspace never focuses a pane this
                            // click has hidden.
                            if (target->zoomed == id)
                                target->zoomed.reset();
                            else
                                target->zoomed = id, target->focus = id;
                        }
                        vcx.notify();
                    })));
        header.child(
            icon_button(l, ui::ElementId("pane_detach", tab_id), "icons/external.svg", false)
                .on_click(
                    on_view(weak, [id](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
                        detach_pane(view, id, vcx);
                    })));
        header.child(icon_button(l, ui::ElementId("pane_close", tab_id), "icons/close.svg", false)
                         .on_click(on_view(
                             weak, [id](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
                                 close_pane(view, id, vcx);
                             })));
        // Put on the finished header, so the title, the texts and the free space between them all
        // open the menu.
        header = with_tab_menu(weak, std::move(header), id);
        // With dragging enabled in the settings of the session, the header starts the same kind of
        // drag as a tab in the strip. That lets the pane be dropped on a side of another pane, or
        // on the strip to leave its workspace.
        if (v.session.workspaces_by_drag)
            header = with_tab_drag(
                weak, std::move(header), StripItem { StripItem::Tab { id } }, tab->title);

        auto pane = ui::div()
                        .id(ui::ElementId("workspace_pane", tab_id))
                        .relative()
                        .flex()
                        .flex_col()
                        .flex_1()
                        .min_w(0)
                        .min_h(0)
                        .rounded(sz(9))
                        .overflow_hidden()
                        .border(highlighted ? 1.5F : 1.0F)
                        .border_color(highlighted ? tint : col(theme.stroke.default_))
                        .child(std::move(header));
        // A press anywhere in the pane that no child has stopped makes it the focused one. The
        // press is not stopped here, so other handlers can still have it.
        pane.on_mouse_down(ui::MouseButton::Left,
            [weak, wid, id](const ui::MouseDownEvent&, ui::Window& win, ui::App& app) {
                weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                    auto* target = find_workspace(view, wid);
                    auto* t = tab_of(view, id);
                    // Both are needed: the workspace to record the focus and the tab to receive
                    // the keyboard. With either gone, nothing changes.
                    if (!target || !t)
                        return;
                    // A press in the pane that already has the focus asks for no new frame.
                    if (target->focus != id) {
                        target->focus = id;
                        vcx.notify();
                    }
                    // Tested apart from the workspace's focus, because the keyboard may have been
                    // elsewhere, such as in a text field, while this pane was still the
                    // workspace's focused one.
                    if (!win.is_focused(t->focus))
                        win.focus(t->focus);
                });
            });
        // The callback hands its result out through this variable; it stays empty when the tab has
        // no find bar to show.
        std::optional<ui::AnyElement> bar;
        with_session_window(
            v, w, cx, [&](sessions::SessionWindow& s) { bar = sessions::render_find_bar(s, id); });
        if (bar)
            pane.child(std::move(*bar));
        // A database tab has no terminal view to draw, so this test must come before tab->view is
        // read below.
        if (tab->kind.is_database()) {
            with_session_window(v, w, cx, [&](sessions::SessionWindow& s) {
                pane.child(
                    ui::div().flex().flex_col().flex_1().min_h(0).child(s.render_database_tab(id)));
            });
        } else {
            // The fill takes its colour from the terminal's current palette and is added before
            // the view, so it lies behind the text and also colours the padding.
            auto palette = tab->view.read(cx.app()).palette();
            pane.child(
                ui::div()
                    .id(ui::ElementId("pane_body", tab_id))
                    .relative()
                    .flex()
                    .flex_1()
                    .min_w(0)
                    .min_h(0)
                    .p(sz(8))
                    .key_context("Terminal")
                    .text_size(v.session.terminal_font_size / sz(0.92F))
                    .child(ui::div().absolute().inset(0).child(
                        terminal::view::hole_aware_fill(ui::to_hsla(palette.background()), 0)))
                    .child(ui::AnyView(tab->view)));
        }
        // Added last and absolute, so that during a drag it lies over the body and header and sees
        // the pointer across the whole pane.
        if (auto drop = render_pane_drop(v, id, tint, w, cx))
            pane.child(std::move(*drop));
        return ui::into_element(std::move(pane));
    }

    // Turns a split's path into text for element ids: the root gives the empty text, and the first
    // child of the root's second side gives "10". Different splits of a tree therefore get
    // different ids.
    std::string path_text(const std::vector<std::uint8_t>& path)
    {
        std::string out;
        for (auto b : path)
            out += b ? '1' : '0';
        return out;
    }

    // Draws one node and calls itself for both sides, adding one step to the path each time. The
    // path names the split for its ids and its divider drag. wl stays the whole workspace even
    // when node is the single leaf of a maximised pane, so render_pane still sees all members.
    ui::AnyElement render_tree(TarvoView& v, const ws::WorkspaceLive& wl, const ws::PaneTree& node,
        std::vector<std::uint8_t> path, ui::Hsla tint, ui::Window& w, ui::Context<TarvoView>& cx)
    {
        if (const auto* leaf = std::get_if<ws::PaneTree::Leaf>(&node.node()))
            return render_pane(v, wl, leaf->tab, tint, w, cx);
        const auto& split = std::get<ws::PaneTree::Split>(node.node());
        const Look l = v.look();
        const auto& [theme, sz] = l;
        const bool row = split.axis == ws::Axis::SideBySide;
        const std::string text = path_text(path);
        // The children's paths are copies, since this split's own path is still needed for the
        // divider's payload and is moved into the drag handler only at the end.
        auto first_path = path, second_path = path;
        first_path.push_back(0);
        second_path.push_back(1);
        // Content must not influence the sizes: with a basis and minimums of 0, the grow weights
        // alone divide the space the divider leaves.
        auto box = [](ui::AnyElement inner, float grow) {
            return ui::div()
                .flex()
                .flex_grow(grow)
                .flex_shrink(1)
                .flex_basis(ui::px(0))
                .min_w(0)
                .min_h(0)
                .child(std::move(inner));
        };
        auto divider = ui::div()
                           .id("workspace_divider_" + text)
                           .flex()
                           .flex_none()
                           .items_center()
                           .justify_center()
                           .cursor(row ? ui::CursorStyle::ResizeColumn : ui::CursorStyle::ResizeRow)
                           .on_mouse_down(ui::MouseButton::Left,
                               [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                                   app.stop_propagation();
                               })
                           .child(ui::div()
                                      .rounded_full()
                                      .bg(col(theme.stroke.control))
                                      .w(sz(row ? 2 : 28))
                                      .h(sz(row ? 28 : 2)));
        // Fixes the thickness only; the container stretches the divider along its other axis.
        divider = row ? std::move(divider).w(sz(8)) : std::move(divider).h(sz(8));
        // The payload names both the workspace and the split, which is how a container recognises
        // its own divider. The divider itself shows the movement, so the drag has an empty ghost.
        divider = std::move(divider).on_drag<DividerDrag>(
            DividerDrag { path, wl.id }, [](const DividerDrag&, ui::Point, ui::Window&, ui::App&) {
                return ui::into_element(ui::div());
            });
        auto weak = cx.weak_entity();
        // Ratios are thousandths. At 300 the first side grows with 300 and the second with 700, so
        // the first gets three tenths of the width or height left beside the divider.
        auto container = ui::div()
                             .id("workspace_split_" + text)
                             .flex()
                             .flex_1()
                             .min_w(0)
                             .min_h(0)
                             .child(box(render_tree(v, wl, *split.first, first_path, tint, w, cx),
                                 float(split.ratio)))
                             .child(std::move(divider))
                             .child(box(render_tree(v, wl, *split.second, second_path, tint, w, cx),
                                 float(1000 - split.ratio)));
        container = row ? std::move(container).flex_row() : std::move(container).flex_col();
        // Listens on the container and not on the divider, because the new ratio is measured
        // against the bounds of the whole split.
        container.on_drag_move<DividerDrag>(
            [weak, path = std::move(path), wid = wl.id, row](
                const ui::DragMoveEvent<DividerDrag>& e, ui::Window&, ui::App& app) {
                // Every split on the page listens for this payload type, so moving the divider of
                // "1" also reaches the root's handler. Only the split whose path and workspace
                // match may act.
                if (e.payload.workspace != wid || e.payload.path != path)
                    return;
                const float length = row ? e.bounds.size.width : e.bounds.size.height;
                std::uint16_t ratio = 500;
                // A container without any length would mean a division by zero; the even split of
                // 500 is used instead.
                if (length > 0) {
                    const float at
                        = row ? e.position.x - e.bounds.origin.x : e.position.y - e.bounds.origin.y;
                    // In a split 800 wide with the pointer 200 from its left edge, 200 / 800 *
                    // 1000 gives 250.
                    const long r = std::lround(at / length * 1000.0F);
                    // Neither side can be dragged below 150 thousandths. At 40 of 800 the result
                    // 50 becomes 150. The clamp also comes before the cast, so the negative value
                    // of a pointer left of the split never reaches the unsigned type.
                    ratio = static_cast<std::uint16_t>(std::clamp(r, 150L, 850L));
                }
                weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                    auto* target = find_workspace(view, wid);
                    if (!target)
                        return;
                    // A new frame is asked for only when set_ratio reports success for this path.
                    if (target->tree.set_ratio(path, ratio))
                        vcx.notify();
                });
            });
        return ui::into_element(std::move(container));
    }

    // One choice of the layout switcher, without a click handler of its own. A selected segment
    // changes its text colour and gets a background.
    ui::Div segment(const Look& l, ui::ElementId id, std::string label, bool selected)
    {
        const auto& [theme, sz] = l;
        return ui::div()
            .id(std::move(id))
            .flex()
            .items_center()
            .h(sz(22))
            .px(sz(8))
            .rounded(sz(5))
            .cursor_pointer()
            .text_size(sz(11.5F))
            .text_color(col(selected ? theme.foreground.emphasis : theme.foreground.secondary))
            .when(selected,
                [&](ui::Div d) { return d.bg(col(theme.interaction.selected_background)); })
            .hover([bg = col(theme.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
            .child(ui::text(std::move(label)));
    }

    // Lays out the bar above the panes: name button, hint, a spacer, then the controls that the
    // spacer pushes to the right. Each control keeps the workspace's id and finds the workspace
    // again on a click.
    ui::AnyElement render_header(
        TarvoView& v, const ws::WorkspaceLive& wl, ui::Context<TarvoView>& cx)
    {
        const Look l = v.look();
        const auto& [theme, sz] = l;
        auto weak = cx.weak_entity();
        const std::uint64_t wid = wl.id;
        const std::size_t n = wl.members.size();
        std::string hint = wl.zoomed
            ? std::to_string(n) + " panes \u00b7 1 maximised"
            : std::to_string(n) + " panes \u00b7 drop a tab on a side of a pane to split it";
        auto header
            = ui::div()
                  .id("workspace_header")
                  .flex()
                  .flex_row()
                  .flex_none()
                  .items_center()
                  .gap(sz(10))
                  .h(sz(38))
                  .px(sz(14))
                  .bg(col(theme.surface.chrome))
                  .border_b(1)
                  .border_color(col(theme.stroke.default_))
                  .child(ui::div()
                             .id("workspace_name_btn")
                             .flex()
                             .items_center()
                             .gap(sz(8))
                             .cursor_pointer()
                             .on_click(on_view(weak,
                                 [wid](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
                                     // The name works as a switch for the editor. If the editor is
                                     // open for another workspace, the test fails and it is opened
                                     // for this one.
                                     if (view.vault_views.workspaces.editor == wid)
                                         close_workspace_editor(view, vcx);
                                     else
                                         open_workspace_editor(view, wid, vcx);
                                 }))
                             .child(ui::div().size(sz(10)).rounded_full().bg(hex_colour(wl.color)))
                             .child(ui::div()
                                        .text_size(sz(13))
                                        .font_weight(600)
                                        .text_color(col(theme.foreground.emphasis))
                                        .child(ui::text(wl.name))))
                  .child(ui::div()
                             .text_size(sz(11.5F))
                             .text_color(col(theme.foreground.secondary))
                             .child(ui::text(std::move(hint))))
                  .child(ui::div().flex_1());
        if (wl.broadcast)
            header.child(ui::div()
                             .id("workspace_broadcast_pill")
                             .flex()
                             .items_center()
                             .h(sz(22))
                             .px(sz(8))
                             .rounded(sz(6))
                             .cursor_pointer()
                             .bg(col(theme.accent.subtle_background))
                             .text_size(sz(11.5F))
                             .text_color(col(theme.accent.foreground))
                             .child(ui::text("Broadcasting to " + std::to_string(n) + " panes"))
                             .on_click(on_view(weak,
                                 [wid](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
                                     // The pill exists only while broadcasting is on, so it clears
                                     // the flag and needs no toggle. If the workspace is gone, the
                                     // redraw alone follows.
                                     if (auto* target = find_workspace(view, wid))
                                         target->broadcast = false;
                                     vcx.notify();
                                 })));
        // A tree that fits none of the three presets, as after splits made by hand, matches no
        // entry below, and then no segment is lit.
        const auto current = wl.preset();
        auto switcher = ui::div()
                            .id("workspace_layout")
                            .flex()
                            .gap(sz(2))
                            .p(sz(2))
                            .rounded(sz(7))
                            .border(1)
                            .border_color(col(theme.stroke.control));
        const std::pair<ws::WorkspaceLayout, const char*> layouts[]
            = { { ws::WorkspaceLayout::columns, "Columns" }, { ws::WorkspaceLayout::rows, "Rows" },
                  { ws::WorkspaceLayout::grid, "Grid" } };
        for (std::size_t i = 0; i < std::size(layouts); ++i) {
            // Copied out of the array, which is local to this function, because the click handler
            // runs long after it.
            const auto layout = layouts[i].first;
            switcher.child(
                segment(l, ui::ElementId("workspace_layout_seg", std::int64_t(i)),
                    layouts[i].second, current == layout)
                    .on_click(on_view(weak,
                        [wid, layout](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
                            set_layout(view, wid, layout, vcx);
                        })));
        }
        header.child(std::move(switcher));
        header.child(
            icon_button(l, "workspace_broadcast", "icons/activity.svg", wl.broadcast)
                .on_click(on_view(
                    weak, [wid](TarvoView& view, ui::Window& win, ui::Context<TarvoView>& vcx) {
                        with_session_window(view, win, vcx, [&](sessions::SessionWindow& s) {
                            sessions::toggle_workspace_broadcast(s, wid);
                        });
                    })));
        header.child(icon_button(l, "workspace_dissolve", "icons/columns.svg", false)
                         .on_click(on_view(weak,
                             [wid](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
                                 // Only the id goes to dissolve_workspace, since wl describes this
                                 // frame and not the state at the time of the click.
                                 dissolve_workspace(view, wid, vcx);
                             })));
        return ui::into_element(std::move(header));
    }

    // The column beside a maximised pane: a fixed heading and one row for each member that still
    // has a tab. A click on a row changes which pane is maximised and does not leave that mode;
    // the button in the heading does.
    ui::AnyElement render_pane_list(
        TarvoView& v, const ws::WorkspaceLive& wl, ui::Context<TarvoView>& cx)
    {
        const Look l = v.look();
        const auto& [theme, sz] = l;
        auto weak = cx.weak_entity();
        const std::uint64_t wid = wl.id;
        auto rows
            = ui::div().id("pane_list").flex().flex_col().flex_1().gap(sz(2)).overflow_y_scroll();
        for (std::size_t i = 0; i < wl.members.size(); ++i) {
            const std::uint64_t member = wl.members[i];
            const auto* t = tab_of(v, member);
            // A member whose tab has closed is passed over, as there is no title or badge to show
            // for it.
            if (!t)
                continue;
            const bool shown = wl.zoomed == member;
            const bool renaming = pane_strip_state(v).pane_rename == member;
            PaneBadge badge = pane_badge(v, *t);
            auto row = ui::div()
                           .id(ui::ElementId("pane_list_row", std::int64_t(member)))
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(sz(8))
                           .px(sz(8))
                           .py(sz(6))
                           .rounded(sz(7))
                           .cursor_pointer()
                           .when(shown,
                               [&](ui::Div d) {
                                   return d.bg(col(theme.interaction.selected_background));
                               })
                           .hover([bg = col(theme.interaction.hover_background)](
                                      ui::Style& st) { st.bg(bg); })
                           .child(std::move(badge.tile))
                           .child(ui::div()
                                      .flex()
                                      .flex_col()
                                      .flex_1()
                                      .flex_basis(ui::px(0))
                                      .min_w(0)
                                      .child(pane_title(v, *t, true,
                                          ui::div()
                                              .min_w(0)
                                              .truncate()
                                              .text_size(sz(12))
                                              .font_weight(500)
                                              .text_color(col(shown ? theme.foreground.emphasis
                                                                    : theme.foreground.primary)),
                                          cx))
                                      .child(ui::div()
                                                 .truncate()
                                                 .font_family("IBM Plex Mono")
                                                 .text_size(sz(10.5F))
                                                 .text_color(col(theme.foreground.secondary))
                                                 .child(ui::text(badge.secondary))));
            // While its title is edited the row has no click handler; otherwise a click meant for
            // the text would switch panes and move the keyboard to the terminal.
            if (!renaming)
                row = std::move(row).on_click(on_view(weak,
                    [wid, member](TarvoView& view, ui::Window& win, ui::Context<TarvoView>& vcx) {
                        if (auto* target = find_workspace(view, wid);
                            target && target->contains(member)) {
                            // Zoom and focus move together, so that the focused pane is the one on
                            // screen. If pane 2 was maximised and row 5 is clicked, both become 5.
                            target->zoomed = member;
                            target->focus = member;
                        }
                        // The keyboard is moved as well, so typing goes to the newly shown pane
                        // without a press in it. The tab is looked up again, since it may have
                        // closed.
                        if (auto* tt = tab_of(view, member))
                            win.focus(tt->focus);
                        vcx.notify();
                    }));
            // The menu is attached to every row, whether or not it is being renamed.
            rows.child(with_tab_menu(weak, std::move(row), member));
        }
        return ui::into_element(
            ui::div()
                .id("pane_list_column")
                .flex()
                .flex_col()
                .flex_none()
                .w(sz(220))
                .pl(sz(8))
                .pt(sz(8))
                .pb(sz(8))
                .child(ui::div()
                           .flex()
                           .items_center()
                           .h(sz(32))
                           .px(sz(8))
                           .text_size(sz(11.5F))
                           .text_color(col(theme.foreground.secondary))
                           .child(ui::text("Panes \u00b7 " + std::to_string(wl.members.size())))
                           .child(ui::div().flex_1())
                           .child(icon_button(l, "pane_list_restore", "icons/columns.svg", false)
                                      .on_click(on_view(weak,
                                          [wid](TarvoView& view, ui::Window&,
                                              ui::Context<TarvoView>& vcx) {
                                              // Clearing zoomed is enough: the next
                                              // render_workspace finds it empty and draws the
                                              // stored tree, whose ratios were never touched by
                                              // maximising.
                                              if (auto* target = find_workspace(view, wid))
                                                  target->zoomed.reset();
                                              vcx.notify();
                                          }))))
                .child(std::move(rows)));
    }

} // namespace

// Returns a copy of the dragged item, or none when nothing is dragged or the drag is of another
// type, such as a divider's.
std::optional<StripItem> dragged_item(const ui::Window& w)
{
    if (const auto* drag = w.active_drag_payload<TabDrag>())
        return drag->item;
    return std::nullopt;
}

// Builds the layer that makes a pane a drop target, and only while a tab is being dragged. With no
// result the pane has neither highlight nor drop handler. The colour passed in serves as the
// zone's colour unless the workspace is full.
std::optional<ui::AnyElement> render_pane_drop(
    TarvoView& v, std::uint64_t tab, ui::Hsla colour, ui::Window& w, ui::Context<TarvoView>& cx)
{
    const auto* drag = w.active_drag_payload<TabDrag>();
    if (!drag || !v.session.workspaces_by_drag)
        return std::nullopt;
    // Panes are split by single tabs alone; a workspace or group dragged from the strip gets no
    // layer.
    const auto* dragged = std::get_if<StripItem::Tab>(&drag->item.value);
    if (!dragged)
        return std::nullopt;
    // The offer is asked for on each frame of the drag, so it matches the workspaces as they are
    // now. Only Same withdraws the layer; an empty offer is drawn like one with room.
    auto offer = ws::split_offer(v.vault_views.workspaces.live, dragged->tab, tab);
    if (offer && std::holds_alternative<ws::SplitOffer::Same>(offer->value))
        return std::nullopt;
    const bool full = offer && std::holds_alternative<ws::SplitOffer::Full>(offer->value);
    const Look l = v.look();
    const auto& [theme, sz] = l;
    // The warning colour replaces the workspace's own, so a full workspace is told apart before
    // its message is read.
    if (full)
        colour = col(theme.status.warning.foreground);
    auto weak = cx.weak_entity();
    auto overlay = ui::div().id(ui::ElementId("pane_drop", std::int64_t(tab))).absolute().inset(0);
    const auto& hover = v.vault_views.workspaces.pane_hover;
    // pane_hover is one value shared by all panes, so at most one of them passes this test and
    // shows a zone. The others still return their empty layer, which they need to notice the
    // pointer coming in.
    if (hover.tab == tab && hover.side) {
        auto zone = ui::div()
                        .id("pane_drop_zone")
                        .absolute()
                        .flex()
                        .items_center()
                        .justify_center()
                        .rounded(sz(8))
                        .border(1)
                        .border_color(colour.alpha(0.9F))
                        .bg(colour.alpha(0.34F));
        // The zone shows the half the dropped tab would take. In a pane of 600 by 400, Left covers
        // 0 to 300 across at full height, and Bottom covers 200 to 400 down at full width.
        switch (*hover.side) {
        case DropSide::Left:
            zone = std::move(zone).left(0).top(0).w(ui::pct(0.5F)).h(ui::pct(1));
            break;
        case DropSide::Right:
            zone = std::move(zone).left(ui::pct(0.5F)).top(0).w(ui::pct(0.5F)).h(ui::pct(1));
            break;
        case DropSide::Top:
            zone = std::move(zone).left(0).top(0).w(ui::pct(1)).h(ui::pct(0.5F));
            break;
        case DropSide::Bottom:
            zone = std::move(zone).left(0).top(ui::pct(0.5F)).w(ui::pct(1)).h(ui::pct(0.5F));
            break;
        }
        // The pill goes inside the zone, which centres it; the terminal mark is left off, as this
        // is a message and not a tab.
        if (full)
            zone.child(drag_ghost(l, "Workspace is full", false));
        overlay.child(std::move(zone));
    }
    overlay.on_drag_move<TabDrag>(
        [weak, tab](const ui::DragMoveEvent<TabDrag>& e, ui::Window&, ui::App& app) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                auto& h = view.vault_views.workspaces.pane_hover;
                const auto& b = e.bounds;
                // Moves are also reported with the pointer outside this pane, hence the test. The
                // right and bottom edges do not belong to the pane: with left edge 100 and width
                // 300, x = 399 is inside and x = 400 is not.
                const bool inside = e.position.x >= b.left() && e.position.x < b.right()
                    && e.position.y >= b.top() && e.position.y < b.origin.y + b.size.height;
                if (!inside) {
                    // A pane clears only its own mark. When the pointer goes from pane 3 to pane 5
                    // and the handler of 5 runs first, the mark already reads 5, and 3 must leave
                    // it alone; in the other order 3 clears it and 5 sets it anew.
                    if (h.side && h.tab == tab) {
                        h.side.reset();
                        vcx.notify();
                    }
                    return;
                }
                const DropSide side = side_at(e.position, b);
                // A move within the same half changes nothing and draws no frame; only a new pane
                // or a new side does.
                if (h.tab != tab || h.side != side) {
                    h = PaneHover { tab, side };
                    vcx.notify();
                }
            });
        });
    overlay.on_drop<TabDrag>([weak](const TabDrag& d, ui::Window&, ui::App& app) {
        weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
            auto& h = view.vault_views.workspaces.pane_hover;
            // The mark is taken out before the split, so the highlight is gone whatever comes of
            // the drop. h.tab keeps its value and still names the target pane for the call below.
            auto side = std::exchange(h.side, std::nullopt);
            const auto* t = std::get_if<StripItem::Tab>(&d.item.value);
            // Without a marked side there is no place to put the tab, and the drop does nothing
            // but end the drag.
            if (t && side)
                split_pane(view, t->tab, h.tab, *side, vcx);
            // The drop ends the drag before the window's own release sees it.
            tab_drag_released(view, vcx);
            vcx.notify();
        });
    });
    return ui::into_element(std::move(overlay));
}

// Makes a strip item both the source of a drag and a target for one. On a drop it takes a pane out
// of its workspace if need be, then works out the new order, applies it and saves it.
ui::Div strip_drag_and_drop(
    ui::WeakEntity<TarvoView> weak, ui::Div d, const StripItem& item, const std::string& label)
{
    d = with_tab_drag(weak, std::move(d), item, label);
    return std::move(d).on_drop<TabDrag>(
        [weak, item](const TabDrag& drag, ui::Window& w, ui::App& app) {
            // Read once, before the update, so that the side is judged by where the pointer was at
            // the drop.
            const ui::Point at = w.mouse_position();
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                const auto& layout = *view.vault_views.workspaces.strip_layout;
                // Which half of the slot was hit decides the side. For a slot at 200 with width
                // 120 the middle is 260: a drop at 259 lands before the item, one at 260 after it.
                // An item missing from the recorded layout counts as before.
                bool after = false;
                for (const auto& [entry, bounds] : layout)
                    if (same_item(entry, item))
                        after = at.x >= bounds.origin.x + bounds.size.width / 2;
                // A pane dropped on the strip leaves its workspace.
                if (const auto* t = std::get_if<StripItem::Tab>(&drag.item.value))
                    for (const auto& wl : view.vault_views.workspaces.live)
                        if (wl.contains(t->tab)) {
                            // Done before the reorder below, which reads the live workspaces and
                            // must find the tab already on its own. The loop stops right after the
                            // call, since the call may have changed the list being walked.
                            unlink_pane(view, t->tab, vcx);
                            break;
                        }
                // Without a result the order stays as it is, and neither the sort nor the save
                // runs.
                if (auto order = ws::reorder(strip_tabs(view), view.vault_views.workspaces.live,
                        drag.item, item, after)) {
                    sort_tabs(view, *order);
                    persist_workspaces(view, vcx);
                }
                // Runs whether or not anything moved, so that the state of the drag is cleared
                // after every drop on the strip.
                tab_drag_released(view, vcx);
                vcx.notify();
            });
        });
}

// Entry point for the page, called for each frame. It settles the state first, then draws from a
// copy.
ui::AnyElement render_workspace(
    TarvoView& v, std::uint64_t workspace, ui::Window& w, ui::Context<TarvoView>& cx)
{
    // Must come before the lookup: it may change the list of workspaces, which would leave a
    // pointer taken earlier dangling.
    reconcile_workspaces(v, cx);
    const Look l = v.look();
    const auto& [theme, sz] = l;
    ws::WorkspaceLive* found = find_workspace(v, workspace);
    // The view may still name a workspace that no longer exists, and then gets a short notice
    // instead of a page.
    if (!found)
        return ui::into_element(ui::div()
                                    .id("workspace_closed")
                                    .flex()
                                    .flex_col()
                                    .flex_1()
                                    .items_center()
                                    .justify_center()
                                    .gap(sz(6))
                                    .text_color(col(theme.foreground.secondary))
                                    .child(ui::div()
                                               .text_size(sz(15))
                                               .font_weight(600)
                                               .text_color(col(theme.foreground.emphasis))
                                               .child(ui::text("Closed")))
                                    .child(ui::text("That workspace is gone.")));
    // A copy, because the functions below receive the view as mutable. Header, list and tree thus
    // all describe the same state, and none of them depends on a pointer into the live list.
    const ws::WorkspaceLive wl = *found;
    const ui::Hsla tint = hex_colour(wl.color);
    // A maximised pane is drawn as a tree of one leaf, so render_tree needs no special case and
    // the stored tree is left as it is. If zoomed names a tab that is not in the workspace, the
    // full tree is drawn.
    ws::PaneTree drawn
        = wl.zoomed && wl.contains(*wl.zoomed) ? ws::PaneTree::leaf(*wl.zoomed) : wl.tree;
    auto area = ui::div().flex().flex_row().flex_1().min_w(0).min_h(0);
    // The list goes in first and so stands to the left; the pane area takes the width it leaves.
    if (wl.zoomed)
        area.child(render_pane_list(v, wl, cx));
    area.child(ui::div().flex().flex_1().flex_basis(ui::px(0)).min_w(0).min_h(0).p(sz(8)).child(
        render_tree(v, wl, drawn, {}, tint, w, cx)));
    // The order of the children in the lower box is their depth: the canvas fill behind, then the
    // panes, then the editor when it is open for this workspace. The box is relative so that the
    // fill is measured against it and leaves the header out.
    return ui::into_element(
        ui::div()
            .id("workspace_page")
            .flex()
            .flex_col()
            .flex_1()
            .flex_basis(ui::px(0))
            .min_w(0)
            .child(render_header(v, wl, cx))
            .child(ui::div()
                       .relative()
                       .flex()
                       .flex_col()
                       .flex_1()
                       .min_w(0)
                       .min_h(0)
                       .child(ui::div().absolute().inset(0).child(
                           terminal::view::hole_aware_fill(col(theme.surface.canvas), 0)))
                       .child(std::move(area))
                       .when(v.vault_views.workspaces.editor == wl.id, [&](ui::Div d) {
                           return d.child(render_workspace_editor(v, wl, cx));
                       })));
}

} // namespace tarvo_ui::view::vault::workspaces

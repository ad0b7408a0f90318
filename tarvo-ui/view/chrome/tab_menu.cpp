// The tab context menu of the session tab strip.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/tab_strip.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "ui/overlay.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::chrome {

using components::col;
namespace sessions = tarvo_ui::view::sessions;

namespace {

    using RowAction = std::function<void(ui::Window&, ui::App&)>;

    ui::Div menu_row(const Look& look, const StripActions& a, const char* id, std::string label,
        std::optional<std::string> hint, RowAction action,
        std::optional<ui::Hsla> colour = std::nullopt)
    {
        const auto& [theme, sz] = look;
        const ui::Hsla hover = col(theme.interaction.selected_background);
        auto row = ui::div()
                       .id(id)
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(12))
                       .h(sz(32))
                       .px(sz(12))
                       .rounded(sz(6))
                       .cursor_pointer()
                       .text_size(sz(13))
                       .text_color(colour.value_or(col(theme.foreground.primary)))
                       .hover([hover](ui::Style& s) { s.bg(hover); })
                       .on_click([close = a.close_menu, action = std::move(action)](
                                     const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                           if (close)
                               close(app);
                           if (action)
                               action(w, app);
                       })
                       .child(ui::div().flex_1().min_w(0).truncate().child(std::move(label)));
        if (hint)
            row.child(ui::div()
                          .flex_none()
                          .text_size(sz(11))
                          .text_color(col(theme.foreground.placeholder))
                          .child(*hint));
        return row;
    }

    ui::Div separator(const Look& look)
    {
        const auto& [theme, sz] = look;
        return ui::div().h(1).mx(sz(6)).my(sz(3)).flex_none().bg(col(theme.stroke.default_));
    }

    RowAction command(const StripActions& a, TabId id, TabCommand c)
    {
        return [run = a.tab_command, id, c](ui::Window& w, ui::App& app) {
            if (run)
                run(w, app, id, c);
        };
    }

    bool duplicable(const SessionTab& tab)
    {
        if (tab.kind.as<sessions::TabKind::Local>())
            return true;
        auto* ssh = tab.kind.as<sessions::TabKind::Ssh>();
        return ssh && ssh->host.has_value();
    }

    bool is_pane(const StripData& d, TabId id)
    {
        if (!d.workspaces)
            return false;
        for (const auto& w : *d.workspaces)
            if (w.contains(id))
                return true;
        return false;
    }

    void workspace_rows(const Look& look, const StripActions& a, ui::Div& menu, WorkspaceNumber id)
    {
        const auto& [theme, sz] = look;
        auto call = [](auto f, WorkspaceNumber ws) -> RowAction {
            return [f, ws](ui::Window& w, ui::App& app) {
                if (f)
                    f(w, app, ws);
            };
        };
        menu.child(menu_row(
            look, a, "tab_menu_rename", "Rename\u2026", std::nullopt, call(a.edit_workspace, id)));
        menu.child(menu_row(look, a, "tab_menu_split", "Split back into tabs", std::nullopt,
            call(a.dissolve_workspace, id)));
        menu.child(separator(look));
        menu.child(menu_row(look, a, "tab_menu_close_workspace", "Close workspace", std::nullopt,
            call(a.confirm_close_workspace, id), col(theme.status.danger.foreground)));
    }

    void tab_rows(const Look& look, const StripData& d, const StripActions& a, ui::Div& menu,
        const SessionTab& tab)
    {
        const TabId id = tab.id;
        if (auto* serial = tab.kind.as<sessions::TabKind::Serial>()) {
            menu.child(menu_row(look, a, "tab_menu_serial_break", "Send break", std::nullopt,
                command(a, id, TabCommand::SerialBreak)));
            menu.child(menu_row(look, a, "tab_menu_serial_dtr",
                serial->serial.dtr ? "Drop DTR" : "Raise DTR", std::nullopt,
                command(a, id, TabCommand::SerialDtr)));
            menu.child(menu_row(look, a, "tab_menu_serial_rts",
                serial->serial.rts ? "Drop RTS" : "Raise RTS", std::nullopt,
                command(a, id, TabCommand::SerialRts)));
            if (serial->serial.problem())
                menu.child(menu_row(look, a, "tab_menu_serial_reconnect", "Reconnect", std::nullopt,
                    command(a, id, TabCommand::SerialReconnect)));
            menu.child(separator(look));
        }
        if (duplicable(tab)) {
            menu.child(menu_row(look, a, "tab_menu_duplicate", "Duplicate", std::nullopt,
                command(a, id, TabCommand::Duplicate)));
            menu.child(separator(look));
        }
        menu.child(menu_row(look, a, "tab_menu_close", "Close", d.close_tab_chord,
            [close = a.close_tab, id](ui::Window& w, ui::App& app) {
                if (close)
                    close(w, app, id);
            }));
        if (d.tabs && d.tabs->size() > 1) {
            std::vector<TabId> others;
            for (const auto& t : *d.tabs)
                if (t.id != id)
                    others.push_back(t.id);
            const std::string summary = tabs_summary(*d.tabs, others);
            menu.child(menu_row(look, a, "tab_menu_close_others", "Close other tabs", std::nullopt,
                [a, others, summary](ui::Window&, ui::App& app) {
                    if (!a.confirm)
                        return;
                    StripConfirm c;
                    c.title = "Close the other tabs?";
                    c.message = fmt::format(
                        "This disconnects {}, panes of workspaces included.", summary);
                    c.button = "Close others";
                    c.action
                        = [close = a.close_tab_unasked, others](ui::Window& w, ui::App& inner) {
                              for (const TabId other : others)
                                  if (close)
                                      close(w, inner, other);
                          };
                    a.confirm(app, std::move(c));
                }));
        }
    }

    void pane_rows(const Look& look, const StripActions& a, ui::Div& menu, const SessionTab& tab)
    {
        const auto& [theme, sz] = look;
        const TabId id = tab.id;
        menu.child(menu_row(look, a, "pane_menu_rename", "Rename\u2026", std::nullopt,
            command(a, id, TabCommand::PaneRename)));
        if (duplicable(tab)) {
            menu.child(menu_row(look, a, "pane_menu_duplicate", "Duplicate", std::nullopt,
                command(a, id, TabCommand::PaneDuplicate)));
            menu.child(menu_row(look, a, "pane_menu_duplicate_window", "Duplicate in a new window",
                std::nullopt, command(a, id, TabCommand::PaneDuplicateWindow)));
        }
        menu.child(separator(look));
        auto swatches = ui::div().flex().flex_row().items_center().gap(sz(6));
        for (std::size_t i = 0; i < std::size(PANE_COLOURS); ++i) {
            const std::string colour = PANE_COLOURS[i];
            const bool chosen = tab.colour && *tab.colour == colour;
            swatches.child(
                ui::div()
                    .id(ui::ElementId("pane_menu_swatch", static_cast<std::int64_t>(i)))
                    .size(sz(16))
                    .flex_none()
                    .rounded_full()
                    .cursor_pointer()
                    .bg(col(tarvo_ui::theme::hex(colour)))
                    .border(2)
                    .border_color(chosen ? col(theme.foreground.emphasis) : ui::transparent_black())
                    .on_mouse_down(ui::MouseButton::Left,
                        [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                            app.stop_propagation();
                        })
                    .on_click(
                        [a, id, colour, chosen](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                            if (a.close_menu)
                                a.close_menu(app);
                            if (a.set_pane_colour)
                                a.set_pane_colour(app, id,
                                    chosen ? std::nullopt : std::optional<std::string>(colour));
                        }));
        }
        menu.child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(8))
                       .px(sz(12))
                       .py(sz(6))
                       .child(components::caption(look, "Colour"))
                       .child(std::move(swatches)));
        menu.child(separator(look));
        menu.child(menu_row(look, a, "pane_menu_close", "Close", std::nullopt,
            command(a, id, TabCommand::PaneClose)));
    }

} // namespace

std::optional<ui::AnyElement> render_tab_menu(
    const Look& look, const StripData& d, const StripActions& a)
{
    const auto& [theme, sz] = look;
    if (!d.tab_menu)
        return std::nullopt;
    // A menu whose tab or workspace has gone draws nothing and stays open until the next press.
    auto closer = [close = a.close_menu](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
        if (close)
            close(app);
    };
    auto nothing = [&] {
        return std::optional(
            ui::into_element(ui::div().id("tab_menu_gone").on_mouse_down_out(closer)));
    };
    auto menu = components::menu_surface(look).id("tab_menu").min_w(sz(210));
    if (auto* w = std::get_if<StripItem::Workspace>(&d.tab_menu->value)) {
        bool found = false;
        if (d.workspaces)
            for (const auto& live : *d.workspaces)
                found = found || live.id == w->workspace;
        if (!found)
            return nothing();
        workspace_rows(look, a, menu, w->workspace);
    } else if (auto* t = std::get_if<StripItem::Tab>(&d.tab_menu->value)) {
        const SessionTab* tab = nullptr;
        if (d.tabs)
            for (const auto& s : *d.tabs)
                if (s.id == t->tab)
                    tab = &s;
        if (!tab)
            return nothing();
        if (is_pane(d, tab->id))
            pane_rows(look, a, menu, *tab);
        else
            tab_rows(look, d, a, menu, *tab);
    } else {
        return std::nullopt; // groups have no menu
    }
    menu.menu([close = a.close_menu](ui::Window&, ui::App& app) {
            if (close)
                close(app);
        })
        .on_mouse_down(ui::MouseButton::Left, components::stop_press)
        .on_mouse_down_out(closer);
    // Laid out on its own at the anchor, kept 8 px inside the window, above the strip's pills.
    return ui::into_element(
        ui::deferred(ui::Floating(ui::into_element(std::move(menu)), d.menu_anchor)).priority(2));
}

} // namespace tarvo_ui::view::chrome

// The tree toolbar (New…, Refresh, full-text search, Import/Export) and the two menus it opens
// above the window: Import/Export and New. They open the dialogs of the tab's other parts.

#include "tarvo-state/databases/databases.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/client/tree_menus.hpp"
#include "tarvo-ui/view/db_session/fts/fts.hpp"
#include "tarvo-ui/view/db_session/menu_parts.hpp"
#include "ui/view.hpp"

#include <utility>

namespace tarvo_ui::view::db_session::client {

namespace {

    using components::col;
    using components::Look;

    bool transfer_engine(DbEngine e)
    {
        return e == DbEngine::Postgres || e == DbEngine::Mysql || e == DbEngine::Mariadb
            || e == DbEngine::Sqlite || e == DbEngine::Redshift || e == DbEngine::Turso;
    }

    bool dump_engine(DbEngine e)
    {
        return e == DbEngine::Postgres || e == DbEngine::Mysql || e == DbEngine::Mariadb
            || e == DbEngine::Redshift;
    }

    ui::Div tool_button(const Look& look, ui::ElementId id, const char* icon, bool chevron,
        bool active, components::ClickHandler on_click, std::string tip,
        std::optional<std::string> chord, std::function<void(ui::App&)> on_press = {})
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        auto b = ui::div()
                     .id(std::move(id))
                     .flex()
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .justify_center()
                     .gap(sz(3))
                     .h(sz(28))
                     .px(sz(7))
                     .rounded(sz(6))
                     .cursor_pointer()
                     .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                     .on_mouse_down(ui::MouseButton::Left,
                         [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                             app.stop_propagation();
                         })
                     .on_click(std::move(on_click))
                     .child(components::icon(
                         look, icon, col(active ? tints.info_text : t.foreground.secondary), 14));
        // While its menu or dialog is open the button shows no tooltip, which would cover the
        // menu's first row under the pointer.
        if (active)
            b.bg(col(tints.info_fill));
        else
            b.tooltip(components::tooltip(look, tip, std::move(chord)));
        if (chevron)
            b.child(ui::div().ml(sz(-2)).child(components::icon(
                look, "icons/chevron_down.svg", col(t.foreground.placeholder), 9)));
        if (on_press)
            b.capture_any_mouse_down([on_press = std::move(on_press)](
                                         const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                if (e.button == ui::MouseButton::Left)
                    on_press(app);
            });
        return b;
    }

} // namespace

ui::AnyElement tree_toolbar(const Look& look, const TreeToolbarData& d, const TreeToolbarActions& a)
{
    const auto& [t, sz] = look;
    auto bar = ui::div()
                   .flex()
                   .flex_row()
                   .flex_none()
                   .items_center()
                   .gap(sz(2))
                   .pt(sz(8))
                   .pr(sz(10))
                   .pb(sz(2))
                   .pl(sz(10));
    if (!d.present)
        return ui::into_element(std::move(bar));
    auto eid = [&d](const char* name) { return ui::ElementId(name, d.tab); };
    // The menus open under the press, clear of the point pressed, so that a second press
    // there lands on the button again.
    auto toggle = [](const std::function<void(ui::App&, ui::Point, bool)>& f) {
        return [f](const ui::ClickEvent& e, ui::Window&, ui::App& app) {
            if (f)
                f(app, ui::Point { e.position.x, e.position.y + 16 }, e.keyboard);
        };
    };
    // A press on a menu button records whether the menu was drawn open: the press closes it.
    auto press = [&a](bool open) -> std::function<void(ui::App&)> {
        return [pressed = a.pressed, open](ui::App& app) {
            if (pressed)
                pressed(app, open);
        };
    };
    bar.child(tool_button(look, eid("db_tb_new"), "icons/plus.svg", true, d.new_open,
        toggle(a.toggle_new), "New\u2026", std::nullopt, press(d.new_open)));
    bar.child(tool_button(look, eid("db_tb_refresh"), "icons/db_reload.svg", false, false,
        components::click(a.refresh), "Refresh database and tables", d.refresh_chord));
    if (d.search) {
        bar.child(ui::div().flex_none().w(1).h(sz(16)).mx(sz(3)).bg(col(t.stroke.default_)));
        bar.child(tool_button(look, eid("db_tb_fts"), "icons/db_fts.svg", false, d.search_open,
            components::click(a.search), "Full text search", d.search_chord));
    }
    bar.child(
        tool_button(look, eid("db_tb_transfer"), "icons/db_download.svg", true, d.transfer_open,
            toggle(a.toggle_transfer), "Import/Export", std::nullopt, press(d.transfer_open)));
    bar.child(ui::div().flex_1().min_w(0));
    return ui::into_element(std::move(bar));
}

ui::AnyElement render_tree_toolbar(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    TreeToolbarData d;
    d.tab = static_cast<std::int64_t>(id);
    TreeToolbarActions a;
    if (tab) {
        d.present = true;
        d.new_open = tab->new_menu.has_value();
        d.refresh_chord = w.chord_label("db-refresh");
        d.search = tarvo_state::databases::is_sql(tab->engine) || tab->engine == DbEngine::Dynamo;
        d.search_open = tab->fts_dialog.has_value();
        d.search_chord = w.chord_label("db-full-text-search");
        d.transfer_open = tab->transfer_menu.has_value();
        const auto ref = w.weak();
        // A second click closes the menu: the press of a mouse click already closed it, as a
        // press outside it, so the click leaves it closed. Opening New closes Import/Export;
        // opening Import/Export leaves New as it is.
        auto toggle_menu = [ref, id](bool transfer) {
            return [ref, id, transfer](ui::App& app, ui::Point at, bool keyboard) {
                ref(app, [&](DbWindow& again) {
                    DbTab* tb = again.db_tab(id);
                    if (!tb)
                        return;
                    auto& menu = transfer ? tb->transfer_menu : tb->new_menu;
                    const bool was_open = keyboard ? menu.has_value()
                                                   : std::exchange(tb->menu_open_at_press, false);
                    if (!transfer)
                        tb->transfer_menu.reset();
                    if (was_open)
                        menu.reset();
                    else
                        menu = at;
                    again.redraw();
                });
            };
        };
        a.toggle_new = toggle_menu(false);
        a.toggle_transfer = toggle_menu(true);
        a.pressed = [ref, id](ui::App& app, bool open) {
            ref(app, [&](DbWindow& again) {
                if (DbTab* tb = again.db_tab(id))
                    tb->menu_open_at_press = open;
            });
        };
        a.refresh = later(w, [id](DbWindow& again) { db_refresh_tree(again, id); });
        a.search = later(w, [id](DbWindow& again) { fts::db_open_fts(again, id); });
    }
    return tree_toolbar(w.look(), d, a);
}

std::optional<ui::AnyElement> render_db_transfer_menu(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->transfer_menu)
        return std::nullopt;
    using ToolMode = tarvo_state::db_admin::ToolMode;
    MenuData d;
    d.at = *tab->transfer_menu;
    // The tool each line opens; none opens the import dialog.
    std::vector<std::optional<ToolMode>> tools;
    auto line = [&](const char* line_id, std::string label, std::optional<ToolMode> tool,
                    bool rule = false) {
        d.lines.push_back(
            { ui::ElementId(line_id), std::move(label), std::nullopt, rule, std::nullopt });
        tools.push_back(tool);
    };
    const DbEngine e = tab->engine;
    if (transfer_engine(e) && !tab->read_only)
        line("db_transfer_import", "Import data from file\u2026", std::nullopt);
    if (transfer_engine(e))
        line("db_transfer_ddl", "Dump DDL to file\u2026", ToolMode::Ddl);
    if (dump_engine(e)) {
        const bool pg = e == DbEngine::Postgres || e == DbEngine::Redshift;
        line("db_transfer_dump",
            std::string("Export with ") + (pg ? "pg_dump" : "mysqldump") + "\u2026", ToolMode::Dump,
            true);
        if (!tab->read_only)
            line("db_transfer_restore",
                std::string("Restore with ") + (pg ? "psql" : "mysql") + "\u2026",
                ToolMode::Restore);
    }
    MenuActions a;
    a.close = close_on_tab(w, id, [](DbTab& tb) { tb.transfer_menu.reset(); });
    // Each line closes the menu, then opens the import dialog or the tool of its mode.
    a.pick = [ref = w.weak(), id, tools](ui::App& app, std::size_t i) {
        ref(app, [&](DbWindow& again) {
            if (DbTab* tb = again.db_tab(id))
                tb->transfer_menu.reset();
            if (tools[i])
                admin::db_open_tool(again, id, *tools[i]);
            else
                admin::db_open_import(again, id);
        });
    };
    return menu(w.look(), d, a);
}

std::optional<ui::AnyElement> render_db_new_menu(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->new_menu)
        return std::nullopt;
    MenuData d;
    d.at = *tab->new_menu;
    d.header = "New";
    const auto items = db_new_items(w, id, TreeTarget { TreeTarget::RootFolder { "tables" } });
    for (std::size_t i = 0; i < items.size(); ++i)
        d.lines.push_back({ ui::ElementId("db_new_menu_item", static_cast<std::int64_t>(i)),
            items[i].label, std::nullopt, false, std::nullopt });
    MenuActions a;
    a.close = close_on_tab(w, id, [](DbTab& tb) { tb.new_menu.reset(); });
    a.pick = [ref = w.weak(), id, items](ui::App& app, std::size_t i) {
        ref(app, [&](DbWindow& again) {
            if (DbTab* tb = again.db_tab(id))
                tb->new_menu.reset();
            db_new_action(again, id, items[i].action);
            again.redraw();
        });
    };
    return menu(w.look(), d, a);
}

} // namespace tarvo_ui::view::db_session::client

// The tree toolbar (New…, Refresh, full-text search, Import/Export) and the two menus it opens
// above the window: Import/Export and New. They open the dialogs of the tab's other parts.

#include "tarvo-state/databases/databases.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/client/tree_menus.hpp"
#include "tarvo-ui/view/db_session/fts/fts.hpp"
#include "tarvo-ui/view/db_session/menu_parts.hpp"
#include "ui/view.hpp"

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
        std::optional<std::string> chord)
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
                     .tooltip(components::tooltip(look, tip, std::move(chord)))
                     .child(components::icon(
                         look, icon, col(active ? tints.info_text : t.foreground.secondary), 14));
        if (active)
            b.bg(col(tints.info_fill));
        if (chevron)
            b.child(ui::div().ml(sz(-2)).child(components::icon(
                look, "icons/chevron_down.svg", col(t.foreground.placeholder), 9)));
        return b;
    }

} // namespace

ui::AnyElement render_tree_toolbar(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    const auto look = w.look();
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
    if (!tab)
        return ui::into_element(std::move(bar));
    auto eid
        = [id](const char* name) { return ui::ElementId(name, static_cast<std::int64_t>(id)); };
    auto toggle_menu = [&w, id](bool transfer) {
        return [f = w.weak(), id, transfer](const ui::ClickEvent& e, ui::Window&, ui::App& app) {
            f(app, [&](DbWindow& again) {
                DbTab* tb = again.db_tab(id);
                if (!tb)
                    return;
                auto& menu = transfer ? tb->transfer_menu : tb->new_menu;
                auto& other = transfer ? tb->new_menu : tb->transfer_menu;
                other.reset();
                if (menu)
                    menu.reset();
                else
                    menu = ui::Point { e.position.x, e.position.y + 16 };
                again.redraw();
            });
        };
    };
    bar.child(tool_button(look, eid("db_tb_new"), "icons/plus.svg", true, tab->new_menu.has_value(),
        toggle_menu(false), "New\u2026", std::nullopt));
    bar.child(tool_button(
        look, eid("db_tb_refresh"), "icons/db_reload.svg", false, false,
        [f = later(w, [id](DbWindow& again) { db_refresh_tree(again, id); })](
            const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app); },
        "Refresh database and tables", w.chord_label("db-refresh")));
    const bool sql = tarvo_state::databases::is_sql(tab->engine);
    if (sql || tab->engine == DbEngine::Dynamo) {
        bar.child(ui::div().flex_none().w(1).h(sz(16)).mx(sz(3)).bg(col(t.stroke.default_)));
        bar.child(tool_button(
            look, eid("db_tb_fts"), "icons/db_fts.svg", false, tab->fts_dialog.has_value(),
            [f = later(w, [id](DbWindow& again) { fts::db_open_fts(again, id); })](
                const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app); },
            "Full text search", w.chord_label("db-full-text-search")));
    }
    if (transfer_engine(tab->engine) && tab->status.connected())
        bar.child(tool_button(look, eid("db_tb_transfer"), "icons/db_download.svg", true,
            tab->transfer_menu.has_value(), toggle_menu(true), "Import/Export", std::nullopt));
    bar.child(ui::div().flex_1().min_w(0));
    return ui::into_element(std::move(bar));
}

std::optional<ui::AnyElement> render_db_transfer_menu(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->transfer_menu)
        return std::nullopt;
    const auto look = w.look();
    const auto& [t, sz] = look;
    auto surface = tree_menu_surface(
        w, 236, [](DbTab& tb) { tb.transfer_menu.reset(); }, id);
    using ToolMode = tarvo_state::db_admin::ToolMode;
    // Each row closes the menu, then opens the import dialog or the tool of its mode.
    auto row = [&](const char* row_id, std::string label, std::optional<ToolMode> tool) {
        surface.child(
            menu_row(look, row_id, std::move(label), later(w, [id, tool](DbWindow& again) {
                if (DbTab* tb = again.db_tab(id))
                    tb->transfer_menu.reset();
                if (tool)
                    admin::db_open_tool(again, id, *tool);
                else
                    admin::db_open_import(again, id);
            })));
    };
    const DbEngine e = tab->engine;
    if (transfer_engine(e) && !tab->read_only)
        row("db_transfer_import", "Import data from file\u2026", std::nullopt);
    if (transfer_engine(e))
        row("db_transfer_ddl", "Dump DDL to file\u2026", ToolMode::Ddl);
    if (dump_engine(e)) {
        const bool pg = e == DbEngine::Postgres || e == DbEngine::Redshift;
        surface.child(ui::div().h(1).my(sz(4)).bg(col(t.stroke.default_)));
        row("db_transfer_dump",
            std::string("Export with ") + (pg ? "pg_dump" : "mysqldump") + "\u2026",
            ToolMode::Dump);
        if (!tab->read_only)
            row("db_transfer_restore",
                std::string("Restore with ") + (pg ? "psql" : "mysql") + "\u2026",
                ToolMode::Restore);
    }
    return popover(std::move(surface), *tab->transfer_menu);
}

std::optional<ui::AnyElement> render_db_new_menu(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->new_menu)
        return std::nullopt;
    const auto look = w.look();
    auto surface = tree_menu_surface(
        w, 236, [](DbTab& tb) { tb.new_menu.reset(); }, id);
    const auto items = db_new_items(w, id, TreeTarget { TreeTarget::RootFolder { "tables" } });
    for (std::size_t i = 0; i < items.size(); ++i)
        surface.child(
            menu_row(look, ui::ElementId("db_new_menu_item", static_cast<std::int64_t>(i)),
                items[i].label, later(w, [id, action = items[i].action](DbWindow& again) {
                    if (DbTab* tb = again.db_tab(id))
                        tb->new_menu.reset();
                    db_new_action(again, id, action);
                    again.redraw();
                })));
    return popover(std::move(surface), *tab->new_menu);
}

} // namespace tarvo_ui::view::db_session::client

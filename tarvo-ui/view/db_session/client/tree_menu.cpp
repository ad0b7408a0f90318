// The object tree's context menu (built anew from the tab's state at every render), its New
// submenu and the toolbar's New menu items, the copy and pin actions, and the structure
// editor's entry point: the menu opens the dialogs of the tab's other parts.

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_panels.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-state/db_tab/db_tree.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/client/tree_menus.hpp"
#include "tarvo-ui/view/db_session/menu_parts.hpp"
#include "tarvo-ui/view/db_session/modify/modify.hpp"
#include "ui/view.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::db_session::client {

namespace da = tarvo_state::db_admin;
using components::col;
using da::DropTarget;
using da::NewAction;
using da::NewItem;
using tarvo_db_core::core::SchemaObjectKind;

namespace {

    bool editable(DbEngine e)
    {
        return da::structure_engine(e);
    }

    bool droppable_database(DbEngine e)
    {
        return e == DbEngine::Postgres || e == DbEngine::Mysql || e == DbEngine::Mariadb
            || e == DbEngine::Redshift;
    }

    std::string saved_database(DbWindow& w, const DbTab& tab)
    {
        const auto* saved = saved_connection(w.vault_data(), tab.database_id);
        return saved ? std::string(tarvo_base::text::trim(saved->database)) : std::string {};
    }

    std::vector<tarvo_db::ObjectSummary> resolve(
        const DbTab& tab, const std::vector<std::string>& keys)
    {
        std::vector<tarvo_db::ObjectSummary> out;
        for (const auto& k : keys)
            if (const auto* o = tab.object(k))
                out.push_back(*o);
        return out;
    }

    void toggle_pin(DbWindow& w, TabId id, const std::string& name, bool was_pinned)
    {
        DbTab* tab = w.db_tab(id);
        if (!tab)
            return;
        auto& pins = w.session().db_pins;
        const std::string key = tab->database_id.uuid.row_text();
        auto& list = pins[key];
        std::erase(list, name);
        if (!was_pinned)
            list.insert(list.begin(), name);
        else if (list.empty())
            pins.erase(key);
        w.persist_session();
        db_toast(w, id, was_pinned ? "Unpinned " + name : "Pinned " + name + " to the top",
            ToastKind::Success);
    }

    // The lines of the menu being made, each with what it does.
    struct Entries {
        std::vector<MenuLine> lines;
        std::vector<std::function<void(DbWindow&)>> actions;
        bool rule = false;

        void add(ui::ElementId id, std::string label, std::optional<std::string> hint,
            std::function<void(DbWindow&)> action)
        {
            lines.push_back(
                { std::move(id), std::move(label), std::move(hint), rule, std::nullopt });
            actions.push_back(std::move(action));
            rule = false;
        }
        void separator() { rule = true; }
    };

    // A click on a line closes the menu first, then acts.
    std::function<void(ui::App&, std::size_t)> pick_of(
        DbWindow& w, TabId id, std::vector<std::function<void(DbWindow&)>> actions)
    {
        return [ref = w.weak(), id, actions = std::move(actions)](ui::App& app, std::size_t i) {
            ref(app, [&](DbWindow& again) {
                if (DbTab* tb = again.db_tab(id))
                    tb->tree_target.reset();
                actions[i](again);
                again.redraw();
            });
        };
    }

    da::NewPlace place_of(const TreeTarget& target)
    {
        return std::visit(
            [](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, TreeTarget::DatabaseNode>)
                    return da::NewPlace::Database;
                else if constexpr (std::is_same_v<V, TreeTarget::RootFolder>)
                    return v.folder == "tables" ? da::NewPlace::TablesFolder
                        : v.folder == "views"   ? da::NewPlace::ViewsFolder
                                                : da::NewPlace::OtherFolder;
                else if constexpr (std::is_same_v<V, TreeTarget::Tables>)
                    return da::NewPlace::Objects;
                else if constexpr (std::is_same_v<V, TreeTarget::Column>)
                    return da::NewPlace::Column;
                else
                    return da::NewPlace::User;
            },
            target.value);
    }

    void db_copy_text(DbWindow& w, TabId id, std::string text)
    {
        widget_kit::clipboard::write_text(text, widget_kit::clipboard::CopySource::ContextMenu);
        db_toast(w, id, "Copied " + text, ToastKind::Success);
    }

    // The structure editor on a table of the tab, with its first step once the table is read.
    void db_open_modify_with(
        DbWindow& w, TabId id, std::string table, tarvo_state::db_modify::ModifyFollowUp then)
    {
        if (DbTab* tab = w.db_tab(id))
            tab->tree_target.reset();
        modify::open_modify_table(w, id, table, std::move(then));
        w.redraw();
    }

    // The header line: the database, the folder, the table (or how many), the column or user.
    std::string header_text(DbWindow& w, const DbTab& tab, const TreeTarget& target,
        const std::vector<tarvo_db::ObjectSummary>& objects)
    {
        std::string header;
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, TreeTarget::DatabaseNode>) {
                    if (const auto* saved = saved_connection(w.vault_data(), tab.database_id))
                        header = tarvo_state::db_tab::database_label(*saved);
                } else if constexpr (std::is_same_v<V, TreeTarget::RootFolder>) {
                    header = v.folder == "tables"
                        ? tarvo_base::text::lower(tarvo_state::db_tree::root_caption(tab.engine))
                        : v.folder;
                } else if constexpr (std::is_same_v<V, TreeTarget::Tables>) {
                    if (v.names.size() == 1) {
                        header = v.names.front();
                    } else {
                        std::vector<DropTarget> ts;
                        for (const auto& o : objects)
                            ts.push_back(drop_target(o));
                        header = da::count_targets(ts);
                    }
                } else if constexpr (std::is_same_v<V, TreeTarget::Column>) {
                    header = v.table + "." + v.column;
                } else {
                    header = v.name;
                }
            },
            target.value);
        return header;
    }

    // The New row: a click opens or closes the submenu, the pointer moving over it opens it.
    ui::Div new_row(const components::Look& look, const TreeMenuActions& a, bool submenu_open)
    {
        const auto& [t, sz] = look;
        auto row = menu_row(look, ui::ElementId("db_tree_menu_new"), "New",
            [flip = a.flip_new](ui::App& app) {
                if (flip)
                    flip(app);
            })
                       .on_mouse_move([open = a.open_new](
                                          const ui::MouseMoveEvent&, ui::Window&, ui::App& app) {
                           if (open)
                               open(app);
                       })
                       .child(ui::div()
                                  .flex_none()
                                  .text_size(sz(11))
                                  .text_color(col(t.foreground.placeholder))
                                  .child("\u25B8"));
        if (submenu_open)
            row.bg(col(t.interaction.hover_background));
        return row;
    }

    const std::optional<std::string> COPY_HINT = "Ctrl+C";

    // The entries of the database node and of a root folder: Refresh, and Drop of the database.
    void database_entries(DbWindow& w, TabId id, const DbTab& tab, bool database, Entries& menu)
    {
        menu.add(ui::ElementId("db_tree_menu_refresh"), "Refresh", std::nullopt,
            [id](DbWindow& again) { db_refresh_tree(again, id); });
        const std::string name = saved_database(w, tab);
        if (database && droppable_database(tab.engine) && !tab.read_only && !name.empty()) {
            menu.separator();
            menu.add(ui::ElementId("db_tree_menu_drop"), "Drop\u2026", "\u2326",
                [id, name](DbWindow& again) {
                    db_ask_drop(again, id, { DropTarget { DropTarget::Database { name } } });
                });
        }
    }

    // The entries of one or more tables and views: pin, open, the SELECT console, the
    // structure editor, copy and drop.
    void table_entries(DbWindow& w, TabId id, const DbTab& tab,
        const std::vector<std::string>& names, const std::vector<tarvo_db::ObjectSummary>& objects,
        Entries& menu)
    {
        const DbEngine engine = tab.engine;
        const bool one = objects.size() == 1;
        if (one) {
            const std::string name = tab.key_of(objects.front());
            const auto pins = db_pins(w, tab);
            const bool pinned = std::ranges::find(pins, name) != pins.end();
            menu.add(ui::ElementId("db_tree_menu_pin"), pinned ? "Unpin from top" : "Pin to top",
                std::nullopt,
                [id, name, pinned](DbWindow& again) { toggle_pin(again, id, name, pinned); });
            menu.separator();
        }
        std::string open_label = fmt::format("Open {}", objects.size());
        if (one)
            open_label
                = objects.front().kind == SchemaObjectKind::View ? "Open view" : "Open table";
        menu.add(ui::ElementId("db_tree_menu_open"), open_label, "\u21B5",
            [id, objects](DbWindow& again) {
                for (const auto& o : objects)
                    db_open_object(again, id, o);
            });
        if (one) {
            const std::string name = objects.front().name;
            const std::string key = tab.key_of(objects.front());
            menu.add(ui::ElementId("db_tree_menu_console"), "New console with SELECT", std::nullopt,
                [id, name, engine](DbWindow& again) {
                    // A log group's SELECT names its group itself: OpenSearch SQL.
                    std::optional<tarvo_db::LogSource> source;
                    if (engine == DbEngine::Cloudwatch)
                        source = tarvo_db::LogSource { { name }, "sql" };
                    db_new_console(again, id, da::select_console(engine, name), std::move(source));
                });
            if (objects.front().kind != SchemaObjectKind::View && editable(engine)) {
                menu.separator();
                menu.add(ui::ElementId("db_tree_menu_modify"), "Modify table\u2026", std::nullopt,
                    [id, key](DbWindow& again) { db_open_modify_with(again, id, key, {}); });
            }
        }
        menu.separator();
        std::string joined;
        for (const auto& k : names)
            joined += (joined.empty() ? "" : ", ") + k;
        // Named after what resolved, like the entries above; every key is copied.
        menu.add(ui::ElementId("db_tree_menu_copy"), one ? "Copy name" : "Copy names", COPY_HINT,
            [id, joined](DbWindow& again) { db_copy_text(again, id, joined); });
        if (editable(engine) && !tab.read_only && !objects.empty()) {
            std::vector<DropTarget> targets;
            for (const auto& o : objects)
                targets.push_back(drop_target(o));
            menu.separator();
            menu.add(ui::ElementId("db_tree_menu_drop"), "Drop\u2026", "\u2326",
                [id, targets](DbWindow& again) { db_ask_drop(again, id, targets); });
        }
    }

    // The entries of a column: the structure editor on it and its two copies.
    void column_entries(TabId id, const DbTab& tab, const TreeTarget::Column& c, Entries& menu)
    {
        if (editable(tab.engine))
            menu.add(ui::ElementId("db_tree_menu_modify_column"), "Modify column\u2026",
                std::nullopt, [id, table = c.table, column = c.column](DbWindow& again) {
                    db_open_modify_with(again, id, table,
                        { tarvo_state::db_modify::ModifyFollowUp::SelectColumn { column } });
                });
        menu.separator();
        const auto copies = tarvo_state::db_panels::column_copy_items(c.table, c.column);
        for (std::size_t i = 0; i < copies.size(); ++i)
            menu.add(ui::ElementId("db_tree_menu_copy_item", static_cast<std::int64_t>(i)),
                tarvo_base::text::printable(copies[i].first), i == 0 ? COPY_HINT : std::nullopt,
                [id, text = copies[i].second](DbWindow& again) { db_copy_text(again, id, text); });
    }

} // namespace

std::vector<NewItem> db_new_items(DbWindow& w, TabId id, const TreeTarget& target)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return {};
    std::string first_table;
    for (const auto& o : tab->objects)
        if (o.kind != SchemaObjectKind::View) {
            first_table = o.name;
            break;
        }
    std::string column_table;
    if (const auto* c = std::get_if<TreeTarget::Column>(&target.value))
        column_table = c->table;
    return da::new_items(place_of(target), tab->engine, tab->read_only, first_table,
        saved_database(w, *tab), column_table);
}

void db_new_action(DbWindow& w, TabId id, NewAction action)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, NewAction::QueryConsole>) {
                db_new_console(w, id, std::nullopt);
            } else if constexpr (std::is_same_v<A, NewAction::Template>) {
                db_new_console(w, id, std::move(a.text));
            } else if constexpr (std::is_same_v<A, NewAction::ModifyTable>) {
                db_open_modify_with(w, id, std::move(a.table), std::move(a.follow_up));
            } else {
                if (!da::structure_engine(tab->engine)) {
                    db_toast(w, id, "Create table needs MySQL, PostgreSQL or SQLite",
                        ToastKind::Warning);
                    return;
                }
                modify::open_create_table(w, id);
            }
        },
        action.value);
    w.redraw();
}

ui::AnyElement tree_menu(
    const components::Look& look, const TreeMenuData& d, const TreeMenuActions& a)
{
    auto surface = components::menu_surface(look).w(look.sz(236));
    surface.child(menu_header(look, d.header));
    if (d.new_items)
        surface.child(new_row(look, a, d.submenu_open));
    menu_lines(look, d.lines, 2, a.pick, surface);
    // The menu and, when open, the New submenu beside it, in one container: a press inside
    // either stops there, one outside closes the menu.
    auto container = ui::div()
                         .flex()
                         .flex_row()
                         .items_start()
                         .on_mouse_down(ui::MouseButton::Left,
                             [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                                 app.stop_propagation();
                             })
                         .on_mouse_down_out([close = a.close](const ui::MouseDownEvent&,
                                                ui::Window&, ui::App& app) {
                             if (close)
                                 close(app);
                         })
                         .menu([close = a.close](ui::Window&, ui::App& app) {
                             if (close)
                                 close(app);
                         })
                         .child(std::move(surface));
    if (d.submenu_open && !d.new_lines.empty()) {
        auto sub = components::menu_surface(look).w(look.sz(236)).mt(look.sz(30)).ml(look.sz(-4));
        menu_lines(look, d.new_lines, 2, a.pick_new, sub);
        container.child(std::move(sub));
    }
    return popover(std::move(container), d.at);
}

std::optional<ui::AnyElement> render_db_tree_menu(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->tree_target)
        return std::nullopt;
    const auto& menu = *tab->tree_target;
    const TreeTarget& target = menu.target;
    const auto* tables = std::get_if<TreeTarget::Tables>(&target.value);
    const auto objects
        = tables ? resolve(*tab, tables->names) : std::vector<tarvo_db::ObjectSummary> {};

    TreeMenuData d;
    d.at = ui::Point { menu.x, menu.y };
    d.header = tarvo_base::text::printable(header_text(w, *tab, target, objects));
    const auto items = db_new_items(w, id, target);
    d.new_items = !items.empty();
    d.submenu_open = menu.submenu;
    Entries entries;
    const bool database = std::holds_alternative<TreeTarget::DatabaseNode>(target.value);
    if (database || std::holds_alternative<TreeTarget::RootFolder>(target.value))
        database_entries(w, id, *tab, database, entries);
    else if (tables)
        table_entries(w, id, *tab, tables->names, objects, entries);
    else if (const auto* c = std::get_if<TreeTarget::Column>(&target.value))
        column_entries(id, *tab, *c, entries);
    else if (const auto* u = std::get_if<TreeTarget::User>(&target.value))
        entries.add(ui::ElementId("db_tree_menu_copy"), "Copy name", COPY_HINT,
            [id, name = u->name](DbWindow& again) { db_copy_text(again, id, name); });
    d.lines = std::move(entries.lines);
    Entries news;
    for (std::size_t i = 0; i < items.size(); ++i)
        news.add(ui::ElementId("db_tree_menu_new_item", static_cast<std::int64_t>(i)),
            items[i].label, std::nullopt,
            [id, action = items[i].action](DbWindow& again) { db_new_action(again, id, action); });
    d.new_lines = std::move(news.lines);

    TreeMenuActions a;
    a.pick = pick_of(w, id, std::move(entries.actions));
    a.pick_new = pick_of(w, id, std::move(news.actions));
    a.flip_new = later(w, [id](DbWindow& again) {
        if (DbTab* tb = again.db_tab(id); tb && tb->tree_target)
            tb->tree_target->submenu = !tb->tree_target->submenu;
        again.redraw();
    });
    a.open_new = later(w, [id](DbWindow& again) {
        if (DbTab* tb = again.db_tab(id); tb && tb->tree_target && !tb->tree_target->submenu) {
            tb->tree_target->submenu = true;
            again.redraw();
        }
    });
    a.close = close_on_tab(w, id, [](DbTab& tb) { tb.tree_target.reset(); });
    return tree_menu(w.look(), d, a);
}

} // namespace tarvo_ui::view::db_session::client

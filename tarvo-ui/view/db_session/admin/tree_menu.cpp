// The object tree's context menu (built anew from the tab's state at every render), its New
// submenu and the toolbar's New menu items, the copy and pin actions, and the structure
// editor's entry point.

#include "tarvo-state/db_tab.hpp"
#include "tarvo-state/db_tree.hpp"
#include "tarvo-state/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/modify/modify.hpp"
#include "tarvo-ui/view/db_session/tree/tree.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::db_session::admin {

namespace da = tarvo_state::db_admin;
using components::col;
using tarvo_db_core::core::SchemaObjectKind;

namespace {

    // Gates both Modify rows and the Drop row for tables and views. `db_new_action` asks
    // `structure_engine` the same question before it opens the create form.
    bool editable(DbEngine e)
    {
        return da::structure_engine(e);
    }

    // A separate list from `editable`: it decides only whether the database node can offer Drop.
    // An engine not named here gets no such row, even on a writable connection.
    bool droppable_database(DbEngine e)
    {
        return e == DbEngine::Postgres || e == DbEngine::Mysql || e == DbEngine::Mariadb
            || e == DbEngine::Redshift;
    }

    // The trimmed database name of the tab's saved connection. A connection that is not found and
    // a blank database field both come back as an empty string, and either one keeps Drop off the
    // database node.
    std::string saved_database(DbWindow& w, const DbTab& tab)
    {
        const auto* saved = saved_connection(w.vault_data(), tab.database_id);
        return saved ? std::string(tarvo_state::text::trim(saved->database)) : std::string {};
    }

    // Copies the summaries in the order of the keys and skips a key the tab does not know, so the
    // result can be shorter than the input: three keys with one gone give two objects.
    std::vector<tarvo_db::ObjectSummary> resolve(
        const DbTab& tab, const std::vector<std::string>& keys)
    {
        std::vector<tarvo_db::ObjectSummary> out;
        for (const auto& k : keys)
            if (const auto* o = tab.object(k))
                out.push_back(*o);
        return out;
    }

    // `was_pinned` is the state the menu showed when it was drawn, so the click does what its
    // label said. The name is erased before any insert, so pinning a name twice moves it to the
    // front instead of doubling it: pinning b in [a, b] gives [b, a].
    void toggle_pin(DbWindow& w, TabId id, const std::string& name, bool was_pinned)
    {
        DbTab* tab = w.db_tab(id);
        if (!tab)
            return;
        auto& pins = w.session().db_pins;
        // Keyed by the connection's uuid rather than by the tab, so tabs on one connection share
        // their pins.
        const std::string key = tab->database_id.uuid.row_text();
        // The lookup creates an empty list for a new key. Pinning fills it, and unpinning the last
        // name erases the key again, so no empty list is left to persist. `list` must not be used
        // after that erase.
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

    // A row of the context menu: a click closes the menu first, then acts.
    ui::Div entry(DbWindow& w, TabId id, ui::ElementId eid, std::string label,
        std::optional<std::string> hint, std::function<void(DbWindow&)> action)
    {
        const auto look = w.look();
        const auto& [t, sz] = look;
        auto row = tree::menu_row(look, std::move(eid), std::move(label),
            later(w, [id, action = std::move(action)](DbWindow& again) {
                // The click comes after the render, so the tab is looked up again by its id.
                // Clearing the target also destroys the names it held, which is why each action
                // captures its own copies. The action runs even if the tab is gone, so it has to
                // look the tab up itself.
                if (DbTab* tb = again.db_tab(id))
                    tb->tree_target.reset();
                action(again);
                again.redraw();
            }));
        // The hint is only text at the end of the row; no key is bound here.
        if (hint)
            row.child(ui::div()
                          .flex_none()
                          .text_size(sz(11))
                          .text_color(col(t.foreground.placeholder))
                          .child(std::move(*hint)));
        return row;
    }

    ui::Div separator(const components::Look& look)
    {
        return ui::div().h(1).my(look.sz(2)).bg(col(look.theme.stroke.default_));
    }

    // Tells `da::new_items` where in the tree the menu was opened. Folders are told apart by their
    // string, and one that is neither "tables" nor "views" becomes OtherFolder. The final else
    // takes whatever alternative is left, so a new kind of target would compile without a branch
    // and be treated as a user.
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

} // namespace

// The toast repeats the whole text, so copying several names shows the joined list. `id` only says
// where the toast goes; the clipboard is written without looking the tab up.
void db_copy_text(DbWindow& w, TabId id, std::string text)
{
    widget_kit::clipboard::write_text(text, widget_kit::clipboard::CopySource::ContextMenu);
    db_toast(w, id, "Copied " + text, ToastKind::Success);
}

// The structure editor on a table of the tab, with a column selected; the editor's own toolbar
// adds columns, indexes and keys, so a New step opens it on the table alone.
void db_open_modify_with(DbWindow& w, TabId id, std::string table,
    std::optional<std::string> column, std::optional<tarvo_state::db_admin::NewStep> step)
{
    (void)step;
    // A click through `entry` has cleared the target already. It is cleared here too for callers
    // that come another way; clearing it twice does no harm.
    if (DbTab* tab = w.db_tab(id))
        tab->tree_target.reset();
    modify::open_modify_table(w, id, table, std::move(column));
    w.redraw();
}

// Collects from the tab what `da::new_items` needs to choose the items. A closed tab gives an
// empty list, which the menu takes as a reason to show no New row.
std::vector<NewItem> db_new_items(DbWindow& w, TabId id, const TreeTarget& target)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return {};
    // The first object in the tab's order that is not a view: with view v, then tables a and b, it
    // is a. It stays empty when the tab has no such object.
    std::string first_table;
    for (const auto& o : tab->objects)
        if (o.kind != SchemaObjectKind::View) {
            first_table = o.name;
            break;
        }
    // Filled only when the menu stands on a column; every other target passes an empty name.
    std::string column_table;
    if (const auto* c = std::get_if<TreeTarget::Column>(&target.value))
        column_table = c->table;
    return da::new_items(place_of(target), tab->engine, tab->read_only, first_table,
        saved_database(w, *tab), column_table);
}

// Carries out one New item. The action is taken by value and visited by mutable reference, so its
// strings can be moved out into the console or the editor.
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
                db_open_modify_with(w, id, std::move(a.table), std::nullopt, a.step);
            } else {
                // What remains is creating a table. The engine is checked here as well, so the
                // form does not depend on the caller having filtered its items. The return leaves
                // only the visitor, so the redraw at the end still runs after a refusal.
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

// Builds the open menu from the tab's current state, or returns nothing when no target is set. The
// New row comes first, then the rows for the kind of target, and last the submenu beside them.
std::optional<ui::AnyElement> render_db_tree_menu(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->tree_target)
        return std::nullopt;
    const auto look = w.look();
    const auto& [t, sz] = look;
    // `menu` and `target` refer into the tab's optional, so nothing in this function may reset it.
    // The callbacks run after the render and must capture the id and copies of the names, never
    // these references.
    const auto& menu = *tab->tree_target;
    const TreeTarget& target = menu.target;
    const DbEngine engine = tab->engine;
    auto eid = [](const char* name) { return ui::ElementId(name); };
    auto surface = components::menu_surface(look).w(sz(236));

    // The header.
    std::string header;
    // Resolved once for the header, the pin, Open and Drop. `tables` stays null for other targets
    // and picks the branch further down.
    std::vector<tarvo_db::ObjectSummary> objects;
    const auto* tables = std::get_if<TreeTarget::Tables>(&target.value);
    if (tables)
        objects = resolve(*tab, tables->names);
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, TreeTarget::DatabaseNode>) {
                // If the saved connection is not found, the header stays empty.
                if (const auto* saved = saved_connection(w.vault_data(), tab->database_id))
                    header = tarvo_state::db_tab::database_label(*saved);
            } else if constexpr (std::is_same_v<V, TreeTarget::RootFolder>) {
                header = v.folder == "tables"
                    ? tarvo_state::text::lower(tarvo_state::db_tree::root_caption(engine))
                    : v.folder;
            } else if constexpr (std::is_same_v<V, TreeTarget::Tables>) {
                // A single name comes straight from the target, so it shows even if the object no
                // longer resolves. Several are summed up from the resolved objects, so a name that
                // is gone is not passed on to be counted.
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
    // Only the displayed header goes through `printable`; the actions below keep the names as they
    // are.
    surface.child(tree::menu_header(look, tarvo_state::text::printable(header)));

    // The New row.
    const auto items = db_new_items(w, id, target);
    if (!items.empty()) {
        // This row bypasses `entry` because a click on it must leave the menu open and only toggle
        // the submenu.
        auto flip = later(w, [id](DbWindow& again) {
            if (DbTab* tb = again.db_tab(id); tb && tb->tree_target)
                tb->tree_target->submenu = !tb->tree_target->submenu;
            again.redraw();
        });
        // Moving over the row only ever opens the submenu. The test of `submenu` keeps further
        // mouse moves from asking for a redraw each time.
        auto open = later(w, [id](DbWindow& again) {
            if (DbTab* tb = again.db_tab(id); tb && tb->tree_target && !tb->tree_target->submenu) {
                tb->tree_target->submenu = true;
                again.redraw();
            }
        });
        auto row = tree::menu_row(look, eid("db_tree_menu_new"), "New", flip)
                       .on_mouse_move([open](const ui::MouseMoveEvent&, ui::Window&, ui::App& app) {
                           open(app);
                       })
                       .child(ui::div()
                                  .flex_none()
                                  .text_size(sz(11))
                                  .text_color(col(t.foreground.placeholder))
                                  .child("\u25B8"));
        // Keeps the row highlighted while its submenu is open, even when the pointer has moved on
        // to the submenu.
        if (menu.submenu)
            row.bg(col(t.interaction.hover_background));
        surface.child(std::move(row));
    }

    const bool read_only = tab->read_only;
    auto copy_hint = std::optional<std::string>("Ctrl+C");
    if (std::holds_alternative<TreeTarget::DatabaseNode>(target.value)
        || std::holds_alternative<TreeTarget::RootFolder>(target.value)) {
        surface.child(entry(w, id, eid("db_tree_menu_refresh"), "Refresh", std::nullopt,
            [id](DbWindow& again) { tree::db_refresh_tree(again, id); }));
        const std::string database = saved_database(w, *tab);
        // All four conditions must hold, since the drop names the database by its saved name. A
        // writable PostgreSQL connection saved without a database name offers Refresh alone.
        if (std::holds_alternative<TreeTarget::DatabaseNode>(target.value)
            && droppable_database(engine) && !read_only && !database.empty()) {
            surface.child(separator(look));
            surface.child(entry(w, id, eid("db_tree_menu_drop"), "Drop\u2026", "\u2326",
                [id, database](DbWindow& again) {
                    db_ask_drop(again, id, { DropTarget { DropTarget::Database { database } } });
                }));
        }
    } else if (tables) {
        // Counts resolved objects, not selected names. With two names selected and one of them
        // gone, the rows for a single object appear, while Copy still takes both names.
        const bool one = objects.size() == 1;
        if (one) {
            const std::string name = objects.front().name;
            const auto pins = tree::db_pins(w, *tab);
            const bool pinned = std::ranges::find(pins, name) != pins.end();
            surface.child(entry(w, id, eid("db_tree_menu_pin"),
                pinned ? "Unpin from top" : "Pin to top", std::nullopt,
                [id, name, pinned](DbWindow& again) { toggle_pin(again, id, name, pinned); }));
            surface.child(separator(look));
        }
        // Three objects read "Open 3"; a single one is named by its kind instead.
        std::string open_label = fmt::format("Open {}", objects.size());
        if (one)
            open_label
                = objects.front().kind == SchemaObjectKind::View ? "Open view" : "Open table";
        surface.child(entry(
            w, id, eid("db_tree_menu_open"), open_label, "\u21B5", [id, objects](DbWindow& again) {
                // An object that already has an inner tab is brought forward by `db_open_object`,
                // not opened a second time.
                for (const auto& o : objects)
                    db_open_object(again, id, o);
            }));
        if (one) {
            const std::string name = objects.front().name;
            surface.child(entry(w, id, eid("db_tree_menu_console"), "New console with SELECT",
                std::nullopt, [id, name, engine](DbWindow& again) {
                    db_new_console(again, id, da::select_console(engine, name));
                }));
            // Views never get the Modify row, though the Drop row further down does accept them.
            if (objects.front().kind != SchemaObjectKind::View && editable(engine)) {
                surface.child(separator(look));
                surface.child(entry(w, id, eid("db_tree_menu_modify"), "Modify table\u2026",
                    std::nullopt, [id, name](DbWindow& again) {
                        db_open_modify_with(again, id, name, std::nullopt);
                    }));
            }
        }
        surface.child(separator(look));
        // Joined from the selected names, so one that no longer resolves is still copied: a and b
        // give "a, b".
        std::string joined;
        for (const auto& k : tables->names)
            joined += (joined.empty() ? "" : ", ") + k;
        surface.child(entry(w, id, eid("db_tree_menu_copy"),
            tables->names.size() == 1 ? "Copy name" : "Copy names", copy_hint,
            [id, joined](DbWindow& again) { db_copy_text(again, id, joined); }));
        // Drop works on resolved objects, because `drop_target` takes a summary. If no name
        // resolves there is nothing to drop, and the row is left out.
        if (editable(engine) && !read_only && !objects.empty()) {
            std::vector<DropTarget> targets;
            for (const auto& o : objects)
                targets.push_back(drop_target(o));
            surface.child(separator(look));
            surface.child(entry(w, id, eid("db_tree_menu_drop"), "Drop\u2026", "\u2326",
                [id, targets](DbWindow& again) { db_ask_drop(again, id, targets); }));
        }
    } else if (const auto* c = std::get_if<TreeTarget::Column>(&target.value)) {
        // The condition covers the Modify row alone; the separator and the copy rows follow for
        // every engine.
        if (editable(engine))
            surface.child(entry(w, id, eid("db_tree_menu_modify_column"), "Modify column\u2026",
                std::nullopt, [id, table = c->table, column = c->column](DbWindow& again) {
                    db_open_modify_with(again, id, table, column);
                }));
        surface.child(separator(look));
        // Each pair is a label and the text it copies. For column email of users these are "email"
        // and "users.email"; the first carries the shortcut hint.
        const std::vector<std::pair<std::string, std::string>> copies { { "Copy name", c->column },
            { "Copy " + c->table + "." + c->column, c->table + "." + c->column } };
        // The index keeps the element ids of the rows distinct. The label is made printable, while
        // the copied text stays exact.
        for (std::size_t i = 0; i < copies.size(); ++i)
            surface.child(entry(w, id,
                ui::ElementId("db_tree_menu_copy_item", static_cast<std::int64_t>(i)),
                tarvo_state::text::printable(copies[i].first), i == 0 ? copy_hint : std::nullopt,
                [id, text = copies[i].second](DbWindow& again) { db_copy_text(again, id, text); }));
    } else if (const auto* u = std::get_if<TreeTarget::User>(&target.value)) {
        surface.child(entry(w, id, eid("db_tree_menu_copy"), "Copy name", copy_hint,
            [id, name = u->name](DbWindow& again) { db_copy_text(again, id, name); }));
    }

    // One container for both panels: a press inside either stops there, one outside closes.
    auto container = ui::div()
                         .flex()
                         .flex_row()
                         .items_start()
                         .on_mouse_down(ui::MouseButton::Left,
                             [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                                 app.stop_propagation();
                             })
                         .on_mouse_down_out([f = later(w,
                                                 [id](DbWindow& again) {
                                                     if (DbTab* tb = again.db_tab(id)) {
                                                         // The submenu flag lives inside the target, so this
                                                         // one reset closes both panels.
                                                         tb->tree_target.reset();
                                                         again.redraw();
                                                     }
                                                 })](const ui::MouseDownEvent&, ui::Window&,
                                                ui::App& app) { f(app); })
                         .child(std::move(surface));
    // The submenu has to be a child of the same container: outside it, a press on one of its items
    // would count as a press outside and close the menu. It draws on the same `items` as the New
    // row, so it cannot appear without that row.
    if (menu.submenu && !items.empty()) {
        auto sub = components::menu_surface(look).w(sz(236)).mt(sz(30)).ml(sz(-4));
        for (std::size_t i = 0; i < items.size(); ++i)
            sub.child(
                entry(w, id, ui::ElementId("db_tree_menu_new_item", static_cast<std::int64_t>(i)),
                    items[i].label, std::nullopt, [id, action = items[i].action](DbWindow& again) {
                        // The action is a copy, since `items` ends with this render. Going through
                        // `entry` closes the whole menu before the item acts.
                        db_new_action(again, id, action);
                    }));
        container.child(std::move(sub));
    }
    return tree::popover(std::move(container), ui::Point { menu.x, menu.y });
}

} // namespace tarvo_ui::view::db_session::admin

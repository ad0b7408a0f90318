// The object tree sidebar: the toolbar, the filter, the rows (only those in view are built) and
// the "New query console" footer; each row's look and its mouse actions. The builders draw from
// `SidebarData` and act through `SidebarActions`; `render_db_sidebar` fills both from the tab.

#include "tarvo-ui/view/db_session/tree/sidebar.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/row_parts.hpp"
#include "tarvo-ui/view/db_session/tree/tree.hpp"
#include "ui/uniform_list.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::db_session::tree {

namespace {

    using components::col;
    using components::Look;
    namespace dt = tarvo_state::db_tree;

    // Every row is 28 high with 1 between rows: the list windows rows of one height, so the
    // divider after the pinned tables is drawn on the first unpinned row's top edge and a note
    // is as high as any row.
    constexpr float ROW = 28;
    // ROW plus the 1 between rows, 28 + 1 = 29. sidebar() gives each list item this height, so the
    // two constants must change together. At normal zoom the row at index 10 starts 290 below the
    // first.
    constexpr float ROW_STEP = 29;
    // A name longer than this is cut before it reaches the text shaper.
    constexpr std::size_t NAME_CHARS = 300;

    // Adapts a function of app and event to the toolkit's click signature, dropping the window
    // argument that the rows here do not use.
    template <class F> components::ClickHandler click(F f)
    {
        return
            [f = std::move(f)](const ui::ClickEvent& e, ui::Window&, ui::App& app) { f(app, e); };
    }

    // An action that was not set is skipped. That lets the sidebar be drawn with an empty
    // SidebarActions without a test at each use.
    template <class F, class... Args> void call(const F& f, ui::App& app, Args&&... args)
    {
        if (f)
            f(app, std::forward<Args>(args)...);
    }

    // The cut comes before the clean-up to printable text, so even a huge name costs no more than
    // its first 300 characters.
    std::string shown(std::string_view text)
    {
        return tarvo_base::text::printable(tarvo_base::text::first_chars(text, NAME_CHARS));
    }

    // What every row reads, made once per frame and shared by the rows built while scrolling.
    struct Frame {
        // The members are copies, not references: the list calls back for rows after sidebar() has
        // returned, when its arguments may be gone.
        widget_kit::theme::AppTheme theme;
        components::Zoom sz;
        theme::ChromeTints tints;
        SidebarData d;
        SidebarActions a;
    };

    // ---- the pieces of a row ----

    ui::Div tree_row(const Frame& f, std::size_t position, float indent)
    {
        // The id is the row's position in the full list, not among the rows in view, so it stays
        // the same while scrolling. Parts inside a row reuse the position under a different id
        // name.
        const auto sz = f.sz;
        return ui::div()
            .id(ui::ElementId("db_tree_row", static_cast<std::int64_t>(position)))
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(7))
            .h(sz(ROW))
            .pl(sz(indent))
            .pr(sz(8))
            .rounded(sz(6))
            .cursor_pointer();
    }

    ui::Div row_colours(ui::Div row, const Frame& f, bool cursor)
    {
        // The cursor branch returns on its own, so a row gets exactly one hover style: either the
        // selection's or the plain row's.
        if (cursor)
            return std::move(row)
                .bg(col(f.tints.selection_fill))
                .text_color(col(f.tints.selection_text))
                .hover([h = col(f.tints.selection_hover)](ui::Style& s) { s.bg(h); });
        return std::move(row)
            .text_color(col(f.theme.foreground.primary))
            .hover([h = col(f.tints.row_hover_fill)](ui::Style& s) { s.bg(h); });
    }

    // The quiet colour for counts, types and arrows. On a cursor row it comes from the selection
    // tints, because the placeholder colour is meant for the normal background.
    ui::Hsla muted(const Frame& f, bool cursor)
    {
        return col(cursor ? f.tints.selection_meta_text : f.theme.foreground.placeholder);
    }

    // The same switch for icons, one step stronger than muted().
    ui::Hsla glyph(const Frame& f, bool cursor)
    {
        return col(cursor ? f.tints.selection_text : f.theme.foreground.secondary);
    }

    // The zero minimum width lets the name shrink below its text in the flex row; without it a
    // long name would push the count out instead of ending in an ellipsis. The size set here is
    // not zoomed, so the callers set their own with sz(12.5F) on top.
    ui::Div row_name(std::string_view text)
    {
        return ui::div()
            .min_w(0)
            .overflow_hidden()
            .whitespace_nowrap()
            .text_ellipsis()
            .text_size(12.5F)
            .child(shown(text));
    }

    // Takes the room left after the name and is itself cut with an ellipsis, so a long type or
    // column list does not widen the row.
    ui::Div tree_meta(const Frame& f, bool cursor, std::string_view text)
    {
        return ui::div()
            .flex_1()
            .min_w(0)
            .overflow_hidden()
            .whitespace_nowrap()
            .text_ellipsis()
            .text_size(f.sz(11))
            .text_color(muted(f, cursor))
            .child(shown(text));
    }

    // Does not shrink, so in a narrow sidebar the name gives way and the number stays whole.
    ui::Div row_count(const Frame& f, bool cursor, std::string text)
    {
        return ui::div()
            .flex_none()
            .text_size(f.sz(10.5F))
            .text_color(muted(f, cursor))
            .child(std::move(text));
    }

    // Takes the free space and so pushes what follows to the right edge. Several rows also put
    // their text into it, which makes that text the part that shrinks.
    ui::Div filler()
    {
        return ui::div().flex_1().min_w(0);
    }

    ui::Div fixed_icon(const Frame& f, std::string_view path, ui::Hsla colour, float size)
    {
        return ui::div().flex_none().child(
            components::icon(Look { f.theme, f.sz }, path, colour, size));
    }

    // The fold toggle: a press stops here, so the row does not act as well.
    ui::Div fold(const Frame& f, const char* id, std::size_t position, bool open, bool cursor,
        std::function<void(ui::App&)> toggle)
    {
        return ui::div()
            .id(ui::ElementId(id, static_cast<std::int64_t>(position)))
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .w(f.sz(12))
            .h(f.sz(16))
            .ml(f.sz(-4))
            .on_mouse_down(ui::MouseButton::Left,
                [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                    // Stopping the press also keeps it from the handler around the list, so
                    // folding does not move the keyboard to the tree.
                    app.stop_propagation();
                })
            .on_click(
                [toggle = std::move(toggle)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    // Needed for folder rows, whose own click calls the same toggle: if the click
                    // went on to the row, the folder would be toggled twice and end up as it was.
                    app.stop_propagation();
                    toggle(app);
                })
            .child(components::icon(Look { f.theme, f.sz },
                open ? "icons/chevron_down.svg" : "icons/chevron_right.svg", muted(f, cursor), 9));
    }

    // A right press opens the tree's context menu for the target.
    ui::Div menu_press(ui::Div row, const Frame& f, TreeTarget target)
    {
        // The menu action and target are captured by value, so the handler does not depend on the
        // frame that built the row. The event's position places the menu.
        return std::move(row).on_mouse_down(ui::MouseButton::Right,
            [menu = f.a.tree_menu, target = std::move(target)](
                const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                app.stop_propagation();
                call(menu, app, target, e.position);
            });
    }

    ui::Div copy_press(
        ui::Div row, const Frame& f, std::string name, const std::vector<std::string>& columns)
    {
        // Each pair is a label and the text it copies. With columns id and name, the second entry
        // copies "id, name"; without columns that entry is left out. The name is copied into the
        // list before the handler takes it by move.
        std::vector<std::pair<std::string, std::string>> items { { "Copy name", name } };
        if (!columns.empty())
            items.emplace_back("Copy columns", fmt::format("{}", fmt::join(columns, ", ")));
        return std::move(row).on_mouse_down(ui::MouseButton::Right,
            [menu = f.a.copy_menu, name = std::move(name), items = std::move(items)](
                const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                app.stop_propagation();
                call(menu, app, name, items, e.position);
            });
    }

    // ---- one row of each kind ----

    using PutCursor = std::function<void(ui::App&)>;

    // The connection: its engine, name and the lock of a read-only one.
    ui::AnyElement connection_row(const Frame& f, bool cursor)
    {
        // Has no click handler and no id: unlike the rows below it, this one does not take the
        // cursor from the mouse.
        const auto sz = f.sz;
        const auto& t = f.theme;
        const Look look { f.theme, f.sz };
        auto row = ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(8))
                       .h(sz(ROW))
                       .px(sz(8))
                       .rounded(sz(6))
                       .text_size(sz(12.5F))
                       .text_color(col(cursor ? f.tints.selection_text : t.foreground.emphasis))
                       .child(fixed_icon(f, "icons/chevron_down.svg", muted(f, cursor), 10))
                       .child(components::engine_tile(look, f.d.engine, 18))
                       .child(filler()
                                  .overflow_hidden()
                                  .whitespace_nowrap()
                                  .text_ellipsis()
                                  .font_weight(600)
                                  .child(shown(f.d.connection_name)));
        // Set by hand rather than through row_colours, which would also add a hover effect to a
        // row that does nothing when clicked.
        if (cursor)
            row.bg(col(f.tints.selection_fill));
        if (f.d.read_only)
            row.child(fixed_icon(f, "icons/lock.svg", col(t.status.warning.foreground), 12));
        return ui::into_element(std::move(row));
    }

    // The database: a click puts the cursor on it.
    ui::AnyElement database_row(const Frame& f, bool cursor, const PutCursor& put_cursor)
    {
        // The id uses the tab's number instead of a list position. The arrow is only drawn, with
        // no fold behind it, so the database cannot be closed here.
        const auto sz = f.sz;
        auto row = ui::div()
                       .id(ui::ElementId("db_tree_database", f.d.tab))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(8))
                       .h(sz(ROW))
                       .pl(sz(22))
                       .pr(sz(8))
                       .rounded(sz(6))
                       .cursor_pointer();
        row = row_colours(std::move(row), f, cursor)
                  .on_click(
                      click([put_cursor](ui::App& app, const ui::ClickEvent&) { put_cursor(app); }))
                  .child(fixed_icon(f, "icons/chevron_down.svg", muted(f, cursor), 10))
                  .child(fixed_icon(f, "icons/database.svg", glyph(f, cursor), 13))
                  .child(filler()
                             .overflow_hidden()
                             .whitespace_nowrap()
                             .text_ellipsis()
                             .font_family(components::MONO_FAMILY)
                             .text_size(sz(12))
                             .child(shown(f.d.database_label)));
        return ui::into_element(
            menu_press(std::move(row), f, TreeTarget { TreeTarget::DatabaseNode {} }));
    }

    // A root folder (tables, views, users…) with its count; a click opens or closes it.
    ui::AnyElement root_folder_row(
        const Frame& f, std::size_t i, const TreeRow& r, bool cursor, const PutCursor& put_cursor)
    {
        const auto sz = f.sz;
        const std::string name = r.name;
        // One toggle shared by the row and its arrow, so both do the same. It passes the folder's
        // own name, not the caption shown.
        auto toggle = [fold = f.a.toggle_folder, name](ui::App& app) { call(fold, app, name); };
        // "tables" is the folder's fixed name in the state; only the caption changes to the
        // engine's word in lower case. Toggling and the menu target keep using the fixed name. A
        // count not yet known is shown as an ellipsis.
        const std::string caption
            = name == "tables" ? tarvo_base::text::lower(dt::root_caption(f.d.engine)) : name;
        auto row = row_colours(tree_row(f, i, 28), f, cursor)
                       .on_click(click([put_cursor, toggle](ui::App& app, const ui::ClickEvent&) {
                           put_cursor(app);
                           toggle(app);
                       }))
                       .child(fold(f, "db_tree_root_fold", i, r.open, cursor, toggle))
                       .child(fixed_icon(f, "icons/folder.svg", glyph(f, cursor), 13))
                       .child(ui::div().flex_none().text_size(sz(12.5F)).child(caption))
                       .child(filler())
                       .child(row_count(f, cursor,
                           r.count ? tarvo_state::db_tab::thousands(*r.count) : "\u2026"));
        return ui::into_element(
            menu_press(std::move(row), f, TreeTarget { TreeTarget::RootFolder { name } }));
    }

    // A table or view: a click selects it (with Shift and Ctrl), a double click opens it.
    ui::AnyElement table_row(const Frame& f, std::size_t i, const TreeRow& r, bool cursor)
    {
        const auto sz = f.sz;
        const auto& t = f.theme;
        const auto object = r.object;
        // Marks the table shown in the active inner tab. Both sides are object keys, so tables of
        // one name in different schemas are told apart.
        const bool open = f.d.open_table && *f.d.open_table == r.table;
        auto toggle = [expand = f.a.toggle_expanded, name = r.table](
                          ui::App& app) { call(expand, app, name); };
        // Levels are 18 apart: root folders at 28, tables at 46, a table's folders at 64, their
        // contents at 82. Under a schema row the table and all below it move in by one more 18,
        // here from 46 to 64.
        auto row = row_colours(tree_row(f, i, r.grouped ? 64 : 46), f, cursor);
        // On a cursor row the selection's text colour stays, as the emphasis colour would replace
        // it on the selection fill.
        if (open && !cursor)
            row.text_color(col(t.foreground.emphasis));
        // Does not use put_cursor, which would clear a multiple selection. The action gets the
        // modifiers and decides on cursor, anchor and selection together. Two or more clicks count
        // as a double click, so a quick third one does not fall back to selecting.
        row.on_click(
            click([press = f.a.table_click, object](ui::App& app, const ui::ClickEvent& e) {
                call(press, app, object,
                    TableClick { e.click_count >= 2, e.modifiers.shift, e.modifiers.control });
            }));
        row.child(fold(f, "db_tree_fold", i, r.expanded, cursor, toggle))
            .child(fixed_icon(f,
                object.kind == tarvo_db_core::core::SchemaObjectKind::Table ? "icons/db_table.svg"
                                                                            : "icons/eye.svg",
                glyph(f, cursor), 13))
            .child(row_name(object.name).text_size(sz(12.5F)));
        if (r.pinned)
            row.child(fixed_icon(f, "icons/pin.svg",
                cursor ? col(f.tints.selection_meta_text) : col(t.status.warning.foreground), 11));
        row.child(filler());
        // Tests whether a count is known, not whether it is above zero: an empty table shows 0, an
        // unknown count shows nothing.
        if (object.rows)
            row.child(row_count(f, cursor, tarvo_state::db_tab::thousands(*object.rows)));
        auto pressed
            = menu_press(std::move(row), f, TreeTarget { TreeTarget::Tables { { r.table } } });
        // The rule is built into this row instead of being a row of its own, which would shift the
        // list's positions. Its pixel is made up for in sidebar(), which leaves out the padding
        // under such a row.
        if (!r.after_pins)
            return ui::into_element(std::move(pressed));
        // The first table after the pinned ones: a rule above it sets the pins apart.
        return ui::into_element(
            ui::div()
                .flex()
                .flex_col()
                .child(ui::div()
                           .id(ui::ElementId("db_tree_divider", static_cast<std::int64_t>(i)))
                           .flex_none()
                           .h(ui::px(1))
                           .ml(sz(40))
                           .mr(sz(8))
                           .bg(col(t.stroke.default_)))
                .child(std::move(pressed)));
    }

    // A schema (or a database of a server listed whole) over its tables.
    ui::AnyElement schema_row(
        const Frame& f, std::size_t i, const TreeRow& r, bool cursor, const PutCursor& put_cursor)
    {
        // Postgres and Redshift group tables by schema within one database, hence the folder icon;
        // for other engines the group gets the database icon. The row has no fold, and a click
        // only moves the cursor.
        const auto sz = f.sz;
        return ui::into_element(
            row_colours(tree_row(f, i, 46), f, cursor)
                .on_click(
                    click([put_cursor](ui::App& app, const ui::ClickEvent&) { put_cursor(app); }))
                .child(fixed_icon(f,
                    f.d.engine == DbEngine::Postgres || f.d.engine == DbEngine::Redshift
                        ? "icons/folder.svg"
                        : "icons/database.svg",
                    glyph(f, cursor), 13))
                .child(row_name(r.name).text_size(sz(12.5F))));
    }

    // A folder of a table (columns, keys, indexes); a click opens or closes it.
    ui::AnyElement folder_row(
        const Frame& f, std::size_t i, const TreeRow& r, bool cursor, const PutCursor& put_cursor)
    {
        const auto sz = f.sz;
        // A table's folders share the set of expanded keys with the tables themselves. The slash
        // keeps them apart: table "orders" with folder "columns" gives "orders/columns", while the
        // table's own key is "orders".
        auto toggle = [expand = f.a.toggle_expanded, k = r.table + "/" + r.name](
                          ui::App& app) { call(expand, app, k); };
        // While the details load the count is an ellipsis; after that, a count that is still
        // missing is shown as 0. The extra indent of a grouped row matches that of its table.
        return ui::into_element(
            row_colours(tree_row(f, i, r.grouped ? 82 : 64), f, cursor)
                .on_click(click([put_cursor, toggle](ui::App& app, const ui::ClickEvent&) {
                    put_cursor(app);
                    toggle(app);
                }))
                .child(fold(f, "db_tree_folder_fold", i, r.open, cursor, toggle))
                .child(fixed_icon(f, "icons/folder.svg", glyph(f, cursor), 13))
                .child(ui::div().flex_none().text_size(sz(12.5F)).child(r.name))
                .child(filler())
                .child(row_count(f, cursor,
                    r.loading ? std::string("\u2026") : std::to_string(r.count.value_or(0)))));
    }

    // A column: a click sorts the grid by it.
    ui::AnyElement column_row(
        const Frame& f, std::size_t i, const TreeRow& r, bool cursor, const PutCursor& put_cursor)
    {
        const auto sz = f.sz;
        const auto& t = f.theme;
        const bool pk = r.column.primary_key;
        // Copied for the click handler, which may run after this row has been rebuilt or scrolled
        // away.
        auto object = r.object;
        auto column = r.column.name;
        // The cursor moves first, then the sort runs. The name is held to 70 percent of the width
        // so that a long one leaves room for the type beside it. A primary key's icon keeps its
        // warning colour except on the cursor row.
        auto row = row_colours(tree_row(f, i, r.grouped ? 100 : 82), f, cursor)
                       .on_click(click([put_cursor, sort = f.a.sort, object, column](
                                           ui::App& app, const ui::ClickEvent&) {
                           put_cursor(app);
                           call(sort, app, object, column);
                       }))
                       .child(fixed_icon(f, pk ? "icons/key.svg" : "icons/db_column.svg",
                           pk && !cursor ? col(t.status.warning.foreground) : glyph(f, cursor), 13))
                       .child(row_name(r.column.name).text_size(sz(12.5F)).max_w(ui::pct(0.7F)))
                       .child(tree_meta(f, cursor, dt::column_meta(r.column)));
        return ui::into_element(menu_press(
            std::move(row), f, TreeTarget { TreeTarget::Column { r.table, r.column.name } }));
    }

    // A key or an index: a right press opens its copy menu.
    ui::AnyElement key_row(
        const Frame& f, std::size_t i, const TreeRow& r, bool cursor, const PutCursor& put_cursor)
    {
        const auto sz = f.sz;
        const auto& t = f.theme;
        // One builder serves both kinds; the row's kind tells which of `r.key` and `r.index` is
        // read for the name, columns and description.
        const bool is_key = r.kind == RowKind::Key;
        const std::string& name = is_key ? r.key.name : r.index.name;
        const auto& columns = is_key ? r.key.columns : r.index.columns;
        auto row = row_colours(tree_row(f, i, r.grouped ? 100 : 82), f, cursor)
                       .on_click(click(
                           [put_cursor](ui::App& app, const ui::ClickEvent&) { put_cursor(app); }));
        // Only the key's icon has a colour of its own, and it gives that up on the cursor row. The
        // index sign is tinted like any other glyph.
        if (is_key)
            row.child(fixed_icon(f, "icons/key.svg",
                cursor ? glyph(f, cursor) : col(t.status.warning.foreground), 13));
        else
            row.child(index_glyph({ f.theme, f.sz }).text_color(glyph(f, cursor)));
        row.child(row_name(name).text_size(sz(12.5F)).max_w(ui::pct(0.7F)))
            .child(tree_meta(
                f, cursor, is_key ? dt::key_row_meta(r.key) : dt::index_row_meta(r.index)));
        // Keys and indexes get the copy menu instead of the tree's context menu, so no TreeTarget
        // is made for them.
        return ui::into_element(copy_press(std::move(row), f, name, columns));
    }

    // A user of the server.
    ui::AnyElement user_row(
        const Frame& f, std::size_t i, const TreeRow& r, bool cursor, const PutCursor& put_cursor)
    {
        // Server accounts sit at the same level as ungrouped tables, 46. A click only moves the
        // cursor; the context menu is told the user by name.
        const auto sz = f.sz;
        auto row = row_colours(tree_row(f, i, 46), f, cursor)
                       .on_click(click(
                           [put_cursor](ui::App& app, const ui::ClickEvent&) { put_cursor(app); }))
                       .child(fixed_icon(f, "icons/user.svg", glyph(f, cursor), 13))
                       .child(filler()
                                  .overflow_hidden()
                                  .whitespace_nowrap()
                                  .text_ellipsis()
                                  .font_family(components::MONO_FAMILY)
                                  .text_size(sz(12.5F))
                                  .child(shown(r.name)));
        return ui::into_element(
            menu_press(std::move(row), f, TreeTarget { TreeTarget::User { r.name } }));
    }

    // The server's sessions: a click runs their query in a new console.
    ui::AnyElement sessions_row(
        const Frame& f, std::size_t i, bool cursor, const PutCursor& put_cursor)
    {
        // Sits at the level of the root folders, 28, but has no arrow: a click moves the cursor
        // and then calls the sessions action, which ends in db_open_sessions.
        const auto sz = f.sz;
        return ui::into_element(
            row_colours(tree_row(f, i, 28), f, cursor)
                .on_click(click(
                    [put_cursor, sessions = f.a.sessions](ui::App& app, const ui::ClickEvent&) {
                        put_cursor(app);
                        call(sessions, app);
                    }))
                .child(fixed_icon(f, "icons/activity.svg", glyph(f, cursor), 13))
                .child(ui::div().flex_none().text_size(sz(12.5F)).child("sessions")));
    }

    ui::AnyElement build_row(const Frame& f, std::size_t i)
    {
        // The index is not checked here; the loop in sidebar() stops at the end of the rows before
        // calling.
        const TreeRow& r = f.d.rows[i];
        const std::string key = dt::row_key(r);
        // A row is lit if it is the cursor or, for tables alone, part of the multiple selection.
        // The cursor is compared by row key and the selection by table key, so the two tests
        // cannot be merged.
        const bool cursor = (f.d.cursor && *f.d.cursor == key)
            || (r.kind == RowKind::Table && f.d.selection.contains(r.table));
        // Holds the action and the row's key by value. It names the row by key rather than
        // position, so it still means the same row if the tree changes before the click.
        const PutCursor put_cursor
            = [put = f.a.put_cursor, key](ui::App& app) { call(put, app, key); };
        // Each kind returns from its own case, except a note, which breaks out to the code below.
        // There is no default, so a new kind without a case would be drawn as a note.
        switch (r.kind) {
        case RowKind::Connection:
            return connection_row(f, cursor);
        case RowKind::Database:
            return database_row(f, cursor, put_cursor);
        case RowKind::RootFolder:
            return root_folder_row(f, i, r, cursor, put_cursor);
        case RowKind::Schema:
            return schema_row(f, i, r, cursor, put_cursor);
        case RowKind::Table:
            return table_row(f, i, r, cursor);
        case RowKind::Folder:
            return folder_row(f, i, r, cursor, put_cursor);
        case RowKind::Column:
            return column_row(f, i, r, cursor, put_cursor);
        case RowKind::Key:
        case RowKind::Index:
            return key_row(f, i, r, cursor, put_cursor);
        case RowKind::User:
            return user_row(f, i, r, cursor, put_cursor);
        case RowKind::Sessions:
            return sessions_row(f, i, cursor, put_cursor);
        case RowKind::Note:
            break;
        }
        // A note: a loading line or an error.
        const auto sz = f.sz;
        // Notes have no id and no click handler. They keep the height of a normal row because the
        // list places rows by one fixed step.
        const auto& t = f.theme;
        return ui::into_element(
            ui::div()
                .flex()
                .flex_row()
                .items_center()
                .h(sz(ROW))
                .pl(sz(46))
                .pr(sz(8))
                .overflow_hidden()
                .whitespace_nowrap()
                .text_ellipsis()
                .text_size(sz(12))
                .text_color(col(r.error ? t.status.danger.foreground : t.foreground.secondary))
                .child(shown(r.name)));
    }

    ui::AnyElement footer(const Look& look, const SidebarData& d, const SidebarActions& a)
    {
        // Look unpacks into the theme and the zoom, in that order.
        const auto& [t, sz] = look;
        return ui::into_element(
            ui::div()
                .flex_none()
                .px(sz(10))
                .pt(sz(8))
                .pb(sz(10))
                .border_t(1)
                .border_color(col(t.stroke.default_))
                .child(ui::div()
                           .id(ui::ElementId("db_new_console", d.tab))
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(sz(8))
                           .h(sz(30))
                           .px(sz(10))
                           .rounded(sz(7))
                           .border(1)
                           .border_color(col(t.stroke.control))
                           .cursor_pointer()
                           .text_size(sz(12.5F))
                           .text_color(col(t.foreground.primary))
                           .hover([h = col(t.interaction.hover_background),
                                      e = col(t.foreground.emphasis)](ui::Style& s) {
                               // The hover changes the text colour along with the fill. Both
                               // colours are worked out beforehand and captured, so the style
                               // function does not reach back to the theme.
                               s.bg(h);
                               s.text_color(e);
                           })
                           .on_click([console = a.new_console](const ui::ClickEvent&, ui::Window&,
                                         ui::App& app) { call(console, app); })
                           .child(components::icon(
                               look, "icons/db_prompt.svg", col(t.foreground.secondary), 13))
                           .child(filler().child("New query console"))
                           .child(ui::div()
                                      .font_family(components::MONO_FAMILY)
                                      .text_size(sz(10.5F))
                                      .text_color(col(t.foreground.placeholder))
                                      .child(d.new_console_chord))));
    }

} // namespace

// Builds from its arguments alone and does not read the tab: state comes in through the data,
// clicks go out through the actions. From top to bottom it stacks the toolbar, the filter, the
// scrolling rows and the footer.
ui::AnyElement sidebar(
    const Look& look, const SidebarData& d, const SidebarActions& a, ui::AnyElement toolbar)
{
    const auto& [t, sz] = look;
    auto side = ui::div()
                    .id(ui::ElementId("db_sidebar_box", d.tab))
                    .flex()
                    .flex_col()
                    .flex_none()
                    .min_h(0)
                    .w(sz(d.width))
                    .bg(col(t.surface.panel));
    // Without a tab only the empty panel is returned, at its normal width, so the layout beside it
    // does not jump. The toolbar passed in is dropped.
    if (!d.present)
        return ui::into_element(std::move(side));
    side.track_focus(d.focus);

    // One shared copy for the whole list. The row callback captures the pointer, which keeps
    // theme, rows and actions alive until the list itself goes, without copying them for each row.
    auto f = std::make_shared<Frame>();
    f->theme = t;
    f->sz = sz;
    f->tints = theme::tints(t);
    f->d = d;
    f->a = a;

    // The toolbar and filter are added outside the list, so they stay in place while the rows
    // scroll.
    side.child(std::move(toolbar));
    side.child(ui::div().flex_none().px(sz(10)).pt(sz(4)).pb(sz(6)).child(
        components::input_frame(look, d.filter,
            ui::into_element(
                components::icon(look, "icons/search.svg", col(t.foreground.placeholder), 13)))));

    const std::size_t count = d.rows.size();
    // The list asks for a half-open range: first 20 and end 35 means rows 20 to 34. Rows outside
    // it are not built, so a server with thousands of tables costs no more per frame than the
    // visible part.
    auto list = ui::uniform_list(ui::ElementId("db_sidebar", d.tab), count,
        [f](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
            std::vector<ui::AnyElement> out;
            // Room for the whole range asked for. Each item then fills 29: a normal row is 28 plus
            // 1 of padding, the row after the pins is a 1 high rule plus 28 with no padding.
            out.reserve(end - first);
            // Each row takes one step; a table's rule above it takes the step's last pixel.
            for (std::size_t i = first; i < end && i < f->d.rows.size(); ++i)
                out.push_back(ui::into_element(ui::div()
                                                   .h(f->sz(ROW_STEP))
                                                   .pb(f->d.rows[i].after_pins ? 0 : 1)
                                                   .child(build_row(*f, i))));
            return out;
        })
                    .track_scroll(d.scroll)
                    .flex_1()
                    .min_h(0)
                    .px(sz(6))
                    .pt(sz(4))
                    .pb(sz(12))
                    .font_family(components::MONO_FAMILY);
    // A press on the list gives the tree the keyboard; the row under it still acts.
    side.child(ui::div()
                   .flex()
                   .flex_col()
                   .flex_1()
                   .min_h(0)
                   .on_mouse_down(ui::MouseButton::Left,
                       [focus = a.focus_tree](const ui::MouseDownEvent&, ui::Window&,
                           ui::App& app) { call(focus, app); })
                   .child(std::move(list)));
    // Comes after the box that grows, and does not shrink, so it stays at the bottom however few
    // or many rows there are.
    side.child(footer(look, d, a));
    return ui::into_element(std::move(side));
}

namespace {

    SidebarActions sidebar_actions(DbWindow& w, TabId id)
    {
        // Each action captures a weak window handle and the tab's id, never a tab pointer. The tab
        // is looked up when the click happens, so a tab closed in the meantime is simply not
        // found.
        SidebarActions a;
        const auto ref = w.weak();
        a.put_cursor = [ref, id](ui::App& app, const std::string& key) {
            ref(app, [&](DbWindow& again) { db_tree_put_cursor(again, id, key); });
        };
        a.toggle_folder = [ref, id](ui::App& app, const std::string& name) {
            ref(app, [&](DbWindow& again) { db_toggle_folder(again, id, name); });
        };
        a.toggle_expanded = [ref, id](ui::App& app, const std::string& key) {
            ref(app, [&](DbWindow& again) { db_toggle_expanded(again, id, key); });
        };
        // A double click opens the table; a click selects it, with Shift and Ctrl as a list
        // does, and gives the tree the keyboard.
        a.table_click
            = [ref, id](ui::App& app, const tarvo_db::ObjectSummary& object, TableClick click) {
                  ref(app, [&](DbWindow& again) {
                      DbTab* tab = again.db_tab(id);
                      if (!tab)
                          return;
                      // Returns before the selection code, so opening a table leaves the cursor
                      // and selection as the first click of the pair set them.
                      if (click.twice) {
                          db_open_object(again, id, object);
                          again.redraw();
                          return;
                      }
                      // The rows are needed because a Shift click selects a range in the order
                      // shown. They are computed at the time of the click, not taken from the
                      // frame that drew the row.
                      const auto rows = db_tree_rows(again, id);
                      // A copy is changed and then written back, as db_tree_key does, so mouse and
                      // keyboard work on the same cursor, anchor and selection. Writing back only
                      // some of the three would make the next Shift range start in the wrong
                      // place.
                      dt::TreeNav nav { tab->tree_cursor, tab->tree_anchor, tab->tree_selection };
                      dt::table_click(rows, nav, tab->key_of(object), click.shift, click.control);
                      tab->tree_cursor = std::move(nav.cursor);
                      tab->tree_anchor = std::move(nav.anchor);
                      tab->tree_selection = std::move(nav.selection);
                      tab->pending_focus = tab->tree_focus;
                      again.redraw();
                  });
              };
        a.sort = [ref, id](ui::App& app, const tarvo_db::ObjectSummary& object,
                     const std::string& column) {
            ref(app, [&](DbWindow& again) { db_sort_by_column(again, id, object, column); });
        };
        // Splits the point into coordinates, since the menu is stored in the tab's state and drawn
        // in a later frame rather than opened here.
        a.tree_menu = [ref, id](ui::App& app, const TreeTarget& target, ui::Point at) {
            ref(app, [&](DbWindow& again) { db_open_tree_menu(again, id, target, at.x, at.y); });
        };
        a.copy_menu = [ref, id](ui::App& app, const std::string& title,
                          const std::vector<std::pair<std::string, std::string>>& items,
                          ui::Point at) {
            ref(app,
                [&](DbWindow& again) { db_open_copy_menu(again, id, title, items, at.x, at.y); });
        };
        a.sessions = [ref, id](ui::App& app) {
            ref(app, [&](DbWindow& again) { db_open_sessions(again, id); });
        };
        // nullopt asks db_new_console for its template; an empty string would instead open an
        // empty editor.
        a.new_console = [ref, id](ui::App& app) {
            ref(app, [&](DbWindow& again) { db_new_console(again, id, std::nullopt); });
        };
        a.focus_tree = [ref, id](ui::App& app) {
            ref(app, [&](DbWindow& again) {
                if (DbTab* tb = again.db_tab(id)) {
                    // The focus is requested, not set: it is left in `pending_focus` for later,
                    // and the redraw brings on the next frame.
                    tb->pending_focus = tb->tree_focus;
                    again.redraw();
                }
            });
        };
        return a;
    }

} // namespace

// Runs for each drawing of the sidebar and copies what is needed out of the tab. With no tab,
// `present` stays unset and sidebar() draws the bare panel.
ui::AnyElement render_db_sidebar(DbWindow& w, TabId id, ui::AnyElement toolbar)
{
    DbTab* tab = w.db_tab(id);
    SidebarData d;
    d.tab = static_cast<std::int64_t>(id);
    d.width = w.session().db_sidebar_width;
    if (tab) {
        d.present = true;
        d.rows = db_tree_rows(w, id);
        d.cursor = tab->tree_cursor;
        d.selection = tab->tree_selection;
        // Only a table in the active inner tab is marked as open; with a console in front no row
        // is. The key comes from key_of so that it compares equal to the rows' own keys.
        if (const InnerTab* inner = tab->active())
            if (const auto* table = inner->kind.table())
                d.open_table = tab->key_of(table->object);
        // The saved connection may have been removed while its tab is still open. The name and
        // label then stay empty and the rest of the tree is drawn as usual.
        if (const auto* saved = saved_connection(w.vault_data(), tab->database_id)) {
            d.connection_name = saved->name;
            d.database_label = tarvo_state::db_tab::database_label(*saved);
        }
        // Engine and read-only state come from the tab, which took them when it was opened, so
        // they are there even without the saved record.
        d.engine = tab->engine;
        d.read_only = tab->read_only;
        d.filter = tab->tree_filter;
        d.focus = tab->tree_focus;
        d.scroll = tab->tree_scroll;
        d.new_console_chord = w.chord_label("db-new-console");
    }
    // Without a tab the actions are left empty. That is harmless, because call() skips an action
    // that is not set.
    return sidebar(
        w.look(), d, tab ? sidebar_actions(w, id) : SidebarActions {}, std::move(toolbar));
}

} // namespace tarvo_ui::view::db_session::tree

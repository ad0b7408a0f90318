// The Structure panel: the header with the table and its estimated rows, the filter with its
// "{} of {}" count, and the COLUMNS, KEYS and INDEXES sections.

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_panels.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-state/db_tab/db_tree.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/panel/panel.hpp"
#include "tarvo-ui/view/db_session/panel/views.hpp"
#include "tarvo-ui/view/db_session/row_parts.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::db_session::panel {

namespace {

    using components::col;
    using components::Look;
    namespace dp = tarvo_state::db_panels;

    // Shortens text in two steps: a cut at 300 characters bounds what has to be laid out, and the
    // ellipsis style then fits the rest to the width at hand. The box sets no width itself, so
    // callers add one, either a maximum (130 for the names in rows) or a growing share with a zero
    // minimum width.
    ui::Div truncated(const Look& look, std::string text, bool mono, float size, ui::Hsla colour)
    {
        auto d = ui::div()
                     .overflow_hidden()
                     .whitespace_nowrap()
                     .text_ellipsis()
                     .text_size(look.sz(size))
                     .text_color(colour)
                     .child(tarvo_base::text::printable(tarvo_base::text::first_chars(text, 300)));
        if (mono)
            std::move(d).font_family(components::MONO_FAMILY);
        return d;
    }

    // A badge: the text in its colour, in a 16 high box bordered in that colour at half alpha.
    ui::Div tag(const Look& look, const char* text, ui::Hsla colour)
    {
        // The badge does not shrink. In a narrow panel the room is taken from the growing text
        // beside it, not from the badge.
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .h(look.sz(16))
            .px(look.sz(5))
            .rounded(look.sz(4))
            .border(1)
            .border_color(colour.alpha(0.5F))
            .text_size(look.sz(9.5F))
            .font_weight(600)
            .text_color(colour)
            .child(text);
    }

    // The text goes through printable because a note can quote a table name and whatever was typed
    // in the filter.
    ui::Div note(const Look& look, std::string text)
    {
        return ui::div()
            .pt(look.sz(14))
            .px(look.sz(8))
            .text_size(look.sz(12.5F))
            .text_color(col(look.theme.foreground.secondary))
            .child(tarvo_base::text::printable(text));
    }

    // A right press over a row opens the copy menu with its items at the pointer.
    ui::Div copy_press(
        const StructureActions& a, ui::Div row, std::string title, dp::CopyItems items)
    {
        // Takes the row by value and hands it back with the handler attached, so callers move
        // their row in and must not use it afterwards. The title and the items are stored in the
        // handler, which makes the menu independent of the frame's data.
        return std::move(row).on_mouse_down(ui::MouseButton::Right,
            [menu = a.copy_menu, title = std::move(title), items = std::move(items)](
                const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                // Stops the press even when no menu callback is set, so a right press on a row
                // does not reach the elements behind it.
                app.stop_propagation();
                if (menu)
                    menu(app, title, items, e.position);
            });
    }

    // The common ground of column, key and index rows. The height is a minimum, so taller content
    // can stretch a row, and the left padding of 24 against the section header's 8 sets the rows
    // in under their header.
    ui::Div row_base(const Look& look, ui::ElementId id)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .min_h(sz(30))
            .py(sz(4))
            .pl(sz(24))
            .pr(sz(8))
            .rounded(sz(6))
            .hover([h = col(theme::tints(t).row_hover_fill)](ui::Style& s) { s.bg(h); });
    }

    // Stands in for the whole panel, header and filter box included, when there is no browsed
    // table to describe.
    ui::AnyElement no_table(const Look& look)
    {
        const auto& [t, sz] = look;
        return ui::into_element(
            ui::div()
                .flex()
                .flex_col()
                .flex_1()
                .items_center()
                .justify_center()
                .gap(sz(6))
                .px(sz(24))
                .child(ui::div()
                           .text_size(sz(13))
                           .text_color(col(t.foreground.primary))
                           .child("No table selected"))
                .child(ui::div()
                           .text_size(sz(12))
                           .text_center()
                           .text_color(col(t.foreground.secondary))
                           .child("Open a table, or run a query on one, to see its columns, keys "
                                  "and indexes.")));
    }

    // The table's name and its rows, marked as an estimate where the server gives only one.
    ui::Div table_header(const Look& look, const tarvo_db::ObjectSummary& object)
    {
        const auto& [t, sz] = look;
        auto header = ui::div()
                          .flex()
                          .flex_row()
                          .flex_none()
                          .items_center()
                          .gap(sz(9))
                          .pt(sz(12))
                          .px(sz(14))
                          .pb(sz(10))
                          .border_b(1)
                          .border_color(col(t.stroke.default_))
                          .child(components::icon(
                              look, "icons/db_table.svg", col(t.foreground.secondary), 14))
                          .child(truncated(look, object.name, true, 13, col(t.foreground.emphasis))
                                     .font_weight(600)
                                     .flex_1()
                                     .min_w(0));
        // Tests whether a count is there, not its value: an unknown count leaves the label out,
        // while a known count of 0 still gets one.
        if (object.rows)
            header.child(ui::div()
                             .flex_none()
                             .whitespace_nowrap()
                             .font_family(components::MONO_FAMILY)
                             .text_size(sz(11))
                             .text_color(col(t.foreground.placeholder))
                             .child(tarvo_state::db_tab::thousands(*object.rows) + " rows"));
        return header;
    }

    // What one frame of the panel draws from.
    struct Shown {
        // These are references into the arguments of structure_panel and hold just while that call
        // runs. Click handlers run later, so they must copy the callbacks and names they need out
        // of this struct and never capture it.
        const Look& look;
        const StructureData& d;
        const StructureActions& a;
        // Refers to the value inside the optional of StructureData, so a Shown can be built only
        // after the check that a table is present.
        const tarvo_db::ObjectSummary& object;
        const std::vector<std::string>& hidden;
    };

    // A section's header: a click folds or opens the section.
    ui::Div section_header(
        const Shown& f, std::size_t n, const char* title, std::size_t count, bool open)
    {
        // The number n is both the element id and the section index handed to the fold action, so
        // it has to match the order of the open flags. The count is that of the rows the filter
        // keeps, not of everything in the table.
        const auto& [t, sz] = f.look;
        return ui::div()
            .id(ui::ElementId("db_structure_group", static_cast<std::int64_t>(n)))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .h(sz(28))
            .px(sz(8))
            .cursor_pointer()
            .on_click([fold = f.a.fold, n](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                if (fold)
                    fold(app, n);
            })
            .child(components::icon(f.look,
                open ? "icons/chevron_down.svg" : "icons/chevron_right.svg",
                col(t.foreground.placeholder), 9))
            .child(ui::div()
                       .text_size(sz(11))
                       .font_weight(600)
                       .text_color(col(t.foreground.secondary))
                       .child(title))
            .child(ui::div()
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(11))
                       .text_color(col(t.foreground.placeholder))
                       .child(std::to_string(count)));
    }

    // "Show all · {} hidden" above the columns while the grid hides some.
    ui::Div show_all_row(const Shown& f)
    {
        // The number covers every name in the grid's hidden list, whatever the filter says: with 2
        // columns hidden and 1 of them filtered out of view, the row still reads "2 hidden".
        const auto& [t, sz] = f.look;
        return ui::div()
            .id("db_structure_show_all")
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(6))
            .h(sz(24))
            .pl(sz(24))
            .pr(sz(8))
            .cursor_pointer()
            .text_size(sz(11.5F))
            .text_color(col(theme::tints(t).info_text))
            .on_click([show = f.a.show_all](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                if (show)
                    show(app);
            })
            .child(components::icon(f.look, "icons/eye.svg", col(theme::tints(t).info_text), 12))
            .child(fmt::format("Show all \u00b7 {} hidden", f.hidden.size()));
    }

    // The eye of a column: a click hides or shows it in the grid.
    ui::Div eye(const Shown& f, std::size_t i, const std::string& name, bool is_hidden)
    {
        // The position i is used for the element id alone and changes with the filter; the action
        // works by column name, which does not.
        const auto& [t, sz] = f.look;
        return ui::div()
            .id(ui::ElementId("db_structure_eye", static_cast<std::int64_t>(i)))
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(20))
            .rounded(sz(4))
            .cursor_pointer()
            .opacity(is_hidden ? 0.5F : 1.0F)
            .hover([h = col(t.interaction.selected_background)](ui::Style& s) { s.bg(h); })
            .on_mouse_down(ui::MouseButton::Left,
                [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                    // The eye lies inside a clickable row, so the left press is stopped here
                    // before it gets to the row.
                    app.stop_propagation();
                })
            .on_click([hide = f.a.hide, name, is_hidden](
                          const ui::ClickEvent&, ui::Window&, ui::App& app) {
                // Without this the same click would go on to the row's own handler and sort the
                // grid as well.
                app.stop_propagation();
                // Passes the state wanted, not a request to toggle: a column drawn as visible
                // sends hide = true. A second click handled before the next redraw therefore asks
                // for the same thing again instead of undoing the first.
                if (hide)
                    hide(app, name, !is_hidden);
            })
            .child(components::icon(f.look, "icons/eye.svg",
                col(is_hidden ? t.foreground.placeholder : t.foreground.secondary), 13));
    }

    // A column: a click sorts the grid by it (a column the browse cannot order by gets the
    // reason instead); its badges, its eye, and the copy menu.
    ui::Div column_row(const Shown& f, std::size_t i, const tarvo_db::ColumnDetail& c,
        const dp::ShownColumn& shown, bool cursor)
    {
        // Puts the row together from left to right: icon, name, type details, badges, eye. The
        // order of the child calls below is the order on screen. The details text takes the free
        // width, which pushes the badges and the eye to the right edge.
        const auto& [t, sz] = f.look;
        // Hidden columns are known by name, compared exactly, so case matters here although the
        // panel's filter is lower-cased.
        const bool is_hidden
            = std::find(f.hidden.begin(), f.hidden.end(), c.name) != f.hidden.end();
        const std::string meta = tarvo_state::db_tree::column_row_meta(c);
        auto row
            = row_base(f.look, ui::ElementId("db_structure_column", static_cast<std::int64_t>(i)))
                  .opacity(is_hidden ? 0.45F : 1.0F)
                  .child(components::icon(f.look,
                      c.primary_key ? "icons/key.svg" : "icons/db_column.svg",
                      col(c.primary_key ? t.status.warning.foreground : t.foreground.secondary), 13)
                             .flex_none())
                  .child(truncated(f.look, c.name, true, 12.5F, col(t.foreground.emphasis))
                             .flex_none()
                             .max_w(sz(130)))
                  .child(truncated(f.look, meta, true, 11, col(t.foreground.secondary))
                             .flex_1()
                             .min_w(0));
        // Marks the row the keys have reached. This is apart from hiding, so a hidden column can
        // carry the mark and still be drawn faded.
        if (cursor)
            row.bg(col(theme::tints(t).row_selected_fill));
        // The name is copied into the handler, since the column detail belongs to data this frame
        // merely borrows.
        row.cursor_pointer().on_click(
            [sort = f.a.sort, name = c.name](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                if (sort)
                    sort(app, name);
            });
        // The three badges are independent, so a column can carry several at once. They follow the
        // flags in shown, whereas the key icon at the front follows the primary_key flag of the
        // column itself.
        if (shown.pk)
            row.child(tag(f.look, "PK", col(t.status.warning.foreground)));
        if (shown.uq)
            row.child(tag(f.look, "UQ", col(t.accent.foreground)));
        if (shown.fk)
            row.child(tag(f.look, "FK", col(t.foreground.secondary)));
        row.child(eye(f, i, c.name, is_hidden));
        // The row is moved away here, so anything added to it has to come before this line.
        return copy_press(
            f.a, std::move(row), c.name, dp::column_copy_items(f.object.name, c.name));
    }

    // A key or an index: its glyph, name, columns and badges, and the copy menu.
    ui::Div key_row(const Shown& f, ui::ElementId eid, ui::AnyElement glyph,
        const std::string& name, std::string meta, std::vector<const char*> badges,
        const std::vector<std::string>& columns)
    {
        // Serves keys and indexes alike, which is why the glyph arrives as a finished element and
        // the details as ready text. These rows have no click action, just the right press. The
        // badges are bare character pointers and must outlive the call, which the string literals
        // passed in do.
        const auto& [t, sz] = f.look;
        auto row
            = row_base(f.look, std::move(eid))
                  .child(std::move(glyph))
                  .child(truncated(f.look, name, true, 12.5F, col(t.foreground.emphasis))
                             .flex_none()
                             .max_w(sz(130)))
                  .child(truncated(f.look, std::move(meta), true, 11, col(t.foreground.secondary))
                             .flex_1()
                             .min_w(0));
        for (const char* b : badges)
            row.child(tag(f.look, b, col(t.accent.foreground)));
        return copy_press(f.a, std::move(row), name, dp::columns_copy_items(name, columns));
    }

    // The rows of section `n` (columns, keys, indexes) that the filter keeps.
    void section_rows(const Shown& f, std::size_t n, ui::Div& section)
    {
        // Turns filtered positions into rows. The meaning of n (0 columns, 1 keys, otherwise
        // indexes) must stay in step with the sections array in structure_panel and with the open
        // flags, as nothing but the order ties them together.
        const auto& t = f.look.theme;
        // Dereferenced without a test: structure_panel calls this function only in the branch
        // where the detail has been read.
        const auto& detail = *f.d.detail;
        const auto& rows = f.d.rows;
        if (n == 0) {
            // Depends on the hidden list and not on the filter, so the way back to all columns
            // remains even when no column matches the search.
            if (!f.hidden.empty())
                section.child(show_all_row(f));
            for (std::size_t i = 0; i < rows.columns.size(); ++i) {
                // An empty optional equals no position, so without a cursor no row is marked. The
                // cursor counts places in the filtered list, not in the table.
                const bool cursor = f.d.cursor == i;
                // Position i and the table's own column number differ once a filter is on. If the
                // filter keeps columns 2 and 5, i runs over 0 and 1 while detail.columns is read
                // at 2 and 5. Using i for both would show the wrong columns.
                section.child(column_row(
                    f, i, detail.columns[rows.columns[i].index], rows.columns[i], cursor));
            }
        } else if (n == 1) {
            for (std::size_t i = 0; i < rows.keys.size(); ++i) {
                // The list of kept keys holds plain indices into detail.keys, unlike the column
                // list, whose entries also carry badge flags.
                const auto& k = detail.keys[rows.keys[i]];
                std::vector<const char*> badges;
                // The kind is a variant, so at most one of the two badges applies; a key of
                // another kind, such as a primary key, gets none.
                if (std::holds_alternative<tarvo_db::KeyDetail::Unique>(k.kind))
                    badges.push_back("UNIQUE");
                if (std::holds_alternative<tarvo_db::KeyDetail::Foreign>(k.kind))
                    badges.push_back("FOREIGN");
                section.child(
                    key_row(f, ui::ElementId("db_structure_key", static_cast<std::int64_t>(i)),
                        ui::into_element(components::icon(
                            f.look, "icons/key.svg", col(t.status.warning.foreground), 13)
                                             .flex_none()),
                        k.name, tarvo_state::db_tree::key_meta(k), std::move(badges), k.columns));
            }
        } else {
            for (std::size_t i = 0; i < rows.indexes.size(); ++i) {
                const auto& x = detail.indexes[rows.indexes[i]];
                std::vector<const char*> badges;
                if (x.unique)
                    badges.push_back("UNIQUE");
                // The columns are joined in the order the index lists them, so an index on a and b
                // reads "(a, b)". The same list goes to the copy menu.
                section.child(key_row(f,
                    ui::ElementId("db_structure_index", static_cast<std::int64_t>(i)),
                    ui::into_element(index_glyph(f.look)), x.name,
                    fmt::format("({})", fmt::join(x.columns, ", ")), std::move(badges), x.columns));
            }
        }
    }

} // namespace

// Builds the panel from prepared data. The rows have already been filtered by the controller; the
// search text is used here just to decide on the "{} of {}" count and on the message for no
// matches.
ui::AnyElement structure_panel(const Look& look, const StructureData& d, const StructureActions& a)
{
    const auto& [t, sz] = look;
    if (!d.object)
        return no_table(look);
    const tarvo_db::ObjectSummary& object = *d.object;
    // Borrows from the arguments and from the local reference above, so it must not be kept beyond
    // this call.
    const Shown f { look, d, a, object, d.hidden };
    const std::string& filter = d.search;
    const auto& rows = d.rows;

    // The count element stays in the frame with empty text when there is no search, so typing
    // changes its text and not the set of elements.
    auto frame = components::input_frame(look, d.filter,
        ui::into_element(
            components::icon(look, "icons/search.svg", col(t.foreground.placeholder), 13)))
                     .min_h(sz(32))
                     .child(ui::div()
                                .id("db_structure_count")
                                .flex_none()
                                .whitespace_nowrap()
                                .font_family(components::MONO_FAMILY)
                                .text_size(sz(11))
                                .text_color(col(t.foreground.placeholder))
                                .child(filter.empty()
                                        ? std::string()
                                        : fmt::format("{} of {}", rows.matched(), rows.total)));

    auto body = ui::div().flex().flex_col().gap(sz(6));
    // A missing detail has two causes that the loading flag tells apart: still on its way, or not
    // read. The detail is tested first, so a structure already at hand stays on view even while
    // the flag is set.
    if (!d.detail) {
        body.child(note(look,
            d.loading ? "Reading the table's structure\u2026"
                      : "The table's structure was not read."));
    } else {
        // The place in this array is the section number used by the open flags, the fold action
        // and section_rows. Reordering the entries here alone would put titles over the wrong
        // rows.
        const std::array<std::pair<const char*, std::size_t>, 3> sections { {
            { "COLUMNS", rows.columns.size() },
            { "KEYS", rows.keys.size() },
            { "INDEXES", rows.indexes.size() },
        } };
        // Each section keeps its header, also with nothing in it.
        for (std::size_t n = 0; n < sections.size(); ++n) {
            const bool open = d.open[n];
            auto section = ui::div().flex().flex_col().gap(sz(1));
            section.child(section_header(f, n, sections[n].first, sections[n].second, open));
            // The header was added before this test, so a folded section still shows its count of
            // matches.
            if (open)
                section_rows(f, n, section);
            body.child(std::move(section));
        }
        // An empty table without a search gets no message, only its headers. The text quoted is
        // the trimmed, lower-cased search: typing " User " is answered with "user".
        if (rows.matched() == 0 && !filter.empty())
            body.child(note(
                look, fmt::format("Nothing in {} matches \u201c{}\u201d", object.name, filter)));
    }
    body.child(ui::div().pt(sz(6)).px(sz(8)).child(
        components::caption(look, "Click a column to sort the grid by it.")));

    // The table header and the filter box are placed outside the scrolling column, so they stay in
    // view while the sections scroll.
    return ui::into_element(
        ui::div()
            .flex()
            .flex_col()
            .flex_1()
            .min_h(0)
            .child(table_header(look, object))
            .child(ui::div().flex_none().px(sz(12)).pt(sz(10)).pb(sz(4)).child(std::move(frame)))
            .child(components::scroll_column(ui::ElementId("db_structure", d.tab))
                       .px(sz(6))
                       .pt(sz(6))
                       .pb(sz(16))
                       .child(std::move(body))));
}

// Gathers the frame's data from the active inner tab, then binds the actions. Data is copied or
// shared out of the tab, and actions hold ids and a weak window reference, because a click comes
// after this call has returned and the tab may have changed by then.
ui::AnyElement render_db_structure(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return ui::into_element(ui::div());
    StructureData d;
    d.tab = static_cast<std::int64_t>(id);
    const InnerTab* inner = tab->active();
    // Null when there is no active inner tab or its kind has no table. The object then stays empty
    // and the panel draws its "No table selected" text.
    const auto* browse = inner ? inner->kind.table() : nullptr;
    if (browse) {
        // A copy, so the row count set below changes what the panel shows and not the tab's own
        // object. The browse filter has to be empty for that step: with a filter that keeps 12
        // rows of 1000, the grid's total would describe the 12.
        d.object = browse->object;
        // The server's estimate lags behind writes (an import, a console's inserts): the
        // grid's count of the whole table, when it made one, is the better figure.
        if (inner->grid && inner->grid->total && browse->filter_text.empty())
            d.object->rows = *inner->grid->total;
        d.filter = tab->structure_filter;
        d.search = tarvo_base::text::lower(
            tarvo_base::text::trim(*tab->structure_filter.read(w.app()).text()));
        // One key serves both the cache of read structures and the set of those being loaded, so
        // the two lookups speak of the same table.
        const std::string key = tab->key_of(browse->object);
        // The detail is held by shared pointer, so it stays alive for this frame whatever happens
        // to the cache entry.
        if (auto it = tab->detail_cache.find(key); it != tab->detail_cache.end())
            d.detail = it->second;
        // Without a detail the rows keep their default, and structure_panel shows a note in place
        // of the sections.
        if (d.detail)
            d.rows = dp::structure_rows(*d.detail, d.search);
        d.loading = tab->details_loading.contains(key);
        d.hidden = inner->hidden_columns;
        d.open = tab->structure_sections;
        // The keys' place holds only for the filter it was taken in.
        if (tab->structure_cursor && tab->structure_cursor->first == d.search)
            d.cursor = tab->structure_cursor->second;
    }
    StructureActions a;
    const auto ref = w.weak();
    // Taken now so that hiding and showing columns apply to the inner tab that was drawn, even if
    // another has become active by the time of the click.
    const InnerId inner_id = inner ? inner->id : InnerId {};
    // The open flags belong to the database tab, not to one table, so a section folded here is
    // folded for every table browsed in that tab. The index n is not range-checked; it comes from
    // the loop over the three sections.
    a.fold = [ref, id](ui::App& app, std::size_t n) {
        ref(app, [&](DbWindow& again) {
            if (DbTab* tb = again.db_tab(id))
                tb->structure_sections[n] = !tb->structure_sections[n];
            again.redraw();
        });
    };
    // Looks up the tab and then the inner tab again, as either may have been closed since the
    // frame was drawn; in that case there is nothing to clear.
    a.show_all = [ref, id, inner_id](ui::App& app) {
        ref(app, [&](DbWindow& again) {
            if (DbTab* tb = again.db_tab(id))
                if (InnerTab* in = tb->inner(inner_id))
                    in->hidden_columns.clear();
            again.redraw();
        });
    };
    a.hide = [ref, id, inner_id](ui::App& app, const std::string& name, bool hide) {
        ref(app, [&](DbWindow& again) {
            db_hide_column(again, id, inner_id, name, hide);
            again.redraw();
        });
    };
    // The handler carries its own copy of the table shown in this frame, so the sort request names
    // that table and not whichever is being browsed when the click arrives.
    if (d.object)
        a.sort = [ref, id, object = *d.object](ui::App& app, const std::string& name) {
            ref(app, [&](DbWindow& again) { db_sort_by_column(again, id, object, name); });
        };
    a.copy_menu = [ref, id](ui::App& app, const std::string& title, const dp::CopyItems& items,
                      ui::Point at) {
        ref(app, [&](DbWindow& again) { db_open_copy_menu(again, id, title, items, at.x, at.y); });
    };
    return structure_panel(w.look(), d, a);
}

} // namespace tarvo_ui::view::db_session::panel

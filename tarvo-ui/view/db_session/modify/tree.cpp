/*
 * Draws the table's structure as a flat list of rows built from a snapshot of the frame.
 * `render_modify_tree` copies the actions, theme, selection and keys into a shared `TreeFrame`,
 * then `lay_out` flattens the groups into small `Row` records that hold a kind and a position.
 * While scrolling, the list's callback hands a position to `tree_item`, which picks the builder
 * for that kind. The frame is filled before the list is created and is read through const
 * references after that, because the positions in `rows` point into its other lists. Click
 * handlers carry their own copy of the action and its target, so they don't depend on the frame.
 */
#include "tarvo-ui/view/db_session/modify/tree.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/row_parts.hpp"
#include "ui/uniform_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tarvo_ui::view::db_session::modify {

namespace {

    using components::col;
    using components::Look;
    namespace dm = tarvo_state::db_modify;
    namespace dd = tarvo_db_core::sql::ddl;
    using Kind = dm::Selection::Kind;
    using KeyDetail = tarvo_db::KeyDetail;

    bool is_foreign(const KeyDetail& k)
    {
        return std::holds_alternative<KeyDetail::Foreign>(k.kind);
    }
    bool is_primary(const KeyDetail& k)
    {
        return std::holds_alternative<KeyDetail::Primary>(k.kind);
    }

    // The shell shared by the rows of the tree; callers append icon, name and detail, which sit
    // left to right in the order they are added. `indent` is unscaled, as the zoom is applied
    // here: callers pass 8 for the table, 22 for a group and 42 for an item.
    ui::Div tree_row(const Look& look, ui::ElementId id, bool selected, float indent,
        components::ClickHandler click)
    {
        const auto& [t, sz] = look;
        auto row = ui::div()
                       .id(std::move(id))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(7))
                       .h(sz(28))
                       .pl(sz(indent))
                       .pr(sz(8))
                       .rounded(sz(6))
                       .cursor_pointer()
                       .text_size(sz(12.5F))
                       .on_click(std::move(click));
        // A selected row needs its own hover colour, or pointing at it would replace the selection
        // fill with the plain hover background. The text colour set here reaches only children
        // that set none themselves, such as a group's caption.
        if (selected) {
            const auto tints = theme::tints(t);
            return std::move(row)
                .bg(col(tints.selection_fill))
                .text_color(col(tints.selection_text))
                .hover([h = col(tints.selection_hover)](ui::Style& s) { s.bg(h); });
        }
        return std::move(row)
            .text_color(col(t.foreground.primary))
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); });
    }

    // Takes the width left over by the icon and name, which pushes a mark added after it to the
    // right edge. The zero minimum width lets it shrink below its text, so a long type or column
    // list ends in an ellipsis instead of widening the row.
    ui::Div detail(const Look& look, std::string text, bool selected)
    {
        const auto& t = look.theme;
        return modify_mono(look, std::move(text), 11.5F,
            col(selected ? theme::tints(t).selection_meta_text : t.foreground.secondary))
            .flex_1()
            .min_w(0);
    }

    // A mark never shrinks, so it stays readable when a long name and detail compete for the row.
    ui::Div mark(const Look& look, const char* text, ui::Hsla colour)
    {
        return ui::div()
            .flex_none()
            .px(look.sz(5))
            .py(look.sz(1))
            .rounded(look.sz(4))
            .border(1)
            .border_color(colour)
            .text_size(look.sz(10))
            .font_weight(600)
            .text_color(colour)
            .child(text);
    }

    // Names "a" and "b" give "a, b"; an empty list gives an empty string, which a key row then
    // shows as "()".
    std::string joined(const std::vector<std::string>& names)
    {
        return fmt::format("{}", fmt::join(names, ", "));
    }

    // One row of the tree: what it shows and which item it stands for.
    struct Row {
        enum class Is : std::uint8_t { Table, Group, Column, Key, Foreign, PrimaryIndex, Index };
        Is is = Is::Table;
        // Table and PrimaryIndex rows carry 0 here and their builders don't read it.
        std::size_t at = 0; // the group, or the item's position in its list
    };

    // What the tree's rows read, made once per frame and shared by the rows built while
    // scrolling: the plan comes from the preview's statements, made from the same state.
    struct TreeFrame {
        ModifyActions actions;
        widget_kit::theme::AppTheme theme;
        components::Zoom sz;
        std::string table;
        dm::Selection selection;
        // Indexed by group: 0 columns, 1 keys, 2 foreign keys, 3 indexes. The captions, counts and
        // item kinds below use the same order, so a change to one must be made in all of them.
        std::array<bool, 4> expanded {};
        // Shared ownership keeps the plan alive for as long as the list can still ask for rows.
        std::shared_ptr<const dm::StatementCache::Made> made;
        std::vector<KeyDetail> keys, foreign; // the primary and unique keys, the foreign keys
        std::optional<KeyDetail> primary; // the first primary key, which heads the indexes
        std::vector<std::string> primary_columns; // of every primary key
        std::vector<Row> rows;
    };

    // Copies the action and the selection into the handler, so a click works without the frame.
    // The check matters because calling an empty `std::function` throws.
    components::ClickHandler select(const TreeFrame& f, dm::Selection sel)
    {
        return [select = f.actions.select, sel](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            if (select)
                select(app, sel);
        };
    }

    ui::AnyElement group_row(const TreeFrame& f, const Look& look, std::size_t group)
    {
        const auto& t = f.theme;
        static constexpr std::array<const char*, 4> captions { "columns", "keys", "foreign keys",
            "indexes" };
        const auto& plan = f.made->plan;
        // The primary key adds one to the indexes because it gets a row of its own there: two plan
        // indexes and a primary key show 3, the number of rows the open group has.
        const std::array<std::size_t, 4> counts { plan.columns.size(), f.keys.size(),
            f.foreign.size(), plan.indexes.size() + (f.primary ? 1 : 0) };
        return ui::into_element(
            tree_row(look, ui::ElementId("db_modify_group", static_cast<std::int64_t>(group)),
                f.selection == dm::Selection { Kind::Group, group, {} }, 22,
                [on_group = f.actions.group, group](
                    const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (on_group)
                        on_group(app, group);
                })
                .child(components::icon(look,
                    f.expanded[group] ? "icons/chevron_down.svg" : "icons/chevron_right.svg",
                    col(t.foreground.placeholder), 10))
                .child(components::icon(look, "icons/folder.svg", col(t.accent.foreground), 14))
                .child(ui::div().child(captions[group]))
                .child(detail(look, std::to_string(counts[group]), false)));
    }

    ui::AnyElement column_row(const TreeFrame& f, const Look& look, std::size_t n)
    {
        const auto& t = f.theme;
        const auto& c = f.made->plan.columns[n];
        // The selection is matched by the column's id, while `n` is just its place in the plan and
        // names the element.
        const bool selected = f.selection == dm::Selection { Kind::Column, c.id, {} };
        // The key icon follows the keys the server reported, not the column's primary flag: a
        // new or renamed column shows the column icon.
        const bool key = std::find(f.primary_columns.begin(), f.primary_columns.end(), c.spec.name)
            != f.primary_columns.end();
        // The key test comes first in the colour choice, so a key column keeps the warning colour
        // even when selected.
        auto row = tree_row(look, ui::ElementId("db_modify_column", static_cast<std::int64_t>(n)),
            selected, 42, select(f, { Kind::Column, c.id, {} }))
                       .child(components::icon(look, key ? "icons/key.svg" : "icons/db_column.svg",
                           col(key            ? t.status.warning.foreground
                                   : selected ? theme::tints(t).selection_text
                                              : t.foreground.secondary),
                           13))
                       .child(modify_mono(look, c.spec.name, 12.5F, col(t.foreground.emphasis))
                                  .flex_shrink())
                       .child(detail(look, column_detail(c.spec), selected));
        // A column without an `existing` spec is NEW however often it is edited. Otherwise the
        // whole spec is compared, so changing a type from int to bigint shows EDITED and changing
        // it back removes the mark.
        if (!c.existing)
            row.child(mark(look, "NEW", col(t.status.success.foreground)));
        else if (!(*c.existing == c.spec))
            row.child(mark(look, "EDITED", col(t.accent.foreground)));
        return ui::into_element(std::move(row));
    }

    ui::AnyElement key_row(const TreeFrame& f, const Look& look, bool foreign, std::size_t n)
    {
        const auto& t = f.theme;
        // `n` counts within the list that `foreign` chooses, so the same number means different
        // keys for the two kinds of row.
        const KeyDetail& k = (foreign ? f.foreign : f.keys)[n];
        std::string text = "(" + joined(k.columns) + ")";
        // A foreign key also names its target, as in "(order_id) → orders (id)"; other keys stop
        // after their own columns.
        if (const auto* fk = std::get_if<KeyDetail::Foreign>(&k.kind))
            text += fmt::format(" \u2192 {} ({})", fk->ref_table, joined(fk->ref_columns));
        // Keys have no id in the selection: they are matched by name, with 0 in the number's
        // place, and the click below must build the same shape for the row to light up.
        const bool selected = f.selection == dm::Selection { Kind::Key, 0, k.name };
        return ui::into_element(
            tree_row(look,
                ui::ElementId(
                    foreign ? "db_modify_fk" : "db_modify_key", static_cast<std::int64_t>(n)),
                selected, 42, select(f, { Kind::Key, 0, k.name }))
                .child(components::icon(look, "icons/key.svg",
                    col(foreign ? t.accent.foreground : t.status.warning.foreground), 13))
                .child(modify_mono(look, k.name, 12.5F, col(t.foreground.emphasis)))
                .child(detail(look, std::move(text), selected)));
    }

    // The primary key heads the indexes: it selects the key, and is never drawn as selected.
    ui::AnyElement primary_index_row(const TreeFrame& f, const Look& look)
    {
        // Requires `primary` to be set, which holds because `lay_out` adds this row only then. A
        // click highlights the key's own row in the keys group, if that group is open.
        const KeyDetail& k = *f.primary;
        return ui::into_element(
            tree_row(look, ui::ElementId("db_modify_pidx", 0), false, 42,
                select(f, { Kind::Key, 0, k.name }))
                .child(index_glyph(look))
                .child(modify_mono(look, k.name, 12.5F, col(look.theme.foreground.emphasis)))
                .child(detail(look, "(" + joined(k.columns) + ") unique", false)));
    }

    ui::AnyElement index_row(const TreeFrame& f, const Look& look, std::size_t n)
    {
        const auto& t = f.theme;
        const auto& x = f.made->plan.indexes[n];
        const bool selected = f.selection == dm::Selection { Kind::Index, x.id, {} };
        // An index's columns are already one string, so they are shown as they stand, for example
        // "(email) unique", without the joining that keys need.
        auto row
            = tree_row(look, ui::ElementId("db_modify_index", static_cast<std::int64_t>(n)),
                selected, 42, select(f, { Kind::Index, x.id, {} }))
                  .child(index_glyph(look))
                  .child(modify_mono(look, x.spec.name, 12.5F, col(t.foreground.emphasis)))
                  .child(detail(look, "(" + x.spec.columns + ")" + (x.spec.unique ? " unique" : ""),
                      selected));
        if (!x.existing)
            row.child(mark(look, "NEW", col(t.status.success.foreground)));
        return ui::into_element(std::move(row));
    }

    // `at` is a position in `rows` and is not checked here; the list's callback bounds it, and the
    // loading view passes 0, the table row that is always pushed first.
    ui::AnyElement tree_item(const TreeFrame& f, std::size_t at)
    {
        // Rebuilt from the frame's own theme and zoom, since the caller's `look` is not captured
        // by the list.
        const Look look { f.theme, f.sz };
        const auto& t = f.theme;
        const Row row = f.rows[at];
        switch (row.is) {
        case Row::Is::Table:
            return ui::into_element(
                tree_row(look, "db_modify_table", f.selection.kind == Kind::Table, 8,
                    select(f, { Kind::Table, 0, {} }))
                    .child(components::icon(
                        look, "icons/db_table.svg", col(t.foreground.secondary), 14))
                    .child(modify_mono(look, f.table, 12.5F, col(t.foreground.emphasis))
                               .font_weight(500)));
        case Row::Is::Group:
            return group_row(f, look, row.at);
        case Row::Is::Column:
            return column_row(f, look, row.at);
        case Row::Is::Key:
        case Row::Is::Foreign:
            return key_row(f, look, row.is == Row::Is::Foreign, row.at);
        case Row::Is::PrimaryIndex:
            return primary_index_row(f, look);
        case Row::Is::Index:
            // Leaves the switch for the return below it, so the function ends in a return whatever
            // the kind.
            break;
        }
        return index_row(f, look, row.at);
    }

    // The rows in order: the table, then each group and, while it is open, its items.
    void lay_out(TreeFrame& f)
    {
        using Is = Row::Is;
        // Needs the keys, `primary`, `expanded` and `made` in place, and the table row already
        // pushed. With two columns, a primary key and one index, and just the columns and indexes
        // open, the result is nine rows: table, columns, its two items, keys, foreign keys,
        // indexes, the primary key and the index.
        const auto& plan = f.made->plan;
        // The primary key is left out of the index count here because it is pushed separately,
        // ahead of the loop over the items.
        const std::array<std::size_t, 4> items { plan.columns.size(), f.keys.size(),
            f.foreign.size(), plan.indexes.size() };
        constexpr std::array<Is, 4> item_kind { Is::Column, Is::Key, Is::Foreign, Is::Index };
        for (std::size_t g = 0; g < 4; ++g) {
            f.rows.push_back({ Is::Group, g });
            // The header is pushed before this test, so a closed group keeps the row that opens it
            // again.
            if (!f.expanded[g])
                continue;
            if (g == 3 && f.primary)
                f.rows.push_back({ Is::PrimaryIndex, 0 });
            for (std::size_t i = 0; i < items[g]; ++i)
                f.rows.push_back({ item_kind[g], i });
        }
    }

} // namespace

// The ellipsis needs hidden overflow and unwrapped text together. The text is cut to 300
// characters before it is made printable, which bounds the work for a very long name or default.
ui::Div modify_mono(const Look& look, std::string text, float size, ui::Hsla colour)
{
    return ui::div()
        .overflow_hidden()
        .whitespace_nowrap()
        .text_ellipsis()
        .font_family(components::MONO_FAMILY)
        .text_size(look.sz(size))
        .text_color(colour)
        .child(tarvo_base::text::printable(tarvo_base::text::first_chars(text, 300)));
}

std::string column_detail(const dd::ColumnSpec& c)
{
    std::string out = c.data_type;
    if (c.auto_increment)
        out += " (auto increment)";
    // An empty expression means no default and adds nothing; type "int" with the default "0" reads
    // "int = 0".
    if (!c.default_expr.empty())
        out += " = " + c.default_expr;
    return out;
}

// The tree builds only the rows in sight; every row is 28 high with 1 between rows. The list
// pads its top and bottom, each row its sides.
ui::AnyElement render_modify_tree(const Look& look, const ModifyData& d, const ModifyActions& a)
{
    const auto& [t, sz] = look;
    // `state` must not be null, and `made` must be set once `loaded` is true, because the group
    // and item rows read its plan. Before that only the table row exists, and it uses the copied
    // name.
    const auto& s = *d.state;
    // The callback below runs after this function has returned, so it shares ownership of the
    // frame and nothing in it points back to `d` or `a`.
    auto f = std::make_shared<TreeFrame>();
    f->actions = a;
    f->theme = t;
    f->sz = sz;
    f->table = s.table;
    f->selection = s.selection;
    f->expanded = s.expanded;
    f->made = d.made;
    f->rows.push_back({ Row::Is::Table, 0 });
    if (s.loaded) {
        // Whatever is not a foreign key goes to the keys group. A primary key is listed there too,
        // and its columns are collected for the key icons.
        for (const auto& k : s.keys) {
            (is_foreign(k) ? f->foreign : f->keys).push_back(k);
            if (is_primary(k)) {
                // The first primary key wins the place at the head of the indexes, while the
                // columns of any later one still count for the icons.
                if (!f->primary)
                    f->primary = k;
                f->primary_columns.insert(
                    f->primary_columns.end(), k.columns.begin(), k.columns.end());
            }
        }
        lay_out(*f);
    }
    // The row count is fixed here, so `rows` must be complete by now. The zero minimum height lets
    // the list shrink to the panel and scroll instead of growing with its content.
    auto list = ui::uniform_list("db_modify_tree", f->rows.size(),
        [f](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
            std::vector<ui::AnyElement> out;
            out.reserve(end - first);
            // The range is checked against `rows` as well, so a request past the end yields fewer
            // elements rather than a read out of bounds.
            for (std::size_t i = first; i < end && i < f->rows.size(); ++i)
                out.push_back(ui::into_element(
                    ui::div().h(f->sz(29)).pb(1).px(f->sz(6)).child(tree_item(*f, i))));
            return out;
        })
                    .flex_1()
                    .min_h(0)
                    .py(sz(6));
    // While the structure is still being read, the list is dropped and the table row is drawn
    // directly with a message under it. The padding of 6 matches that of the list and its rows, so
    // the table row keeps its place when loading ends.
    if (s.loaded)
        return ui::into_element(std::move(list));
    return ui::into_element(ui::div()
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_h(0)
                                .p(sz(6))
                                .child(tree_item(*f, 0))
                                .child(ui::div()
                                           .px(sz(10))
                                           .py(sz(10))
                                           .text_size(sz(12.5F))
                                           .text_color(col(t.foreground.secondary))
                                           .child("Reading the table's structure\u2026")));
}

} // namespace tarvo_ui::view::db_session::modify

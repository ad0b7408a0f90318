// The Databases list page: the search row, the group filter row with its popover, the toolbar,
// the sections of tiles or rows and the empty card.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/components/list_inspector.hpp"
#include "tarvo-ui/view/vault/databases/render.hpp"
#include "tarvo-ui/view/vault/databases/render_parts.hpp"
#include "ui/overlay.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::databases {

using components::col;
using namespace parts;

namespace {

    using dbs::Access;
    using dbs::FormInput;
    using tarvo_core::model::Database;

    // Draws one database as a table row or as a tile, from the same data and with the same click
    // handler. The index becomes part of the element id, so it has to differ between items on the
    // page; render_section takes care of that. The first flag matters only to rows, where it
    // leaves out the top border.
    ui::Div render_item(const Look& look, const ItemData& item, std::int64_t index, bool rows,
        bool first, const ListActions& a)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // The callback and the id are captured by copy, because the handler runs on a later click
        // and must not lean on references into this call's arguments. A keyboard activation is
        // reported as one click whatever count the event carries, so it cannot pass for the
        // double-click that the page text asks for. An unset callback makes the click do nothing.
        auto click
            = [click = a.click, id = item.id](const ui::ClickEvent& e, ui::Window&, ui::App& app) {
                  if (click)
                      click(app, id, e.keyboard ? 1 : e.click_count);
              };
        auto connected_dot = [&](float side) {
            return ui::div().w(sz(side)).h(sz(side)).flex_none().rounded_full().bg(
                col(theme.status.success.foreground));
        };
        if (rows) {
            // Builds a cell without a width, so the caller must add either a fixed width or a grow
            // factor. The zero minimum width lets a cell shrink below the length of its text,
            // without which truncation would not set in.
            auto cell = [&](std::string_view text, ui::Hsla color) {
                return ui::div().min_w(0).text_size(sz(12)).text_color(color).truncate().child(
                    std::string(text));
            };
            // The growing columns start from a basis of 0, so their widths depend on the factors
            // alone and not on the text. Counting sz(n) as n, a row 668 wide loses 28 to padding,
            // 56 to four gaps and 204 to the two fixed columns. The remaining 380 splits by 1.3,
            // 1.5 and 1 into 130 for the name, 150 for the address and 100 for the route. The
            // heads in render_list repeat these numbers.
            auto name = ui::div()
                            .flex()
                            .flex_row()
                            .items_center()
                            .gap(sz(10))
                            .flex_grow(1.3F)
                            .flex_basis(0)
                            .min_w(0)
                            .child(engine_badge(look, item.engine, 24))
                            .child(line(look, item.name, 13, col(theme.foreground.primary)));
            // The dot goes inside the name cell, after the name, so a connected row keeps the same
            // columns as the others.
            if (item.connected)
                name.child(connected_dot(6));
            // The separator is a top border on the rows after the first, since the table around
            // them draws its own outer edge. The colours are captured by value because the hover
            // style is applied after this function has returned.
            return ui::div()
                .id(ui::ElementId("databases_row", index))
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(14))
                .h(sz(42))
                .px(sz(14))
                .cursor_pointer()
                .when(!first,
                    [c = col(theme.stroke.default_)](
                        ui::Div d) { return std::move(d).border_t(1).border_color(c); })
                .when(item.selected,
                    [bg = col(tints.active_fill)](ui::Div d) { return std::move(d).bg(bg); })
                .hover([h = col(theme.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                .on_click(std::move(click))
                .child(std::move(name))
                .child(cell(dbs::engine(item.engine).name, col(theme.foreground.secondary))
                           .w(sz(120))
                           .flex_none())
                .child(cell(item.address, col(theme.foreground.secondary))
                           .font_family(components::MONO_FAMILY)
                           .flex_grow(1.5F)
                           .flex_basis(0))
                .child(cell(item.through,
                    item.direct ? col(tints.muted_text) : col(theme.foreground.secondary))
                           .flex_grow(1)
                           .flex_basis(0))
                .child(cell(item.read_only ? "Read-only" : "Read/write",
                    item.read_only ? col(theme.status.warning.foreground) : col(tints.muted_text))
                           .w(sz(84))
                           .flex_none());
        }
        // A tile shows only the engine badge, name and address. The route and the access mode
        // appear in the row layout alone. The border is there in both states and changes only its
        // colour, so selecting a tile does not shift its content.
        auto tile
            = ui::div()
                  .id(ui::ElementId("databases_card", index))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(12))
                  .h(sz(56))
                  .px(sz(14))
                  .rounded(sz(10))
                  .cursor_pointer()
                  .border(1)
                  .bg(item.selected ? col(tints.choice_fill) : col(tints.card_fill))
                  .border_color(
                      item.selected ? col(tints.accent_outline) : col(theme.stroke.default_))
                  .hover(
                      [h = col(theme.interaction.selected_background)](ui::Style& s) { s.bg(h); })
                  .on_click(std::move(click))
                  .child(engine_badge(look, item.engine, 34))
                  .child(ui::div()
                             .flex_1()
                             .min_w(0)
                             .flex()
                             .flex_col()
                             .gap(sz(2))
                             .child(line(look, item.name, 13.5F, col(theme.foreground.primary)))
                             .child(line(look, item.address, 11, col(theme.foreground.secondary))
                                        .font_family(components::MONO_FAMILY)));
        // Added after the text column, which takes up the free width, so the dot ends up at the
        // right edge of the tile.
        if (item.connected)
            tile.child(connected_dot(7));
        return tile;
    }

    // Draws a heading and, unless the section is folded, its items as one table or as a grid of
    // tiles. The index is the section's position in the list data. It feeds the element ids and is
    // also what the fold callback receives, so the receiver must count sections in the same order.
    // The width is used only for tiles.
    ui::Div render_section(const Look& look, const SectionData& s, std::size_t index, bool rows,
        float width, const ListActions& a)
    {
        const auto& [theme, sz] = look;
        // The click sits on a wrapper around the heading, which is drawn in both states, so a
        // folded section can be opened again.
        auto section = ui::div().flex().flex_col().gap(sz(10)).child(
            ui::div()
                .id(ui::ElementId("databases_section", static_cast<std::int64_t>(index)))
                .cursor_pointer()
                .on_click(on(a.fold, index))
                .child(section_heading(look, s.color, s.title, s.count, s.folded)));
        // A folded section returns here with its heading alone, and none of its items are built.
        // The count in the heading comes from its own field, so it does not depend on this.
        if (s.folded)
            return section;
        // Gives each section its own range of a thousand item numbers, because the id names are
        // shared by all sections. Item 5 of section 2 becomes 2005, and the first item of section
        // 3 becomes 3000. The numbers stay distinct as long as a section holds no more than 1000
        // items.
        const auto base = static_cast<std::int64_t>(index) * 1000;
        if (rows) {
            // The table clips its content, so that the square backgrounds of selected or hovered
            // rows do not stick out past the rounded corners.
            auto table = ui::div()
                             .flex()
                             .flex_col()
                             .rounded(sz(10))
                             .overflow_hidden()
                             .bg(col(theme.surface.panel))
                             .border(1)
                             .border_color(col(theme.stroke.default_));
            for (std::size_t i = 0; i < s.items.size(); ++i)
                table.child(render_item(
                    look, s.items[i], base + static_cast<std::int64_t>(i), true, i == 0, a));
            return std::move(section).child(std::move(table));
        }
        // Tiles are collected first because the grid helper takes them all at once, together with
        // the width available to it.
        std::vector<ui::Div> tiles;
        for (std::size_t i = 0; i < s.items.size(); ++i)
            tiles.push_back(render_item(
                look, s.items[i], base + static_cast<std::int64_t>(i), false, i == 0, a));
        return std::move(section).child(tile_grid(look, std::move(tiles), width));
    }

    // Builds the group picker that opens under the Filter button: a search row, the list of groups
    // and a line of key hints. It holds no state of its own. The cursor, the query and the chosen
    // flags come in with the data, and changes go out through the callbacks.
    ui::Div render_popover(const Look& look, const FilterData& d, const ListActions& a)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // The surface has no padding of its own, so the dividing lines of the search row and the
        // footer run from edge to edge. Each part sets its own inner spacing instead, and the
        // clipping keeps them within the surface's outline.
        auto surface = components::menu_surface(look)
                           .id("databases_filter_popover")
                           .w(sz(320))
                           .p(0)
                           .overflow_hidden()
                           .on_mouse_down(ui::MouseButton::Left, stop_press);
        auto search = ui::div()
                          .flex()
                          .flex_row()
                          .items_center()
                          .gap(sz(9))
                          .h(sz(42))
                          .px(sz(14))
                          .border_b(1)
                          .border_color(col(theme.stroke.default_))
                          .child(components::icon(
                              look, "icons/search.svg", col(theme.foreground.placeholder), 13));
        // Without a search view the row still shows its icon and count. The count then follows the
        // icon directly, because the view's container is what fills the space between them.
        if (d.search)
            search.child(
                ui::div().flex_1().min_w(0).text_size(sz(13)).child(ui::AnyView(*d.search)));
        search.child(chrome::mono(look, d.count));
        surface.child(std::move(search));
        auto list = ui::div().flex().flex_col().gap(sz(2)).p(sz(6));
        // Limits the highlight to an existing row for this drawing only; the cursor in the data is
        // left as it is. With 3 rows and a cursor of 7, row 2 is highlighted. The empty list is
        // handled apart because the size is unsigned, and 0 minus 1 would wrap round to a huge
        // number.
        const std::size_t drawn = d.rows.empty() ? 0 : std::min(d.cursor, d.rows.size() - 1);
        for (std::size_t i = 0; i < d.rows.size(); ++i) {
            const auto& g = d.rows[i];
            // The box only shows whether the group is chosen. The click that toggles it belongs to
            // the whole row, and the fixed size keeps the counts aligned in both states.
            auto box = ui::div()
                           .w(sz(16))
                           .h(sz(16))
                           .flex()
                           .flex_none()
                           .items_center()
                           .justify_center()
                           .rounded(sz(4));
            if (g.chosen)
                box = std::move(box)
                          .bg(col(theme.accent.solid))
                          .child(components::icon(
                              look, "icons/check.svg", col(theme.accent.on_solid), 11));
            else
                box = std::move(box).border(1).border_color(col(theme.stroke.control));
            // The element id uses the row's position, but the toggle callback gets the group's own
            // id, so a click names the right group even when a query has changed which rows are
            // listed. There is no hover style here. Moving the mouse reports the position through
            // hover_row, and the highlight is drawn from the cursor alone, so at most one row is
            // lit.
            list.child(
                ui::div()
                    .id(ui::ElementId("databases_filter_row", static_cast<std::int64_t>(i)))
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(10))
                    .h(sz(36))
                    .px(sz(10))
                    .rounded(sz(7))
                    .cursor_pointer()
                    .when(i == drawn,
                        [bg = col(theme.interaction.selected_background)](
                            ui::Div r) { return std::move(r).bg(bg); })
                    .on_mouse_move([hover = a.hover_row, i](
                                       const ui::MouseMoveEvent&, ui::Window&, ui::App& app) {
                        if (hover)
                            hover(app, i);
                    })
                    .on_mouse_down(ui::MouseButton::Left, stop_press)
                    .on_click(on(a.toggle_group, g.id))
                    .child(ui::div().w(sz(8)).h(sz(8)).flex_none().rounded_full().bg(hex(g.color)))
                    .child(ui::div()
                               .flex_1()
                               .min_w(0)
                               .truncate()
                               .text_size(sz(13))
                               .text_color(col(theme.foreground.primary))
                               .child(g.name))
                    .child(chrome::mono(look, std::to_string(g.count)))
                    .child(std::move(box)));
        }
        // The message replaces the rows and quotes the query as it was typed: for "prod" it reads
        // No group matches “prod”. The search row above stays in place, so the query can still be
        // changed.
        if (d.rows.empty())
            list.child(ui::div()
                           .px(sz(10))
                           .py(sz(14))
                           .text_size(sz(12.5F))
                           .text_color(col(tints.muted_text))
                           .child(fmt::format("No group matches \u201c{}\u201d", d.query)));
        surface.child(std::move(list));
        // These hints are plain text; nothing in this function listens for the keys they name.
        surface.child(ui::div()
                          .flex()
                          .flex_row()
                          .items_center()
                          .gap(sz(14))
                          .h(sz(30))
                          .px(sz(14))
                          .border_t(1)
                          .border_color(col(theme.stroke.default_))
                          .text_size(sz(11))
                          .text_color(col(tints.muted_text))
                          .child("\u2191 \u2193 move")
                          .child("\u21b5 toggle")
                          .child("esc close"));
        return surface;
    }

    // Lays out the Filter button, the popover when it is open, the group chips and the Clear link.
    // The row may wrap, so many chips continue on a further line. Chips and popover rows come from
    // two separate lists but call the same toggle callback with a group id, so both act on a group
    // in the same way.
    ui::Div render_filter_row(const Look& look, const FilterData& d, const ListActions& a)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        auto row = ui::div()
                       .flex()
                       .flex_row()
                       .flex_wrap()
                       .items_center()
                       .gap(sz(6))
                       .pt(sz(10))
                       .px(sz(18))
                       .flex_none();
        // Shared by the label and the icon, so that they change colour together.
        const ui::Hsla text
            = d.active ? col(theme.accent.foreground) : col(theme.foreground.primary);
        // The accent look follows the active flag and not the open flag: a filter can be in force
        // while its popover is closed, and the popover can be open with nothing filtered.
        auto button
            = ui::div()
                  .id("databases_filter_button")
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(7))
                  .h(sz(28))
                  .pl(sz(10))
                  .pr(sz(5))
                  .rounded(sz(7))
                  .border(1)
                  .cursor_pointer()
                  .text_size(sz(12.5F))
                  .font_weight(500)
                  .text_color(text)
                  .border_color(d.active ? col(tints.accent_outline) : col(theme.stroke.control))
                  .when(d.active,
                      [bg = col(tints.choice_fill)](ui::Div b) { return std::move(b).bg(bg); })
                  .on_mouse_down(ui::MouseButton::Left, stop_press)
                  .on_click(on(a.toggle_filter))
                  .child(components::icon(look, "icons/filter.svg", text, 13))
                  .child("Filter");
        // The badge shows also without a chord, empty.
        button.child(ui::div()
                         .flex()
                         .items_center()
                         .h(sz(18))
                         .px(sz(5))
                         .rounded(sz(4))
                         .bg(col(theme.surface.input))
                         .font_family(components::MONO_FAMILY)
                         .text_size(sz(10.5F))
                         .child(d.chord));
        // The popover becomes a sibling of the button inside this wrapper. As a child of the
        // button it would fall under the button's own click handler and text style.
        auto wrapper = ui::div().relative().child(std::move(button));
        // Priority 2 belongs together with the catcher of priority 1 in render_page. The popover
        // must lie above the catcher, or a click on a group would land on the catcher and close
        // the popover. This flag and the filter_open argument there arrive separately and have to
        // agree.
        if (d.open)
            wrapper.child(ui::deferred(ui::anchored()
                                           .offset({ 0, sz(34) })
                                           .fit(ui::Fit::SnapToWindowWithMargin)
                                           .child(render_popover(look, d, a)))
                              .priority(2));
        row.child(std::move(wrapper));
        for (std::size_t i = 0; i < d.chips.size(); ++i) {
            const auto& g = d.chips[i];
            // One group colour serves for the dot, the border of a chosen chip and, at 12 percent
            // opacity, its fill.
            const ui::Hsla c = hex(g.color);
            // The one-pixel border is present whether or not the chip is chosen, and only its
            // colour changes, so toggling a chip does not move its neighbours.
            row.child(
                ui::div()
                    .id(ui::ElementId("databases_group_chip", static_cast<std::int64_t>(i)))
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(7))
                    .h(sz(28))
                    .px(sz(10))
                    .rounded(sz(7))
                    .border(1)
                    .cursor_pointer()
                    .text_size(sz(12.5F))
                    .text_color(
                        g.chosen ? col(theme.foreground.emphasis) : col(theme.foreground.secondary))
                    .border_color(g.chosen ? c : col(theme.stroke.control))
                    .when(g.chosen,
                        [c](ui::Div chip) { return std::move(chip).bg(with_alpha(c, 0.12F)); })
                    .on_mouse_down(ui::MouseButton::Left, stop_press)
                    .on_click(on(a.toggle_group, g.id))
                    .child(ui::div().w(sz(7)).h(sz(7)).flex_none().rounded_full().bg(c))
                    .child(g.name));
        }
        // Whether Clear appears is a flag of its own in the data. It is not worked out here from
        // the active flag or from the chips.
        if (d.clear)
            row.child(ui::div()
                          .id("databases_filter_clear")
                          .px(sz(6))
                          .cursor_pointer()
                          .text_size(sz(12))
                          .text_color(col(theme.accent.foreground))
                          .hover([c = col(theme.accent.foreground)](ui::Style& s) {
                              s.underline({ c, 1 });
                          })
                          .on_click(on(a.clear_filter))
                          .child("Clear"));
        return row;
    }

    // Draws the controls above the list from the current data. A click only reports the wanted
    // value, and a control looks different once the page is drawn again with changed data.
    ui::Div render_toolbar(const Look& look, const ListData& d, const ListActions& a)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // The value is the layout this button asks for, true for rows and false for tiles, while
        // active tells whether that layout is the current one. The button sends its fixed value
        // instead of flipping the present one, so clicking the active button again asks for the
        // same layout.
        auto layout_button = [&](const char* id, const char* icon, bool active, bool value) {
            return ui::div()
                .id(id)
                .w(sz(28))
                .h(sz(24))
                .flex()
                .items_center()
                .justify_center()
                .rounded(sz(5))
                .cursor_pointer()
                .when(active,
                    [bg = col(theme.interaction.selected_background)](
                        ui::Div b) { return std::move(b).bg(bg); })
                .on_click(on(a.layout, value))
                .child(components::icon(look, icon,
                    active ? col(theme.foreground.emphasis) : col(theme.foreground.secondary), 13));
        };
        // The empty growing element in the middle takes the free width, which keeps the layout and
        // inspector buttons at the right edge. For grouping, false stands for groups and true for
        // engines, matching the by_engine flag that marks the selected segment.
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(6))
            .h(sz(52))
            .px(sz(18))
            .flex_none()
            .child(ui::div()
                       .id("databases_new")
                       .tab_stop()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(7))
                       .h(sz(30))
                       .pl(sz(10))
                       .pr(sz(12))
                       .rounded(sz(8))
                       .border(1)
                       .cursor_pointer()
                       .bg(col(tints.primary_fill))
                       .border_color(col(tints.primary_border))
                       .text_color(col(tints.primary_text))
                       .text_size(sz(12.5F))
                       .hover([h = col(tints.primary_hover)](ui::Style& s) { s.bg(h); })
                       .focus(components::focus_ring(theme))
                       .on_mouse_down(ui::MouseButton::Left, stop_press)
                       .on_click(on(a.new_database))
                       .child(components::icon(look, "icons/plus.svg", col(tints.primary_text), 13))
                       .child("New database"))
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(8))
                       .child(ui::div()
                                  .text_size(sz(12))
                                  .text_color(col(tints.muted_text))
                                  .child("Group by"))
                       .child(components::segmented(look, "databases_group_by",
                           { { "Group", on(a.group_by, false), !d.by_engine },
                               { "Engine", on(a.group_by, true), d.by_engine } })))
            .child(ui::div().flex_1())
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .gap(sz(2))
                       .p(sz(2))
                       .rounded(sz(7))
                       .bg(col(tints.chip_fill))
                       .child(layout_button("databases_grid", "icons/grid.svg", !d.rows, false))
                       .child(layout_button("databases_rows", "icons/list.svg", d.rows, true)))
            .child(square_button(look, "databases_inspector_toggle", "icons/panel_right.svg",
                d.inspector_shown, 15, a.toggle_inspector));
    }

} // namespace

// Puts the page together: the search field, filter row and toolbar stay fixed at the top, and only
// the content below them scrolls. The content is built first because it is moved into the
// scrolling column at the end.
ui::AnyElement render_list(const Look& look, const ListData& d, const ListActions& a)
{
    const auto& [theme, sz] = look;
    const auto tints = tarvo_ui::theme::tints(theme);
    // Only a count of exactly 1 takes the singular, so the line reads "1 database" but "0
    // databases" and "2 databases".
    auto content = ui::div().flex().flex_col().gap(sz(20)).child(
        ui::div()
            .flex()
            .flex_row()
            .items_center()
            .text_size(sz(11.5F))
            .text_color(col(tints.muted_text))
            .child(
                ui::div()
                    .font_family(components::MONO_FAMILY)
                    .child(fmt::format("{} {}", d.shown, d.shown == 1 ? "database" : "databases")))
            .child(ui::div().flex_1())
            .child("Double-click a database to connect"));
    // The column heads appear once, above all sections, and only in the row layout. With no
    // database shown they are left out, so they do not stand over an empty page.
    if (d.rows && d.shown > 0) {
        auto head = [&](const char* text) {
            return ui::div()
                .min_w(0)
                .text_size(sz(11))
                .font_weight(600)
                .text_color(col(theme.foreground.placeholder))
                .child(text);
        };
        // The gap, the side padding, the fixed widths of 120 and 84 and the grow factors 1.3, 1.5
        // and 1 are the same as in the rows of render_item. They must be changed in both places
        // together, or the heads no longer stand over their columns.
        content.child(ui::div()
                          .flex()
                          .flex_row()
                          .items_center()
                          .gap(sz(14))
                          .h(sz(24))
                          .px(sz(14))
                          .child(head("NAME").flex_grow(1.3F).flex_basis(0))
                          .child(head("ENGINE").w(sz(120)).flex_none())
                          .child(head("ADDRESS").flex_grow(1.5F).flex_basis(0))
                          .child(head("THROUGH").flex_grow(1).flex_basis(0))
                          .child(head("ACCESS").w(sz(84)).flex_none()));
    }
    // Read before the sections are built, so the tiles are arranged for the value held at this
    // moment. A width that is not set counts as 0.
    const float width = d.width ? *d.width : 0.0F;
    for (std::size_t i = 0; i < d.sections.size(); ++i)
        content.child(render_section(look, d.sections[i], i, d.rows, width, a));
    // The card depends only on its own field, not on whether the section list is empty, and it
    // comes after any sections drawn above.
    if (d.empty)
        content.child(empty_card(look, d.empty->title, d.empty->text));
    // The zero minimum sizes let the page become smaller than its content. Without them a long
    // list could stretch the column instead of scrolling inside it.
    return ui::into_element(ui::div()
                                .id("databases_page")
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_w(0)
                                .min_h(0)
                                .child(ui::div().pt(sz(14)).px(sz(18)).flex_none().child(
                                    search_field(look, d.search, d.count_text, d.find_badge)))
                                .child(render_filter_row(look, d.filter, a))
                                .child(render_toolbar(look, d, a))
                                .child(components::scroll_column("databases_list")
                                           .px(sz(18))
                                           .pt(sz(4))
                                           .pb(sz(28))
                                           .child(measured(d.width, std::move(content)))));
}

// Places the finished list beside the inspector, if there is one, and adds the layer that closes
// the filter popover. Both elements are taken by value and moved on, so the caller hands them
// over.
ui::AnyElement render_page(ui::AnyElement list, std::optional<ui::AnyElement> inspector,
    bool filter_open, const PageActions& actions)
{
    // The press callback is registered for the capture phase, so it hears of a mouse press before
    // the elements inside the row handle it. The relative position makes the row the frame that
    // the catcher below is stretched over.
    auto row
        = components::list_beside_inspector("databases_page", std::move(list), std::move(inspector))
              .relative()
              .capture_any_mouse_down(actions.press);
    // While the filter is open, an invisible layer covers the list and the inspector, and a click
    // on it closes the popover. Its priority of 1 puts it above the page but below the popover's
    // 2, so the first click outside only closes the popover and does not also act on what lies
    // beneath.
    if (filter_open)
        row.child(ui::deferred(ui::div()
                                   .id("databases_popover_catcher")
                                   .absolute()
                                   .inset(0)
                                   .on_click(parts::on(actions.close_filter)))
                      .priority(1));
    return ui::into_element(std::move(row));
}

} // namespace tarvo_ui::view::vault::databases

/*
 * Turns plain data structs into the element trees of the saved-connection list, the engine picker
 * and the inspector. The three render functions at the end are the entry points, and the helpers
 * before them build the parts. User input goes back through the action structs, whose callbacks
 * may be empty, so handlers test them before calling. The one value written here is the shared
 * width cell: measured() stores the laid-out width and asks for another frame, in which tile_grid
 * picks its column count from it. Sizes are given unscaled and pass through `look.sz`.
 */
#include "tarvo-ui/view/vault/databases/render.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "ui/overlay.hpp"

#include <fmt/format.h>

#include <cmath>

namespace tarvo_ui::view::vault::databases {

using components::col;

namespace {

    using dbs::Access;
    using dbs::FormInput;
    using tarvo_core::model::Database;

    // Mouse-down handler for controls lying on top of something else that may listen for the
    // press, such as a popover over the list or an icon inside a field. It ends only the press;
    // the click handler set beside it still does the work.
    void stop(const ui::MouseDownEvent&, ui::Window&, ui::App& app)
    {
        app.stop_propagation();
    }

    // Wraps an action as a click handler. The action is moved into the handler, so it does not
    // depend on the caller's struct living on, and an empty one is tested at click time: the
    // control is still drawn and simply does nothing.
    components::ClickHandler on(Action action)
    {
        return [action = std::move(action)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            if (action)
                action(app);
        };
    }

    // The same for an action with an argument; both are copied into the handler. T is deduced from
    // the two parameters together, so the value must have exactly the action's type. That is why
    // segments_of and the colour loop count in `std::uint8_t` and not in `int`.
    template <class T> components::ClickHandler on(const With<T>& action, T value)
    {
        return [action, value](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            if (action)
                action(app, value);
        };
    }

    ui::Hsla hex(std::string_view text)
    {
        return col(tarvo_ui::theme::hex(text));
    }

    // Replaces the alpha and does not multiply it: a colour that was already half transparent
    // comes out at exactly `a`. The colour is taken by value, so the caller's own stays as it was.
    ui::Hsla with_alpha(ui::Hsla c, float a)
    {
        c.a = a;
        return c;
    }

    // Fixed-width text that does not truncate, used for counts, key badges and the address
    // preview. Callers that need it to keep its width in a row add flex_none themselves.
    ui::Div mono_text(const Look& look, std::string_view text, float size, ui::Hsla color)
    {
        return ui::div()
            .font_family(components::MONO_FAMILY)
            .text_size(look.sz(size))
            .text_color(color)
            .child(std::string(text));
    }

    // One line of text that is cut when space runs out. `min_w(0)` matters here: a flex child
    // otherwise refuses to get narrower than its text, and a long name would push its neighbours
    // out instead of being truncated.
    ui::Div line(const Look& look, std::string_view text, float size, ui::Hsla color)
    {
        return ui::div()
            .min_w(0)
            .text_size(look.sz(size))
            .text_color(color)
            .truncate()
            .child(std::string(text));
    }

    /// The engine's square badge: its letters in its colour on a faint fill of that colour.
    ui::Div engine_badge(const Look& look, DbEngine engine, float side)
    {
        // The corner radius follows the side, so the badge keeps its shape at each size in use: a
        // side of 24 gives 6.24 and one of 34 gives 8.84, before scaling.
        return components::engine_tile(look, engine, side).rounded(look.sz(0.26F * side));
    }

    // A 28 by 28 icon button. `active` gives it the hover fill permanently and a stronger icon
    // colour, which the toolbar uses to show that the inspector is open; the inspector's header
    // passes false for its one-shot buttons.
    ui::Div square_button(const Look& look, std::string id, std::string_view icon, bool active,
        float icon_size, Action action)
    {
        const auto& [theme, sz] = look;
        return ui::div()
            .id(std::move(id))
            .w(sz(28))
            .h(sz(28))
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .rounded(sz(7))
            .cursor_pointer()
            .when(active,
                [bg = col(theme.interaction.hover_background)](
                    ui::Div d) { return std::move(d).bg(bg); })
            .hover([h = col(theme.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .on_mouse_down(ui::MouseButton::Left, stop)
            .on_click(on(std::move(action)))
            .child(components::icon(look, icon,
                active ? col(theme.foreground.primary) : col(theme.foreground.secondary),
                icon_size));
    }

    // `flex_none` keeps the square from being squeezed when a long title shares its row.
    ui::Div swatch(const Look& look, float side, float radius, ui::Hsla fill)
    {
        return ui::div()
            .w(look.sz(side))
            .h(look.sz(side))
            .flex_none()
            .rounded(look.sz(radius))
            .bg(fill);
    }

    /// The line above a section: fold chevron, colour swatch, title, count and a rule.
    ui::Div section_heading(const Look& look, std::string_view color, std::string_view title,
        std::size_t count, std::optional<bool> folded)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        auto d = ui::div().flex().flex_row().items_center().gap(sz(9)).h(sz(24));
        // The chevron has three cases: true draws it pointing right, false draws it pointing down,
        // and no value leaves it out altogether. The picker uses the last, since its sections do
        // not fold, while the list passes the section's state.
        if (folded)
            d.child(components::icon(look,
                *folded ? "icons/chevron_right.svg" : "icons/chevron_down.svg",
                col(theme.foreground.placeholder), 10));
        // The last child is the rule: one pixel high whatever the scale, and `flex_1` lets it take
        // the width that title and count leave over.
        return std::move(d)
            .child(swatch(look, 9, 3, hex(color)))
            .child(ui::div()
                       .text_size(sz(13))
                       .font_weight(600)
                       .text_color(col(theme.foreground.primary))
                       .child(std::string(title)))
            .child(mono_text(look, std::to_string(count), 11, col(tints.muted_text)))
            .child(ui::div().flex_1().min_w(0).h(1).bg(col(theme.stroke.default_)));
    }

    /// Tiles in equal columns: 3 before the first measurement, else as many 240-wide tiles as
    /// fit; the last line is padded so its tiles keep the column width.
    ui::Div tile_grid(const Look& look, std::vector<ui::Div> tiles, float width)
    {
        const auto& sz = look.sz;
        // `width` is the measured width in scaled units, so the scale factor goes along to compare
        // it with the unscaled tile width. The loop below steps by the result and would not end on
        // zero, so tile_columns has to return at least 1.
        const std::size_t columns = dbs::tile_columns(width, sz.factor);
        auto grid = ui::div().flex().flex_col().gap(sz(8));
        for (std::size_t at = 0; at < tiles.size(); at += columns) {
            auto row = ui::div().flex().flex_row().gap(sz(8));
            // Runs over the full column count even past the last tile, adding empty cells there.
            // Seven tiles in three columns start rows at 0, 3 and 6; the last row holds tile 6 and
            // two empty cells, so the tile is a third wide and not stretched across.
            for (std::size_t i = at; i < at + columns; ++i) {
                auto cell = ui::div().flex_1().flex_basis(0).min_w(0);
                if (i < tiles.size())
                    cell.child(std::move(tiles[i]));
                row.child(std::move(cell));
            }
            grid.child(std::move(row));
        }
        return grid;
    }

    /// Writes the laid-out width of its child into the cell and redraws when it moved.
    ui::Div measured(const std::shared_ptr<float>& cell, ui::Div child)
    {
        // The wrapper has a single child, so the first of the bounds reported after layout is the
        // width wanted. The cell is held by shared pointer, and the handler's copy keeps it alive
        // until the frame is done.
        return ui::div()
            .w_full()
            .child(std::move(child))
            .on_children_prepainted(
                [cell](std::span<const ui::Bounds> bounds, ui::Window& window, ui::App&) {
                    if (bounds.empty() || !cell)
                        return;
                    // The half-pixel tolerance lets the redraw settle. From 0, a layout 742 wide
                    // stores 742 and refreshes; the next frame measures 742 again, finds no
                    // difference and stops. Refreshing without the test would ask for a new frame
                    // on every frame.
                    if (std::fabs(bounds.front().size.width - *cell) > 0.5F) {
                        *cell = bounds.front().size.width;
                        // The width is known only after this frame's tiles were placed, so a
                        // changed column count can't show until the frame requested here.
                        window.refresh();
                    }
                });
    }

    // Stands in for the sections when there is nothing to list, in both the list and the picker.
    // It has no set height: the vertical padding of 56 above and below makes the room.
    ui::Div empty_card(const Look& look, std::string_view title, std::string_view text)
    {
        const auto& [theme, sz] = look;
        return ui::div()
            .flex()
            .flex_col()
            .items_center()
            .gap(sz(8))
            .py(sz(56))
            .rounded(sz(10))
            .border(1)
            .border_color(col(theme.stroke.default_))
            .child(ui::div()
                       .text_size(sz(14))
                       .font_weight(500)
                       .text_color(col(theme.foreground.primary))
                       .child(std::string(title)))
            .child(ui::div()
                       .text_size(sz(12.5F))
                       .text_color(col(theme.foreground.secondary))
                       .child(std::string(text)));
    }

    // Shared by the list and the picker. `count` and `badge` are optional trailing texts, left out
    // when empty, and the badge gets a border so that it reads as a key.
    ui::Div search_field(const Look& look, const ui::Entity<TextInput>* input,
        std::string_view count, std::string_view badge)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // The input is passed by pointer and may be null. The caller then gets an empty div, which
        // it can add to its layout without a test of its own; the frame below dereferences the
        // pointer.
        if (!input)
            return ui::div();
        auto frame = components::input_frame(look, *input,
            ui::into_element(
                components::icon(look, "icons/search.svg", col(theme.foreground.placeholder), 15)))
                         .h(sz(40))
                         .rounded(sz(9))
                         .pl(sz(14))
                         .pr(sz(12))
                         .gap(sz(10))
                         .text_size(sz(13.5F));
        if (!count.empty())
            frame.child(mono_text(look, count, 11.5F, col(tints.muted_text)).flex_none());
        if (!badge.empty())
            frame.child(ui::div()
                            .flex()
                            .flex_none()
                            .items_center()
                            .h(sz(20))
                            .px(sz(6))
                            .rounded(sz(5))
                            .border(1)
                            .border_color(col(theme.stroke.control))
                            .child(mono_text(look, badge, 11, col(theme.foreground.secondary))));
        return frame;
    }

    /// The 30 by 18 on/off switch; the row it sits in takes the click.
    ui::Div switch_look(const Look& look, bool on_state)
    {
        // The padding of 2 leaves an inner area of 26 by 14, and the knob of 14 fills its height
        // exactly. Moving it to the end therefore shifts it by 12. Nothing here handles a click,
        // so a caller must put it inside a clickable row.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .w(sz(30))
            .h(sz(18))
            .p(sz(2))
            .rounded_full()
            .bg(on_state ? col(tints.toggle_fill) : col(theme.stroke.control))
            .when(on_state, [](ui::Div d) { return std::move(d).justify_end(); })
            .child(ui::div().w(sz(14)).h(sz(14)).rounded_full().bg(
                on_state ? col(tints.toggle_knob) : col(theme.foreground.secondary)));
    }

    // ----- list -----

    ui::Div render_item(const Look& look, const ItemData& item, std::int64_t index, bool rows,
        bool first, const ListActions& a)
    {
        // Draws one connection either as a table row or as a tile. Both report clicks through the
        // same handler; the row has columns for engine, route and access mode, while the tile
        // shows name and address alone.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // The handler copies the callback and the id, because `item` belongs to this frame's data.
        // The click count is passed on so that the receiver can tell a single click from a double
        // one; activation by keyboard is reported as 1.
        auto click
            = [click = a.click, id = item.id](const ui::ClickEvent& e, ui::Window&, ui::App& app) {
                  if (click)
                      click(app, id, e.keyboard ? 1 : e.click_count);
              };
        auto connected_dot = [&](float side) {
            return ui::div().w(sz(side)).h(sz(side)).flex_none().rounded_full().bg(
                col(theme.status.success.foreground));
        };
        // The column sizes here have to match the headings in render_list. At scale 1 a row 1048
        // wide loses 28 to padding, 56 to four gaps and 204 to the fixed columns. The remaining
        // 760 is shared as 1.3, 1.5 and 1: name 260, address 300, route 200.
        if (rows) {
            // Returns the cell without a width, so that each column can add either a fixed width
            // or a grow factor. `min_w(0)` allows the growing ones to shrink and truncate.
            auto cell = [&](std::string_view text, ui::Hsla color) {
                return ui::div().min_w(0).text_size(sz(12)).text_color(color).truncate().child(
                    std::string(text));
            };
            // The name column holds badge, name and, when connected, the dot. The basis of 0 makes
            // its share depend on the grow factor and not on how long the name is, which keeps the
            // columns aligned from row to row.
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
            // Added inside the name column, so a connected row keeps the same column positions as
            // the others.
            if (item.connected)
                name.child(connected_dot(6));
            // The separator is a top border on each row but the first, whose upper edge is already
            // drawn by the table's own border. The selected fill comes before the hover style, so
            // a selected row still reacts to the pointer.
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
        // The border is one pixel wide whether or not the tile is selected; only its colour
        // changes, so selecting a tile does not move its content.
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
        // The text column takes the free width, so the dot ends up at the tile's right edge.
        if (item.connected)
            tile.child(connected_dot(7));
        return tile;
    }

    ui::Div render_section(const Look& look, const SectionData& s, std::size_t index, bool rows,
        float width, const ListActions& a)
    {
        // The heading is drawn for open and folded sections alike, since clicking it is what folds
        // and unfolds. The fold action receives the section's position in this frame's list, not a
        // stable id.
        const auto& [theme, sz] = look;
        auto section = ui::div().flex().flex_col().gap(sz(10)).child(
            ui::div()
                .id(ui::ElementId("databases_section", static_cast<std::int64_t>(index)))
                .cursor_pointer()
                .on_click(on(a.fold, index))
                .child(section_heading(look, s.color, s.title, s.count, s.folded)));
        // A folded section is its heading alone. The count in the heading comes from `s.count` and
        // not from the items, so it does not depend on what is drawn below.
        if (s.folded)
            return section;
        // Element ids have to be distinct across sections, so each section gets a block of 1000:
        // item 5 of section 2 has id 2005. This holds as long as a section has at most 1000 items.
        const auto base = static_cast<std::int64_t>(index) * 1000;
        if (rows) {
            // One bordered box around all rows; clipping the overflow keeps the fills of the first
            // and last row inside the rounded corners.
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
        // The tiles are built first and handed over whole, because tile_grid has to know how many
        // there are to fill up the last line.
        std::vector<ui::Div> tiles;
        for (std::size_t i = 0; i < s.items.size(); ++i)
            tiles.push_back(render_item(
                look, s.items[i], base + static_cast<std::int64_t>(i), false, i == 0, a));
        return std::move(section).child(tile_grid(look, std::move(tiles), width));
    }

    ui::Div render_popover(const Look& look, const FilterData& d, const ListActions& a)
    {
        // The group filter's menu: a search line with a count, one row per group and a strip of
        // key hints. It draws what FilterData says and handles no keys itself.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // The surface's own padding is set to zero so that the search line's lower border and the
        // hint strip's upper border reach both edges. Presses inside the menu are stopped here and
        // do not reach what lies behind it.
        auto surface = components::menu_surface(look)
                           .id("databases_filter_popover")
                           .w(sz(320))
                           .p(0)
                           .overflow_hidden()
                           .on_mouse_down(ui::MouseButton::Left, stop);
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
        // The input is optional; without it the icon and the count are still drawn.
        if (d.search)
            search.child(
                ui::div().flex_1().min_w(0).text_size(sz(13)).child(ui::AnyView(*d.search)));
        search.child(chrome::mono(look, d.count));
        surface.child(std::move(search));
        auto list = ui::div().flex().flex_col().gap(sz(2)).p(sz(6));
        // The cursor may point past the end after typing has shortened the list, so it is clamped
        // for drawing: cursor 5 with 3 rows highlights row 2. The empty case comes first because
        // `size() - 1` on an unsigned zero would wrap to the largest value. The stored cursor is
        // not changed.
        const std::size_t drawn = d.rows.empty() ? 0 : std::min(d.cursor, d.rows.size() - 1);
        for (std::size_t i = 0; i < d.rows.size(); ++i) {
            const auto& g = d.rows[i];
            // The check box is 16 wide whether filled or outlined, so the counts beside it line up
            // down the list.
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
            // There is no hover style on the row. Moving the mouse reports the row's index through
            // `hover_row` and the highlight is drawn from the cursor, so pointer and keyboard can
            // share one highlighted row. Clicking passes the group's id, which stays right when
            // the filtered order changes.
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
                        // Tested here because this handler is not made by on(), which does the
                        // same test for clicks.
                        if (hover)
                            hover(app, i);
                    })
                    .on_mouse_down(ui::MouseButton::Left, stop)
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
        // Shown in place of rows and quotes the query, so the reader sees which text excluded the
        // groups.
        if (d.rows.empty())
            list.child(ui::div()
                           .px(sz(10))
                           .py(sz(14))
                           .text_size(sz(12.5F))
                           .text_color(col(tints.muted_text))
                           .child(fmt::format("No group matches \u201c{}\u201d", d.query)));
        surface.child(std::move(list));
        // These are labels only. They have to be kept in step with the keys that the menu's input
        // really handles.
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

    ui::Div render_filter_row(const Look& look, const FilterData& d, const ListActions& a)
    {
        // The row under the search field: the filter button with its menu, one chip per entry of
        // `d.chips`, and the Clear link. It wraps, so many chips take more lines and push the list
        // down.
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
        // Chosen once and used for both the icon and the label, so the two change together when a
        // filter is active.
        const ui::Hsla text
            = d.active ? col(theme.accent.foreground) : col(theme.foreground.primary);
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
                  .on_mouse_down(ui::MouseButton::Left, stop)
                  .on_click(on(a.toggle_filter))
                  .child(components::icon(look, "icons/filter.svg", text, 13))
                  .child("Filter");
        // The shortcut badge is left out when no chord is given; the smaller right padding of the
        // button is meant for the badge.
        if (!d.chord.empty())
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
        // The wrapper is the positioned parent that the open menu is placed against. The menu is
        // added to it and not to the button, so clicks in the menu are not clicks on the button.
        auto wrapper = ui::div().relative().child(std::move(button));
        // `deferred` paints the menu after the ordinary content, so it lies over the toolbar and
        // the list, and `anchored` moves it back inside the window near an edge. The offset of 34
        // is the button's height of 28 plus a gap of 6.
        if (d.open)
            wrapper.child(ui::deferred(ui::anchored()
                                           .offset({ 0, sz(34) })
                                           .fit(ui::Fit::SnapToWindowWithMargin)
                                           .child(render_popover(look, d, a)))
                              .priority(2));
        row.child(std::move(wrapper));
        // A chip calls the same `toggle_group` action as a row of the menu, with the group's id,
        // so both ways of choosing lead to the same change.
        for (std::size_t i = 0; i < d.chips.size(); ++i) {
            const auto& g = d.chips[i];
            const ui::Hsla c = hex(g.color);
            // A chosen chip takes the group's own colour for its border and the same colour at
            // 0.12 alpha as its fill. The strong colour stays on the dot and the text remains
            // readable.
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
                    .on_mouse_down(ui::MouseButton::Left, stop)
                    .on_click(on(a.toggle_group, g.id))
                    .child(ui::div().w(sz(7)).h(sz(7)).flex_none().rounded_full().bg(c))
                    .child(g.name));
        }
        // `d.clear` decides this by itself and is not derived from `d.active` here, so the caller
        // has to set both to agree.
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

    ui::Div render_toolbar(const Look& look, const ListData& d, const ListActions& a)
    {
        // From left to right: new connection, grouping, a flexible gap, layout and the inspector
        // toggle. The buttons show the state found in ListData and only report the wanted value;
        // the picture changes when the next frame brings new data.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // `active` says how the button looks now and `value` is what a click sends to `a.layout`:
        // false for tiles, true for rows. Clicking the active button sends its value again and
        // does not toggle.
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
        // The empty `flex_1` child between the two halves absorbs the spare width and pushes the
        // layout buttons to the right. The pairs are drawn from one flag each, `d.by_engine` and
        // `d.rows`, once negated and once as it is, so exactly one of each pair is lit.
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
                       .on_mouse_down(ui::MouseButton::Left, stop)
                       .on_click(on(a.new_database))
                       .child(components::icon(look, "icons/plus.svg", col(tints.primary_text), 13))
                       .child("New database"))
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(8))
                       .ml(sz(8))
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

    // ----- picker -----

    ui::Div render_engine(const Look& look, const dbs::Engine& e, std::int64_t index, bool current,
        const PickerActions& a)
    {
        // An engine's tile has the same height, padding and badge size as a saved connection's
        // tile, so both grids look alike. `current` marks the engine the caller names as chosen,
        // by fill, outline and a check mark.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // The click carries the engine value and not `index`, which serves the element id alone
        // and changes as the search narrows the sections.
        auto tile
            = ui::div()
                  .id(ui::ElementId("databases_engine", index))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(12))
                  .h(sz(56))
                  .px(sz(14))
                  .rounded(sz(10))
                  .border(1)
                  .cursor_pointer()
                  .bg(current ? col(tints.choice_fill) : col(tints.card_fill))
                  .border_color(current ? col(tints.accent_outline) : col(theme.stroke.default_))
                  .hover(
                      [h = col(theme.interaction.selected_background)](ui::Style& s) { s.bg(h); })
                  .on_click(on(a.pick, e.engine))
                  .child(engine_badge(look, e.engine, 34))
                  .child(ui::div()
                             .flex_1()
                             .min_w(0)
                             .flex()
                             .flex_col()
                             .gap(sz(2))
                             .child(line(look, e.name, 13.5F, col(theme.foreground.primary)))
                             .child(line(look, e.hint, 11, col(theme.foreground.secondary))
                                        .font_family(components::MONO_FAMILY)));
        // Added after the text column, which gives up the width for it; a long hint is truncated
        // and does not run under the mark.
        if (current)
            tile.child(components::icon(look, "icons/check.svg", col(theme.accent.foreground), 15));
        return tile;
    }

    // ----- inspector -----

    ui::Div plain_card(const Look& look)
    {
        // The frame shared by the inspector's cards. The tunnel and read-only cards use it as it
        // is, while db_card puts a heading in it.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        return ui::div()
            .flex()
            .flex_col()
            .gap(sz(10))
            .p(sz(14))
            .rounded(sz(10))
            .bg(col(tints.card_fill))
            .border(1)
            .border_color(col(theme.stroke.default_));
    }

    // A card with a heading. It sets the gap again, from 10 to 8, for the fields stacked below,
    // and returns the card so that the caller can go on adding children.
    ui::Div db_card(const Look& look, std::string_view title)
    {
        const auto& sz = look.sz;
        return plain_card(look).gap(sz(8)).child(
            ui::div().flex().items_center().h(sz(16)).pb(sz(2)).child(
                components::field_label(look, title).text_size(sz(11))));
    }

    // The shared look of a form field, in the fixed-width font. It sets no width, so the caller
    // can place it in a row, as the host and port fields do. The connection's name does not use it
    // and keeps the normal font.
    ui::Div field(const Look& look, const DatabasesInputs& in, FormInput input)
    {
        const auto& sz = look.sz;
        return components::input_frame(look, in[input])
            .h(sz(34))
            .px(sz(11))
            .text_size(sz(12.5F))
            .font_family(components::MONO_FAMILY);
    }

    // A segmented control stretched to the card's width. The id names the whole control, so each
    // use needs its own.
    ui::Div spread(const Look& look, std::string id, std::vector<components::Segment> segments)
    {
        return components::segmented(look, std::move(id), std::move(segments))
            .h(look.sz(32))
            .w_full();
    }

    // Builds segments for an enum by position: label number i stands for the enumerator whose
    // value is i. The labels must therefore follow the enum's order without gaps. With the four
    // TLS labels, a current value of 2 lights "Require", and a click on "Verify" sends 3. A value
    // beyond the labels lights none.
    template <class E>
    std::vector<components::Segment> segments_of(
        std::initializer_list<const char*> labels, E current, const With<std::uint8_t>& pick)
    {
        std::vector<components::Segment> out;
        std::uint8_t i = 0;
        for (const char* label : labels) {
            out.push_back({ label, on(pick, i), static_cast<std::uint8_t>(current) == i });
            ++i;
        }
        return out;
    }

    ui::Div render_tunnel(const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        // Drawn for engines that can tunnel. The switch at the top mirrors whether the draft has a
        // `via`; the host list below it depends on that and on whether the vault has hosts to
        // offer.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // The same setting means different things by engine: file engines read their file from the
        // remote host, the others connect through a forward. Only the wording changes here; the
        // action and the stored field are the same.
        const bool file = dbs::engine(d.draft.engine).access == Access::File;
        // The whole row is the click target for the switch, text included. The action carries no
        // value, so the receiver works out the new state itself.
        auto card = plain_card(look).child(
            ui::div()
                .id("databases_tunnel")
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(10))
                .cursor_pointer()
                .on_mouse_down(ui::MouseButton::Left, stop)
                .on_click(on(a.tunnel))
                .child(ui::div()
                           .flex_1()
                           .min_w(0)
                           .flex()
                           .flex_col()
                           .gap(sz(2))
                           .child(ui::div()
                                      .text_size(sz(13))
                                      .text_color(col(theme.foreground.primary))
                                      .child(file ? "Open on a remote host"
                                                  : "Connect through an SSH host"))
                           .child(ui::div()
                                      .text_size(sz(11.5F))
                                      .line_height(sz(16))
                                      .text_color(col(theme.foreground.secondary))
                                      .child(file ? "Reads the file over SFTP from a saved host."
                                                  : "Torvane opens a local forward on the host "
                                                    "and connects through it.")))
                .child(switch_look(look, d.draft.via.has_value())));
        // Switched off, the card ends with its first row, and no host can be picked.
        if (!d.draft.via)
            return card;
        // Switched on with no saved hosts: a hint replaces the list, as an empty box would not
        // tell the user what to do next.
        if (d.via_hosts.empty())
            return std::move(card).child(ui::div().p(sz(9)).child(
                components::caption(look, "Save an SSH host on Hosts to connect through it.")));
        auto box = ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(1))
                       .p(sz(4))
                       .rounded(sz(8))
                       .border(1)
                       .border_color(col(theme.stroke.default_))
                       .bg(col(tints.chip_fill));
        for (std::size_t i = 0; i < d.via_hosts.size(); ++i) {
            const auto& h = d.via_hosts[i];
            // The slot is 14 wide for each host, with or without the check mark, so the name and
            // address keep their width when the selection moves.
            auto slot = ui::div().w(sz(14)).flex_none();
            if (h.selected)
                slot.child(
                    components::icon(look, "icons/check.svg", col(theme.accent.foreground), 14));
            // The row is identified by its index for drawing, but the click reports the host's id.
            box.child(
                ui::div()
                    .id(ui::ElementId("databases_via_host", static_cast<std::int64_t>(i)))
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(10))
                    .h(sz(36))
                    .px(sz(9))
                    .rounded(sz(6))
                    .cursor_pointer()
                    .when(h.selected,
                        [bg = col(tints.active_fill)](ui::Div r) { return std::move(r).bg(bg); })
                    .hover([bg = col(tints.hover_fill)](ui::Style& s) { s.bg(bg); })
                    .on_click(on(a.via_host, h.id))
                    .child(ui::div()
                               .flex_1()
                               .min_w(0)
                               .flex()
                               .flex_col()
                               .child(line(look, h.name, 12.5F, col(theme.foreground.primary)))
                               .child(line(look, h.address, 10.5F, col(theme.foreground.secondary))
                                          .font_family(components::MONO_FAMILY)))
                    .child(std::move(slot)));
        }
        // The list scrolls inside its card once it is taller than 176. At scale 1 four hosts need
        // 157, counting rows, gaps, padding and border, and fit; five need 194 and scroll. The
        // rest of the form stays within reach however many hosts are saved.
        return std::move(card).child(
            components::scroll_column("databases_via_hosts").max_h(sz(176)).child(std::move(box)));
    }

    ui::Div render_fields(const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        // Builds the form for the draft, in display order. The engine's access kind decides which
        // inputs appear. Inputs that are not drawn still exist with their text, and read_form
        // reads them too, so hiding a field here does not clear it.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // Dereferenced without a test: the caller must have made the inputs, for instance through
        // inputs(), before it renders the inspector.
        const auto& in = *d.inputs;
        const Database& r = d.draft;
        const Access access = dbs::engine(r.engine).access;
        auto column = ui::div().flex().flex_col().gap(sz(12));

        // GENERAL: the label and the group.
        auto groups = ui::div().flex().flex_row().flex_wrap().gap(sz(6));
        for (std::size_t i = 0; i < d.groups.size(); ++i) {
            const auto& g = d.groups[i];
            // An entry without an id stands for no group. It takes the neutral placeholder colour,
            // and its colour text is not parsed.
            const ui::Hsla c = g.id ? hex(g.color) : col(theme.foreground.placeholder);
            // The click passes the optional id as it is, so picking the entry without one takes
            // the connection out of its group. The chosen chip is tinted the same way as the chips
            // of the list's filter.
            groups.child(
                ui::div()
                    .id(ui::ElementId("databases_group_select", static_cast<std::int64_t>(i)))
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(7))
                    .h(sz(26))
                    .px(sz(9))
                    .rounded(sz(7))
                    .border(1)
                    .cursor_pointer()
                    .text_size(sz(12))
                    .text_color(g.selected ? col(theme.foreground.emphasis)
                                           : col(theme.foreground.secondary))
                    .border_color(g.selected ? c : col(theme.stroke.control))
                    .when(g.selected,
                        [c](ui::Div chip) { return std::move(chip).bg(with_alpha(c, 0.12F)); })
                    .on_mouse_down(ui::MouseButton::Left, stop)
                    .on_click(on(a.group, g.id))
                    .child(ui::div().w(sz(7)).h(sz(7)).flex_none().rounded_full().bg(c))
                    .child(g.name));
        }
        column.child(db_card(look, "GENERAL")
                         .child(components::input_frame(look, in[FormInput::Name])
                                    .h(sz(34))
                                    .px(sz(11))
                                    .text_size(sz(13)))
                         .child(std::move(groups)));

        // CONNECTION and AUTHENTICATION.
        auto connection = db_card(look, "CONNECTION");
        // Both cards are made before the switch so that each case can fill either one. They are
        // added to the column only afterwards, which fixes their order whatever order the cases
        // use.
        auto auth = db_card(look, "AUTHENTICATION");
        switch (access) {
        case Access::Host:
            // The port keeps a fixed width of 84 and the host takes the rest; `min_w(0)` allows
            // the host field to shrink in the narrow panel.
            connection.child(ui::div()
                                 .flex()
                                 .flex_row()
                                 .gap(sz(6))
                                 .child(field(look, in, FormInput::Host).flex_1().min_w(0))
                                 .child(field(look, in, FormInput::Port).w(sz(84)).flex_none()));
            connection.child(field(look, in, FormInput::Database));
            auth.child(field(look, in, FormInput::User));
            // The eye sits inside the password's frame as an extra child. Its press is stopped so
            // that the frame around it does not react as well, and its colour shows whether the
            // text is currently revealed.
            auth.child(field(look, in, FormInput::Password)
                           .child(ui::div()
                                      .id("databases_password_eye")
                                      .cursor_pointer()
                                      .flex_none()
                                      .on_mouse_down(ui::MouseButton::Left, stop)
                                      .on_click(on(a.reveal))
                                      .child(components::icon(look, "icons/eye.svg",
                                          d.reveal ? col(theme.accent.foreground)
                                                   : col(theme.foreground.placeholder),
                                          14))));
            break;
        case Access::File: {
            auto row = ui::div().flex().flex_row().items_center().gap(sz(6)).child(
                field(look, in, FormInput::File).flex_1().min_w(0));
            // The button is offered only when the file is opened on this machine. With a host set,
            // the path belongs to the remote machine and has to be typed; the row then gives the
            // field its full width.
            if (!r.via)
                row.child(ui::div()
                              .id("databases_choose_file")
                              .flex()
                              .flex_none()
                              .items_center()
                              .justify_center()
                              .h(sz(30))
                              .px(sz(12))
                              .rounded(sz(8))
                              .border(1)
                              .border_color(col(theme.stroke.control))
                              .cursor_pointer()
                              .text_size(sz(12.5F))
                              .font_weight(500)
                              .text_color(col(theme.foreground.primary))
                              .hover([h = col(theme.interaction.hover_background)](
                                         ui::Style& s) { s.bg(h); })
                              .on_mouse_down(ui::MouseButton::Left, stop)
                              .on_click(on(a.choose_file))
                              .child("Choose\u2026"));
            connection.child(std::move(row));
            break;
        }
        case Access::Url:
            // Engines reached by address need two fields, and the token goes in the authentication
            // card because it is a secret.
            connection.child(field(look, in, FormInput::Url));
            auth.child(field(look, in, FormInput::Token));
            break;
        case Access::Aws:
            connection.child(field(look, in, FormInput::Region));
            // One engine of this kind needs a further field, so here the engine itself is tested
            // and not its access kind.
            if (r.engine == DbEngine::Cloudwatch)
                connection.child(field(look, in, FormInput::LogGroup));
            // The segment positions are the AwsAuth values, so the labels have to stay in the
            // enum's order, with the profile first.
            auth.child(spread(look, "databases_aws_auth",
                segments_of({ "AWS profile", "Access keys" }, r.aws_auth, a.aws_auth)));
            // Only the fields of the chosen method are drawn: a key pair or a profile name.
            // Switching back brings the other fields up again with what was typed in them.
            if (r.aws_auth == tarvo_core::model::AwsAuth::Keys) {
                auth.child(field(look, in, FormInput::AccessKeyId));
                auth.child(field(look, in, FormInput::SecretAccessKey));
            } else {
                auth.child(field(look, in, FormInput::Profile));
            }
            break;
        case Access::ObjectStore:
            // The labels follow the order of S3Provider, since a click sends the position as the
            // new value.
            connection.child(spread(look, "databases_provider",
                segments_of({ "Amazon S3", "MinIO", "R2" }, r.provider, a.provider)));
            // Endpoint and region exclude each other. Amazon's own service is addressed by region,
            // while the other providers need an endpoint. The bucket sits between the two tests,
            // so it comes after the endpoint and before the region.
            if (r.provider != tarvo_core::model::S3Provider::Aws)
                connection.child(field(look, in, FormInput::Endpoint));
            connection.child(field(look, in, FormInput::Bucket));
            if (r.provider == tarvo_core::model::S3Provider::Aws)
                connection.child(field(look, in, FormInput::Region));
            // Object stores take a key pair whichever provider is chosen, so there is no choice of
            // method as there is for the other AWS engines.
            auth.child(field(look, in, FormInput::AccessKeyId));
            auth.child(field(look, in, FormInput::SecretAccessKey));
            break;
        }
        column.child(std::move(connection));
        // File engines add nothing to the authentication card, so it is dropped for them;
        // otherwise an empty card would claim that secrets are stored.
        if (access != Access::File)
            column.child(std::move(auth).child(
                components::caption(look, "Secrets are stored in the vault's Keychain.")));
        // Of the access kinds, only a host and port connection lets the user choose how strictly
        // TLS is applied. The four labels stand for the values 0 to 3 of the setting.
        if (access == Access::Host)
            column.child(
                db_card(look, "TLS")
                    .child(spread(look, "databases_tls",
                        segments_of({ "Off", "Prefer", "Require", "Verify" }, r.ssl, a.tls))));
        // The same condition decides in test() whether the connection goes through a host, so the
        // card appears exactly for the engines where its setting has an effect there.
        if (dbs::can_tunnel(r.engine))
            column.child(render_tunnel(look, d, a));

        // CONNECTION COLOR.
        static constexpr const char* COLOURS[]
            = { "None", "Production", "Staging", "Development", "Testing", "Local" };
        // DOTS and COLOURS run in parallel, and their index is the number stored in the record's
        // colour. An entry added or moved in one has to be changed in the other and in the enum as
        // well.
        static constexpr const char* DOTS[]
            = { "", "#e0564f", "#e0b552", "#5fd0a0", "#6cb6e8", "#b48ef0" };
        auto chips = ui::div().flex().flex_col().gap(sz(6));
        // Two rows of three: `at` is 0 and then 3, and the inner loop covers 0 to 2 and 3 to 5.
        // The bound of 6 is the length of both arrays, so it has to change with them.
        for (std::uint8_t at = 0; at < 6; at += 3) {
            auto chip_row = ui::div().flex().flex_row().gap(sz(6));
            for (std::uint8_t i = at; i < at + 3; ++i) {
                const bool chosen = static_cast<std::uint8_t>(r.color) == i;
                auto dot = ui::div().w(sz(12)).h(sz(12)).flex_none().rounded(sz(3));
                // Position 0 means that no colour is set, so it gets an outlined square. The test
                // also keeps its entry in DOTS from being parsed as a colour.
                dot = i == 0
                    ? std::move(dot).border(1).border_color(col(theme.foreground.secondary))
                    : std::move(dot).bg(hex(DOTS[i]));
                // Equal growth from a basis of 0 gives the three chips of a row the same width
                // whatever their labels, so the two rows line up. The counter is passed as the
                // action's argument and is already of the right type.
                chip_row.child(ui::div()
                                   .id(ui::ElementId("databases_colour", i))
                                   .flex_1()
                                   .flex_basis(0)
                                   .min_w(0)
                                   .flex()
                                   .flex_row()
                                   .items_center()
                                   .gap(sz(7))
                                   .h(sz(30))
                                   .px(sz(9))
                                   .rounded(sz(7))
                                   .border(1)
                                   .cursor_pointer()
                                   .text_size(sz(12))
                                   .text_color(col(theme.foreground.primary))
                                   .border_color(chosen ? col(theme.accent.foreground)
                                                        : col(theme.stroke.control))
                                   .bg(chosen ? col(tints.choice_fill) : ui::transparent_black())
                                   .hover([h = col(theme.interaction.selected_background)](
                                              ui::Style& s) { s.bg(h); })
                                   .on_mouse_down(ui::MouseButton::Left, stop)
                                   .on_click(on(a.colour, i))
                                   .child(std::move(dot))
                                   .child(ui::div().min_w(0).truncate().child(COLOURS[i])));
            }
            chips.child(std::move(chip_row));
        }
        // The colours go in as one child above the caption, so the card's gap of 8 separates them,
        // while the rows keep their own gap of 6.
        column.child(db_card(look, "CONNECTION COLOR")
                         .child(std::move(chips))
                         .child(components::caption(look,
                             "Colors the session bar when connected, so you always know which "
                             "server you're on.")));

        // Read-only.
        column.child(plain_card(look).child(
            ui::div()
                .id("databases_read_only")
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(10))
                .cursor_pointer()
                .on_mouse_down(ui::MouseButton::Left, stop)
                .on_click(on(a.read_only))
                .child(ui::div()
                           .flex_1()
                           .min_w(0)
                           .flex()
                           .flex_col()
                           .child(ui::div()
                                      .text_size(sz(13))
                                      .text_color(col(theme.foreground.primary))
                                      .child("Read-only"))
                           .child(ui::div()
                                      .text_size(sz(11.5F))
                                      .line_height(sz(16))
                                      .text_color(col(theme.foreground.secondary))
                                      .child("Block writes and schema changes from this "
                                             "connection.")))
                .child(switch_look(look, r.read_only))));

        // CONNECTS TO.
        auto preview
            = ui::div()
                  .flex()
                  .flex_col()
                  .gap(sz(6))
                  .py(sz(12))
                  .px(sz(14))
                  .rounded(sz(10))
                  .bg(col(tints.chip_fill))
                  .border(1)
                  .border_color(col(theme.stroke.default_))
                  .child(components::field_label(look, "CONNECTS TO"))
                  .child(mono_text(look, d.preview.address, 11.5F, col(theme.foreground.primary))
                             .line_height(sz(17)));
        // The route line is there only for a preview that has one, and its accent colour sets it
        // apart from the address above it.
        if (d.preview.route)
            preview.child(mono_text(look, *d.preview.route, 11.5F, col(theme.accent.foreground))
                              .line_height(sz(17)));
        column.child(std::move(preview));
        return column;
    }

    ui::Div footer_button(const Look& look, const char* id, bool primary, Action action)
    {
        // Returns the button without a label, so that the caller can add plain text or, as for
        // Connect, text with a key hint. Equal growth from a basis of 0 makes the buttons in the
        // footer equally wide.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        return ui::div()
            .id(id)
            .tab_stop()
            .flex_1()
            .flex_basis(0)
            .min_w(0)
            .flex()
            .flex_row()
            .items_center()
            .justify_center()
            .gap(sz(6))
            .h(sz(32))
            .px(sz(12))
            .rounded(sz(8))
            .border(1)
            .cursor_pointer()
            .text_size(sz(12.5F))
            .font_weight(500)
            .whitespace_nowrap()
            .text_color(primary ? col(tints.primary_text) : col(theme.foreground.primary))
            .border_color(primary ? col(tints.primary_border) : col(theme.stroke.control))
            .when(
                primary, [bg = col(tints.primary_fill)](ui::Div b) { return std::move(b).bg(bg); })
            .hover(
                [h = primary ? col(tints.primary_hover) : col(theme.interaction.hover_background)](
                    ui::Style& s) { s.bg(h); })
            .focus(components::focus_ring(theme))
            .on_mouse_down(ui::MouseButton::Left, stop)
            .on_click(on(std::move(action)));
    }

    ui::Div render_footer(const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        // The result line, when there is one, above the row of buttons. Which buttons appear
        // depends on whether the draft belongs to a saved connection.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        auto footer = ui::div()
                          .flex()
                          .flex_col()
                          .flex_none()
                          .gap(sz(10))
                          .pt(sz(12))
                          .px(sz(16))
                          .pb(sz(14))
                          .border_t(1)
                          .border_color(col(theme.stroke.default_));
        if (d.status) {
            // The starting values are those of a running test, as its status arrives with no text.
            // Success and failure replace both the colour and the wording.
            ui::Hsla c = col(theme.status.warning.foreground);
            std::string text = "Testing connection\u2026";
            if (d.status->kind == DbStatus::Kind::Success) {
                c = col(theme.status.success.foreground);
                text = d.status->text;
            } else if (d.status->kind == DbStatus::Kind::Failure) {
                c = col(theme.status.danger.foreground);
                text = d.status->text;
            }
            // The text stays on one line and is cut when too long, so a lengthy server error can't
            // push the buttons down.
            footer.child(ui::div()
                             .id("databases_status")
                             .flex()
                             .flex_row()
                             .items_center()
                             .gap(sz(8))
                             .text_size(sz(12))
                             .child(ui::div().w(sz(7)).h(sz(7)).flex_none().rounded_full().bg(c))
                             .child(ui::div().flex_1().min_w(0).truncate().text_color(c).child(
                                 std::move(text))));
        }
        auto buttons = ui::div().flex().flex_row().gap(sz(6)).child(
            footer_button(look, "databases_test", false, a.test).child("Test connection"));
        // An unsaved draft offers Test and Save, with Save as the primary button. Once saved,
        // Connect takes the primary place and saving becomes a secondary "Save changes", so there
        // is one highlighted button in either case.
        if (!d.saved) {
            buttons.child(footer_button(look, "databases_save", true, a.save).child("Save"));
        } else {
            buttons.child(
                footer_button(look, "databases_save_changes", false, a.save).child("Save changes"));
            // The label has to agree with open(), which sends object stores to the file browser
            // and the other engines to a database tab.
            const bool s3 = dbs::engine(d.draft.engine).access == Access::ObjectStore;
            // The return key is shown as a hint inside the label. It is only drawn here; the key
            // itself is not handled by this button's code.
            buttons.child(
                footer_button(look, "databases_connect", true, a.connect)
                    .child(ui::div()
                               .flex()
                               .flex_row()
                               .items_center()
                               .gap(sz(7))
                               .child(s3 ? "Open in SFTP" : "Connect")
                               .child(mono_text(look, "\u21b5", 10.5F, col(tints.primary_text))
                                          .opacity(0.7F))));
        }
        return std::move(footer).child(std::move(buttons));
    }

} // namespace

ui::AnyElement render_list(const Look& look, const ListData& d, const ListActions& a)
{
    // Search field, filter row and toolbar stay in place, and the sections scroll below them. The
    // count line and the table headings are part of the scrolled content and move with it.
    const auto& [theme, sz] = look;
    const auto tints = tarvo_ui::theme::tints(theme);
    // `d.shown` is printed as given. It is a separate figure from the `count_text` in the search
    // field, and the caller supplies both.
    auto content = ui::div().flex().flex_col().gap(sz(20)).child(
        ui::div()
            .flex()
            .flex_row()
            .items_center()
            .text_size(sz(11.5F))
            .text_color(col(tints.muted_text))
            .child(ui::div().font_family(components::MONO_FAMILY).child(std::to_string(d.shown)))
            .child(ui::div().flex_1())
            .child("Double-click a database to connect"));
    // Headings appear for the row layout when something is listed, so they do not stand above the
    // empty card. They are drawn once, over all sections, and not per table.
    if (d.rows && d.shown > 0) {
        auto head = [&](const char* text) {
            return ui::div()
                .min_w(0)
                .text_size(sz(11))
                .font_weight(600)
                .text_color(col(theme.foreground.placeholder))
                .child(text);
        };
        // Gap, padding and the five widths repeat those of a row in render_item. Change one side
        // and the headings no longer stand over their columns; the table's one-pixel border is the
        // only offset between them.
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
    // No cell, or a cell still at 0, means that nothing has been measured yet; tile_grid then
    // falls back to its starting column count for this frame.
    const float width = d.width ? *d.width : 0.0F;
    // The position passed here is what the fold action later reports and what the item ids are
    // built from.
    for (std::size_t i = 0; i < d.sections.size(); ++i)
        content.child(render_section(look, d.sections[i], i, d.rows, width, a));
    if (d.empty)
        content.child(empty_card(look, d.empty->title, d.empty->text));
    // `min_w(0)` and `min_h(0)` let the page get smaller than its content; without them the scroll
    // column would grow to its full height instead of scrolling. `measured` wraps the content
    // inside the side padding, so the stored width is what the tiles can really use.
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

ui::AnyElement render_picker(const Look& look, const PickerData& d, const PickerActions& a)
{
    // The page that starts a new connection: a back button with a title, a search field, and the
    // engines by section. It uses the same heading, grid and measuring helpers as the list.
    const auto& [theme, sz] = look;
    auto body = ui::div().flex().flex_col().gap(sz(20));
    const float width = d.width ? *d.width : 0.0F;
    // Only the sections are tested here, so the caller has to leave out those whose engines were
    // all filtered away; otherwise their headings would stand over nothing.
    if (d.sections.empty())
        body.child(empty_card(look, fmt::format("No engine matches \u201c{}\u201d", d.query),
            "Search covers engine names, ports and providers."));
    for (std::size_t s = 0; s < d.sections.size(); ++s) {
        const auto& section = d.sections[s];
        // Gathered per section, so each section pads its own last line and starts the next one at
        // the left edge.
        std::vector<ui::Div> tiles;
        for (std::size_t i = 0; i < section.engines.size(); ++i) {
            const auto* e = section.engines[i];
            // Ids are spread by 100 per section: engine 4 of section 2 gets 204, distinct as long
            // as a section has at most 100 engines. The engines are held by pointer and
            // dereferenced untested, so the list must not contain null.
            tiles.push_back(render_engine(
                look, *e, static_cast<std::int64_t>(s * 100 + i), d.current == e->engine, a));
        }
        // The count is the number of engines left in the section after the search, and the missing
        // fold state leaves out the chevron.
        body.child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(10))
                       .child(section_heading(look, section.color, section.title,
                           section.engines.size(), std::nullopt))
                       .child(tile_grid(look, std::move(tiles), width)));
    }
    // Title and search field do not scroll, so the way back and the query stay in view while the
    // engines move below. The press on the back button is stopped there, and its click reports
    // `a.back`.
    return ui::into_element(
        ui::div()
            .id("databases_picker_page")
            .flex()
            .flex_col()
            .flex_1()
            .min_w(0)
            .min_h(0)
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(10))
                       .pt(sz(16))
                       .px(sz(18))
                       .pb(sz(6))
                       .flex_none()
                       .child(ui::div()
                                  .id("databases_picker_back")
                                  .w(sz(28))
                                  .h(sz(28))
                                  .flex()
                                  .flex_none()
                                  .items_center()
                                  .justify_center()
                                  .rounded(sz(7))
                                  .cursor_pointer()
                                  .hover([h = col(theme.interaction.hover_background)](
                                             ui::Style& s) { s.bg(h); })
                                  .on_mouse_down(ui::MouseButton::Left, stop)
                                  .on_click(on(a.back))
                                  .child(components::icon(look, "icons/arrow_left.svg",
                                      col(theme.foreground.secondary), 14)))
                       .child(ui::div()
                                  .flex()
                                  .flex_col()
                                  .gap(sz(2))
                                  .min_w(0)
                                  .child(ui::div()
                                             .text_size(sz(17))
                                             .font_weight(600)
                                             .text_color(col(theme.foreground.emphasis))
                                             .child("New database"))
                                  .child(ui::div()
                                             .text_size(sz(12.5F))
                                             .text_color(col(theme.foreground.secondary))
                                             .child("Choose an engine. Connect directly, or "
                                                    "through any SSH host in this vault."))))
            .child(ui::div().pt(sz(10)).px(sz(18)).flex_none().child(
                search_field(look, d.search, d.count, d.find_badge)))
            .child(components::scroll_column("databases_picker")
                       .px(sz(18))
                       .pt(sz(18))
                       .pb(sz(28))
                       .child(measured(d.width, std::move(body)))));
}

ui::AnyElement render_inspector(const Look& look, const InspectorData& d, const InspectorActions& a)
{
    // A panel of fixed width with four layers: header, an optional delete confirmation, the
    // scrolling form, and the footer. The form alone scrolls.
    const auto& [theme, sz] = look;
    const auto tints = tarvo_ui::theme::tints(theme);
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(sz(10))
                      .h(sz(52))
                      .pl(sz(16))
                      .pr(sz(10))
                      .flex_none()
                      .border_b(1)
                      .border_color(col(theme.stroke.default_))
                      .child(engine_badge(look, d.draft.engine, 26))
                      .child(ui::div()
                                 .flex_1()
                                 .min_w(0)
                                 .truncate()
                                 .text_size(sz(13.5F))
                                 .font_weight(600)
                                 .text_color(col(theme.foreground.emphasis))
                                 .child(d.title));
    // Deleting needs a stored connection, so a new draft gets no trash button. This click reports
    // `a.remove`, while the confirmation card's Delete reports the separate `a.confirm_delete`.
    if (d.saved)
        header.child(
            square_button(look, "databases_delete", "icons/trash.svg", false, 14, a.remove));
    header.child(square_button(
        look, "databases_inspector_close", "icons/chevrons_right.svg", false, 14, a.close));
    // `flex_none` holds the panel at 356 while the page beside it takes the rest of the window's
    // width.
    auto panel = ui::div()
                     .id("databases_inspector_panel")
                     .w(sz(356))
                     .flex_none()
                     .flex()
                     .flex_col()
                     .bg(col(theme.surface.panel))
                     .border_l(1)
                     .border_color(col(theme.stroke.default_))
                     .child(std::move(header));
    // Both flags are needed: a confirmation flag left over on an unsaved draft shows no card. The
    // card goes between header and form, outside the scrolling part, so it is visible wherever the
    // form was scrolled to.
    if (d.saved && d.confirm_delete) {
        // Both buttons of the card come from here and differ in colours alone. Unlike
        // footer_button they take the width of their label, so they stand together at the right
        // end of the card.
        auto card_button = [&](const char* id, const char* label, bool danger, Action action) {
            return ui::div()
                .id(id)
                .tab_stop()
                .flex()
                .items_center()
                .justify_center()
                .gap(sz(6))
                .h(sz(30))
                .px(sz(12))
                .rounded(sz(8))
                .border(1)
                .cursor_pointer()
                .text_size(sz(12.5F))
                .font_weight(500)
                .text_color(danger ? col(tints.danger_text) : col(theme.foreground.primary))
                .border_color(danger ? col(tints.danger_border) : col(theme.stroke.control))
                .bg(danger ? col(tints.danger_fill) : col(tints.chip_fill))
                .hover([h = danger ? col(tints.danger_hover)
                                   : col(theme.interaction.hover_background)](
                           ui::Style& s) { s.bg(h); })
                .focus(components::focus_ring(theme))
                .on_mouse_down(ui::MouseButton::Left, stop)
                .on_click(on(std::move(action)))
                .child(label);
        };
        // The name in the question is the same `d.title` as in the header and is truncated the
        // same way, so a long one can't widen the card.
        panel.child(ui::div()
                        .id("databases_delete_card")
                        .flex()
                        .flex_col()
                        .flex_none()
                        .gap(sz(10))
                        .mt(sz(12))
                        .mx(sz(16))
                        .py(sz(12))
                        .px(sz(14))
                        .rounded(sz(10))
                        .border(1)
                        .border_color(col(theme.status.danger.border))
                        .bg(col(theme.status.danger.background))
                        .child(ui::div()
                                   .min_w(0)
                                   .truncate()
                                   .text_size(sz(13))
                                   .font_weight(600)
                                   .text_color(col(theme.status.danger.foreground))
                                   .child(fmt::format("Delete {}?", d.title)))
                        .child(ui::div()
                                   .text_size(sz(12))
                                   .line_height(sz(18))
                                   .text_color(col(theme.foreground.secondary))
                                   .child("The saved connection and its password in Keychain are "
                                          "removed. The database itself is not touched."))
                        .child(ui::div()
                                   .flex()
                                   .flex_row()
                                   .justify_end()
                                   .gap(sz(6))
                                   .child(card_button(
                                       "databases_delete_cancel", "Cancel", false, a.cancel_delete))
                                   .child(card_button("databases_delete_confirm", "Delete", true,
                                       a.confirm_delete))));
    }
    // The fields are rebuilt from the draft on each render; the typed text lives in the input
    // entities, so this does not lose it.
    panel.child(components::scroll_column("databases_inspector")
                    .p(sz(16))
                    .child(render_fields(look, d, a)));
    // Added after the scroll column and not inside it, so the test result and the buttons stay
    // visible below a long form.
    panel.child(render_footer(look, d, a));
    return ui::into_element(std::move(panel));
}

} // namespace tarvo_ui::view::vault::databases

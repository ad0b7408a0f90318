// The workspace view's panes: a pane's header and frame, its title with the inline rename, the
// split container and its divider, the pane list of a maximised workspace, the terminal and
// database bodies, and the drop layer and zone of a tab drag.

#include "tarvo-ui/view/vault/workspaces/render.hpp"
#include "terminal/view/background_fill.hpp"
#include "terminal/view/styled_text.hpp"

namespace tarvo_ui::view::vault::workspaces {

namespace ws = tarvo_state::workspaces;
using components::col;

namespace {

    // What the tile shows is decided by the alternative badge.tile holds: an OsTile is tried
    // first, then a DbEngine, and anything else ends in the ">_" tile. The badge is only read, so
    // pane_header and pane_list can each build a tile of their own from the same data.
    ui::Div badge_tile(const Look& l, const PaneBadge& badge)
    {
        auto tile = [&] {
            if (const auto* os = std::get_if<tarvo_state::terminal_themes::OsTile>(&badge.tile))
                return components::os_tile(l, *os, 18);
            if (const auto* engine = std::get_if<tarvo_core::model::DbEngine>(&badge.tile))
                return components::engine_tile(l, *engine, 18);
            return components::tile(l, ">_", "#6cb6e8", "#0f1d29", "#1f3a50", 18);
        }();
        // Every tile leaves here 20 by 18 and rigid. pane_header relies on that: its slot of 28 is
        // this width plus the margin of 8 it adds behind the tile.
        return std::move(tile).w(l.sz(20)).h(l.sz(18)).rounded(l.sz(4)).flex_none();
    }

} // namespace

// Shared by pane_header and pane_list: the caller passes an empty box that carries its text style,
// and the title is put into it here. While d.rename holds an input, the field takes the place of
// that box, which is then dropped unused. finish_rename runs on a press anywhere outside the
// field.
ui::Div pane_title(const Look& l, const TitleData& d, ui::Div text_box,
    const std::function<void(ui::App&)>& finish_rename)
{
    const auto& sz = l.sz;
    // The minimum width of 0 lets the row become narrower than its title. Without it the row would
    // keep the full text width and a truncating text box would have nothing to cut.
    auto row = ui::div().flex().flex_row().min_w(0).items_center().gap(sz(6));
    if (d.colour)
        row.child(ui::div()
                      .id(ui::ElementId("pane_colour", std::int64_t(d.tab)))
                      .size(sz(8))
                      .rounded_full()
                      .flex_none()
                      .bg(hex_colour(*d.colour)));
    // The field grows from a basis of 0 but keeps at least 140, so a long title does not set its
    // width and a narrow pane does not squeeze it to nothing.
    if (d.rename) {
        row.child(ui::div()
                      .id(ui::ElementId("pane_rename", std::int64_t(d.tab)))
                      .flex_1()
                      .flex_basis(ui::px(0))
                      .min_w(sz(140))
                      .on_mouse_down(ui::MouseButton::Left,
                          [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                              // A press inside the field ends here. If it went on to the pane or
                              // list row around it, their own press handling could take the
                              // keyboard away from the edit.
                              app.stop_propagation();
                          })
                      .on_mouse_down_out([finish_rename](const ui::MouseDownEvent&, ui::Window&,
                                             ui::App& app) { finish_rename(app); })
                      .child(components::input_frame(l, *d.rename)));
        return row;
    }
    row.child(std::move(text_box).child(ui::text(d.title)));
    return row;
}

// Builds the header from two boxes: info, with the tile, the title and the rest, and buttons.
// Which part gives way first is settled by the flex_shrink factors alone, with no measuring, so a
// change to one factor or one fixed width changes the whole order.
ui::Div pane_header(const Look& l, PaneData d, const PaneActions& a)
{
    const auto& [theme, sz] = l;
    const auto tab_id = static_cast<std::int64_t>(d.tab);
    // What describes the pane gives way first: in a narrow pane its texts are cut, and the
    // buttons on the right keep their room. The host's label goes last: the address, the
    // broadcast chip and the theme stand in a box that starts with no width of its own and
    // takes only the room the label leaves, so they are cut to nothing before the label is;
    // then the badge tile gives its room (whole: a slot narrower than it sends it out of sight),
    // and only then is the label cut, down to its first letters and "…". The space beside the
    // tile and before the address lies inside the boxes that give way, so that none is left
    // over when they are gone.
    auto rest = ui::div()
                    .flex()
                    .flex_row()
                    .flex_1()
                    .min_w(0)
                    .overflow_hidden()
                    .items_center()
                    .gap(sz(8))
                    .child(ui::div().w(ui::px(0)).flex_none())
                    .child(ui::div()
                               .min_w(0)
                               .truncate()
                               .font_family("IBM Plex Mono")
                               .text_size(sz(11))
                               .text_color(col(theme.foreground.secondary))
                               .child(ui::text(d.badge.secondary)))
                    .child(ui::div().flex_1());
    // The chip is rigid and comes after the growing spacer, so it stands at the right end of the
    // box and is clipped by it instead of being squeezed. Its words tell the pane that has the
    // focus from those that only receive the input.
    if (d.broadcast)
        rest.child(
            ui::div()
                .id(ui::ElementId("pane_broadcast_chip", tab_id))
                .flex()
                .flex_none()
                .items_center()
                .gap(sz(4))
                .h(sz(18))
                .px(sz(6))
                .rounded(sz(5))
                .bg(col(theme.accent.subtle_background))
                .text_size(sz(10.5F))
                .text_color(col(theme.accent.foreground))
                .child(components::icon(l, "icons/activity.svg", col(theme.accent.foreground), 10))
                .child(ui::text(d.focused ? "Typing here" : "Receives typing")));
    rest.child(ui::div()
                   .min_w(0)
                   .truncate()
                   .text_size(sz(10.5F))
                   .text_color(col(theme.foreground.secondary))
                   .child(ui::text(d.theme_name)));
    auto info = ui::div()
                    .flex()
                    .flex_row()
                    .flex_1()
                    .min_w(0)
                    .overflow_hidden()
                    .items_center()
                    .child(ui::div()
                               .flex()
                               .flex_row()
                               .flex_wrap()
                               .w(sz(28))
                               .h(sz(18))
                               .min_w(0)
                               .flex_shrink(1e6F)
                               .overflow_hidden()
                               .child(ui::div().w(ui::px(0)).h(sz(18)).flex_none())
                               .child(badge_tile(l, d.badge).mr(sz(8))))
                    .child(pane_title(l, d.title,
                        ui::div().min_w(0).truncate().text_size(sz(12)).font_weight(600).text_color(
                            col(d.focused ? theme.foreground.emphasis : theme.foreground.primary)),
                        a.finish_rename))
                    .child(std::move(rest));
    // A pane narrower than the header's buttons and the start of its label (four panes made
    // by halving one) keeps the label's first letters and "…": the buttons before close give
    // way, broadcast first, then zoom, then detach; close stays. Each stands in a slot that
    // gives its width up before the next one does, and a slot narrower than its button sends
    // the button to a second line, out of sight, so that no button is shown cut.
    info = std::move(info).min_w(sz(28));
    // A slot is a pixel wider than its button, and the button sits at its end: the share of
    // a shrink that falls on a slot after the one giving way is a tiny fraction of a pixel.
    auto slot = [&](ui::Div button, float shrink) {
        // The same strut as in the tile's slot lets the button wrap away. A button of 22 stays on
        // the first line while the slot of 23 has lost no more than 1; at 21.9 it moves to the
        // line below and overflow_hidden hides it whole.
        return ui::div()
            .flex()
            .flex_row()
            .flex_wrap()
            .justify_end()
            .w(sz(23))
            .h(sz(22))
            .min_w(0)
            .flex_shrink(shrink)
            .overflow_hidden()
            .child(ui::div().w(ui::px(0)).h(sz(22)).flex_none())
            .child(std::move(button));
    };
    // The minimum width of 0 is what lets this row shrink below the sum of its slots; otherwise
    // the factors below would never come into play.
    auto buttons = ui::div().flex().flex_row().min_w(0).items_center().gap(sz(1));
    // Shrink is shared out by factor times width, and the slots are equally wide. If 10 must go,
    // this slot loses about 9.99, zoom about 0.01 and detach about 0.00001, so the other two stay
    // within their spare pixel until this one is used up.
    buttons.child(slot(
        icon_button(l, ui::ElementId("pane_broadcast", tab_id), "icons/activity.svg", d.broadcast)
            .tooltip(components::tooltip(l, "Broadcast input", d.broadcast_chord))
            .on_click(a.broadcast),
        1e6F));
    // With the broadcast slot at 0, zoom's 1000 against detach's 1 sends nearly all further loss
    // here.
    buttons.child(
        slot(icon_button(l, ui::ElementId("pane_zoom", tab_id), "icons/maximize.svg", d.zoomed)
                 .tooltip(components::tooltip(
                     l, d.zoomed ? "Split view" : "Maximise pane", d.zoom_chord))
                 .on_click(a.zoom),
            1e3F));
    buttons.child(
        slot(icon_button(l, ui::ElementId("pane_detach", tab_id), "icons/external.svg", false)
                 .on_click(a.detach),
            1.0F));
    // Close is added without a slot, so there is no second line for it to wrap to.
    buttons.child(icon_button(l, ui::ElementId("pane_close", tab_id), "icons/close.svg", false)
                      .on_click(a.close));
    // The header keeps its height of 32 in the pane's column. Since info grows and buttons does
    // not, the buttons end up at the right edge.
    return ui::div()
        .id(ui::ElementId("pane_header", tab_id))
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(sz(8))
        .h(sz(32))
        .pl(sz(10))
        .pr(sz(6))
        .bg(col(theme.surface.chrome))
        .border_b(1)
        .border_color(col(theme.stroke.default_))
        .child(std::move(info))
        .child(std::move(buttons));
}

// Holds only the header; the caller appends the body and whatever lies above it, in drawing order.
// The frame is positioned as relative so that an absolute child such as pane_drop_layer covers
// exactly this pane, and it clips its children to the rounded corners. A highlighted frame differs
// in both border width and colour.
ui::Div pane_frame(const Look& l, ws::TabId tab, bool highlighted, ui::Hsla tint, ui::Div header)
{
    const auto& [theme, sz] = l;
    return ui::div()
        .id(ui::ElementId("workspace_pane", static_cast<std::int64_t>(tab)))
        .relative()
        .flex()
        .flex_col()
        .flex_1()
        .min_w(0)
        .min_h(0)
        .rounded(sz(9))
        .overflow_hidden()
        .border(highlighted ? 1.5F : 1.0F)
        .border_color(highlighted ? tint : col(theme.stroke.default_))
        .child(std::move(header));
}

// Makes the look of the divider and its cursor, with no drag attached. For sides that stand next
// to each other it is an upright bar with a grip 2 wide and 28 high; for stacked sides the two
// numbers swap.
ui::Div split_divider(const Look& l, const std::string& path, bool side_by_side)
{
    const auto& [theme, sz] = l;
    const bool row = side_by_side;
    auto divider = ui::div()
                       .id("workspace_divider_" + path)
                       .flex()
                       .flex_none()
                       .items_center()
                       .justify_center()
                       .cursor(row ? ui::CursorStyle::ResizeColumn : ui::CursorStyle::ResizeRow)
                       .on_mouse_down(ui::MouseButton::Left,
                           [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                               // Keeps the press on the divider from reaching press handlers of
                               // the elements around it.
                               app.stop_propagation();
                           })
                       .child(ui::div()
                                  .rounded_full()
                                  .bg(col(theme.stroke.control))
                                  .w(sz(row ? 2 : 28))
                                  .h(sz(row ? 28 : 2)));
    // Only the size across the split's axis is fixed here. Along the other axis the divider is
    // stretched by the container it is put in.
    return row ? std::move(divider).w(sz(DIVIDER_WIDTH)) : std::move(divider).h(sz(DIVIDER_WIDTH));
}

// The ratio is the first side's share in thousandths and has to lie between 0 and 1000, or the
// second side's weight turns negative. With a ratio of 250 and 808 pixels at no zoom, the divider
// takes 8 and the sides get 200 and 600 of the remaining 800.
ui::Div split_container(const Look&, const std::string& path, bool side_by_side,
    std::uint16_t ratio, ui::AnyElement first, ui::Div divider, ui::AnyElement second)
{
    // A basis of 0 and minimum sizes of 0 make the weights alone decide the sizes. With a basis
    // taken from the content, a wide terminal would push the divider away from its ratio.
    auto box = [](ui::AnyElement inner, float grow) {
        return ui::div()
            .flex()
            .flex_grow(grow)
            .flex_shrink(1)
            .flex_basis(ui::px(0))
            .min_w(0)
            .min_h(0)
            .child(std::move(inner));
    };
    auto container = ui::div()
                         .id("workspace_split_" + path)
                         .flex()
                         .flex_1()
                         .min_w(0)
                         .min_h(0)
                         .child(box(std::move(first), float(ratio)))
                         .child(std::move(divider))
                         .child(box(std::move(second), float(1000 - ratio)));
    // The children keep their order on both axes, so the first side is the left one in a row and
    // the upper one in a column.
    return side_by_side ? std::move(container).flex_row() : std::move(container).flex_col();
}

// The number in the heading comes from the caller and is not counted from rows, so the two may
// differ. The heading stands outside the scrolling list and stays in place while the rows move.
ui::AnyElement pane_list(const Look& l, std::size_t panes, std::vector<PaneListRow> rows,
    const std::string& restore_chord, const PaneListActions& a)
{
    const auto& [theme, sz] = l;
    auto list = ui::div().id("pane_list").flex().flex_col().flex_1().gap(sz(2)).overflow_y_scroll();
    for (auto& r : rows) {
        const bool renaming = r.title.rename.has_value();
        auto row
            = ui::div()
                  .id(ui::ElementId("pane_list_row", std::int64_t(r.tab)))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(8))
                  .px(sz(8))
                  .py(sz(6))
                  .rounded(sz(7))
                  .cursor_pointer()
                  .when(r.shown,
                      [&](ui::Div d) { return d.bg(col(theme.interaction.selected_background)); })
                  .hover(
                      [bg = col(theme.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
                  .child(badge_tile(l, r.badge))
                  .child(ui::div()
                             .flex()
                             .flex_col()
                             .flex_1()
                             .flex_basis(ui::px(0))
                             .min_w(0)
                             .child(pane_title(l, r.title,
                                 ui::div()
                                     .min_w(0)
                                     .truncate()
                                     .text_size(sz(12))
                                     .font_weight(500)
                                     .text_color(col(r.shown ? theme.foreground.emphasis
                                                             : theme.foreground.primary)),
                                 a.finish_rename))
                             .child(ui::div()
                                        .truncate()
                                        .font_family("IBM Plex Mono")
                                        .text_size(sz(10.5F))
                                        .text_color(col(theme.foreground.secondary))
                                        .child(ui::text(r.badge.secondary))));
        // A row under edit gets no click handler, so a click in it cannot switch the shown pane in
        // the middle of a rename. The menu is still attached below.
        if (!renaming)
            row = std::move(row).on_click(a.show(r.tab));
        list.child(a.with_menu(std::move(row), r.tab));
    }
    return ui::into_element(
        ui::div()
            .id("pane_list_column")
            .flex()
            .flex_col()
            .flex_none()
            .w(sz(220))
            .pl(sz(8))
            .pt(sz(8))
            .pb(sz(8))
            .child(ui::div()
                       .flex()
                       .items_center()
                       .h(sz(32))
                       .px(sz(8))
                       .text_size(sz(11.5F))
                       .text_color(col(theme.foreground.secondary))
                       .child(ui::text("Panes \u00b7 " + std::to_string(panes)))
                       .child(ui::div().flex_1())
                       .child(icon_button(l, "pane_list_restore", "icons/columns.svg", false)
                                  .tooltip(components::tooltip(l, "Split view", restore_chord))
                                  .on_click(a.restore)))
            .child(std::move(list)));
}

// The zone covers the half of the layer that the pane would give up, measured in percent of the
// layer it is placed in. In a layer of 600 by 400, Right starts at 300 and is 300 wide and 400
// high; Bottom starts at 200 and is 600 wide and 200 high.
ui::Div drop_zone(const Look& l, DropSide side, ui::Hsla colour, bool full)
{
    const auto& sz = l.sz;
    auto zone = ui::div()
                    .id("pane_drop_zone")
                    .absolute()
                    .flex()
                    .items_center()
                    .justify_center()
                    .rounded(sz(8))
                    .border(1)
                    .border_color(colour.alpha(0.9F))
                    .bg(colour.alpha(0.34F));
    switch (side) {
    case DropSide::Left:
        zone = std::move(zone).left(0).top(0).w(ui::pct(0.5F)).h(ui::pct(1));
        break;
    case DropSide::Right:
        zone = std::move(zone).left(ui::pct(0.5F)).top(0).w(ui::pct(0.5F)).h(ui::pct(1));
        break;
    case DropSide::Top:
        zone = std::move(zone).left(0).top(0).w(ui::pct(1)).h(ui::pct(0.5F));
        break;
    case DropSide::Bottom:
        zone = std::move(zone).left(0).top(ui::pct(0.5F)).w(ui::pct(1)).h(ui::pct(0.5F));
        break;
    }
    // A full workspace changes only the pill in the zone, not its place; the colour is the
    // caller's choice.
    if (full)
        zone.child(components::drop_pill(l, 30).child("Workspace is full"));
    return zone;
}

// The background is an absolute child added before the view, so it lies behind the terminal and
// also fills the padding of 8 around it, which the view itself does not reach.
ui::Div terminal_body(
    const Look& l, ws::TabId tab, float font_size, ui::Hsla background, ui::AnyView view)
{
    const auto& sz = l.sz;
    return ui::div()
        .id(ui::ElementId("pane_body", static_cast<std::int64_t>(tab)))
        .relative()
        .flex()
        .flex_1()
        .min_w(0)
        .min_h(0)
        .p(sz(8))
        .key_context("Terminal")
        .text_size(sz(terminal::view::text_size_for_font(font_size)))
        .child(ui::div().absolute().inset(0).child(terminal::view::hole_aware_fill(background, 0)))
        .child(std::move(view));
}

// The minimum height of 0 holds a long page to the height of the pane instead of letting it
// stretch the column.
ui::Div database_body(ui::AnyElement page)
{
    return ui::div().flex().flex_col().flex_1().min_h(0).child(std::move(page));
}

// The layer is returned even without a zone: it must already cover the pane, ready to carry the
// drag handlers, before any side is marked.
ui::Div pane_drop_layer(ws::TabId tab, std::optional<ui::Div> zone)
{
    auto layer = ui::div().id(ui::ElementId("pane_drop", std::int64_t(tab))).absolute().inset(0);
    if (zone)
        layer.child(std::move(*zone));
    return layer;
}

} // namespace tarvo_ui::view::vault::workspaces

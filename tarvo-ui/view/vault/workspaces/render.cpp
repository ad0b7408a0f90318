// The workspace view's drawing around its panes: the header with its layout switcher and
// broadcast pill, the page that holds the body, the workspace editor, the shared icon button
// and colours, the drag ghost and the page of a workspace that is gone.

#include "tarvo-ui/view/vault/workspaces/render.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "terminal/view/background_fill.hpp"

namespace tarvo_ui::view::vault::workspaces {

namespace ws = tarvo_state::workspaces;
using components::col;

namespace {

    using components::stop_press;

    /// One segment of the header's layout switcher: its icon, filled while selected.
    ui::Div segment(const Look& l, ui::ElementId id, std::string_view icon, bool selected)
    {
        // The left press is stopped here so that the elements around the switcher do not see it.
        // The click handler is left to the caller, which knows the layout each segment stands for.
        const auto& [theme, sz] = l;
        return ui::div()
            .id(std::move(id))
            .flex()
            .items_center()
            .justify_center()
            .w(sz(30))
            .h(sz(22))
            .rounded(sz(5))
            .cursor_pointer()
            .when(selected,
                [&](ui::Div d) { return d.bg(col(theme.interaction.selected_background)); })
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .child(components::icon(l, icon,
                col(selected ? theme.foreground.emphasis : theme.foreground.secondary), 14));
    }

    // Both the header switcher and the editor's layout row walk this table, so its order is the
    // order of the segments in both places. An entry added here also needs one at the same index
    // in LAYOUT_ICONS, which the header reads without a bounds check of its own.
    constexpr std::pair<ws::WorkspaceLayout, const char*> LAYOUTS[]
        = { { ws::WorkspaceLayout::columns, "Columns" }, { ws::WorkspaceLayout::rows, "Rows" },
              { ws::WorkspaceLayout::grid, "Grid" } };
    /// The icons of the header's layout segments, in the order of LAYOUTS.
    constexpr const char* LAYOUT_ICONS[]
        = { "icons/columns.svg", "icons/list.svg", "icons/grid.svg" };

    // The workspace's colour reaches only the icon, through hex_colour, so a colour text that
    // cannot be parsed leaves a grey icon while the name and the chevron keep their theme colours.
    ui::Div name_button(const Look& l, const HeaderData& d, const ClickHandler& on_click)
    {
        const auto& [theme, sz] = l;
        return ui::div()
            .id("workspace_name_btn")
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(7))
            .h(sz(26))
            .px(sz(8))
            .rounded(sz(7))
            .cursor_pointer()
            .hover([bg = col(theme.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
            .on_click(on_click)
            .child(components::icon(l, "icons/columns.svg", hex_colour(d.colour), 14))
            .child(ui::div()
                       .text_size(sz(13))
                       .font_weight(500)
                       .whitespace_nowrap()
                       .text_color(col(theme.foreground.emphasis))
                       .child(ui::text(d.name)))
            .child(
                components::icon(l, "icons/chevron_down.svg", col(theme.foreground.secondary), 11));
    }

    /// "Broadcasting to {} panes · click to stop", shown while typing goes to every pane.
    ui::Div broadcast_pill(const Look& l, std::size_t panes, const ClickHandler& on_click)
    {
        // flex_none and nowrap keep the pill at its full width when the header gets narrow; the
        // hint beside it is the part that gives way.
        const auto& [theme, sz] = l;
        return ui::div()
            .id("workspace_broadcast")
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(6))
            .h(sz(22))
            .px(sz(8))
            .rounded(sz(6))
            .border(1)
            .border_color(col(theme.accent.solid))
            .bg(col(theme.accent.subtle_background))
            .text_size(sz(11.5F))
            .text_color(col(theme.accent.foreground))
            .whitespace_nowrap()
            .cursor_pointer()
            .hover([bg = col(theme.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
            .on_click(on_click)
            .child(components::icon(l, "icons/activity.svg", col(theme.accent.foreground), 12))
            .child(ui::text("Broadcasting to " + std::to_string(panes) + " panes"))
            .child(ui::div()
                       .text_color(col(theme.foreground.secondary))
                       .child(ui::text("\u00b7 click to stop")));
    }

    // Parses a colour from the swatch table without the checks of hex_colour. The text must be a
    // '#' followed by hex digits only; text from stored data belongs in hex_colour instead.
    ui::Hsla swatch_colour(std::string_view text)
    {
        unsigned value = 0;
        // Setting bit 0x20 lowers a letter's case, so 'B' (0x42) becomes 'b' (0x62) and yields 11,
        // while '7' takes the first branch and yields 7.
        for (char c : text.substr(1))
            value = value * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        return ui::rgb(value);
    }

} // namespace

ui::Hsla hex_colour(std::string_view text)
{
    // The length is tested before the first character is read, so empty text is handled too.
    // Exactly six digits also means the value fits in 24 bits and cannot overflow.
    if (text.size() != 7 || text[0] != '#')
        return ui::rgb(0x808080);
    unsigned value = 0;
    // Each digit shifts the earlier ones up by four bits: for "#ff8000" the value runs 15, 255,
    // 4088 and ends at 0xff8000. One bad character gives up the whole text for grey, not just its
    // own digit.
    for (char c : text.substr(1)) {
        int digit = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f')       ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')       ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            return ui::rgb(0x808080);
        value = value * 16 + unsigned(digit);
    }
    return ui::rgb(value);
}

// `active` changes both the fill and the icon colour. No click handler is set here, so the caller
// adds one to the returned element.
ui::Div icon_button(const Look& l, ui::ElementId id, std::string_view icon, bool active)
{
    const auto& [theme, sz] = l;
    return ui::div()
        .id(std::move(id))
        .flex()
        .flex_none()
        .items_center()
        .justify_center()
        .size(sz(22))
        .rounded(sz(5))
        .cursor_pointer()
        .when(active, [&](ui::Div d) { return d.bg(col(theme.interaction.selected_background)); })
        .hover([bg = col(theme.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .child(components::icon(
            l, icon, col(active ? theme.accent.foreground : theme.foreground.secondary), 12));
}

ui::AnyElement drag_ghost(const Look& l, const std::string& label)
{
    return ui::into_element(components::drag_pill(l, label).id("tab_drag_ghost"));
}

// Builds the bar from left to right, in the order of the child calls: name button, hint, pill if
// broadcasting, an empty stretch, the switcher and the side-panel toggle.
ui::AnyElement workspace_header(const Look& l, const HeaderData& d, const HeaderActions& a)
{
    const auto& [theme, sz] = l;
    const std::size_t n = d.panes;
    // With three panes this reads "3 panes · 1 maximised", or the count followed by the tip on
    // splitting while no pane is maximised.
    std::string hint = d.maximised
        ? std::to_string(n) + " panes \u00b7 1 maximised"
        : std::to_string(n) + " panes \u00b7 drop a tab on a side of a pane to split it";
    // The hint gets min_w(0) because a flex child otherwise refuses to shrink below its text; with
    // it, a long hint is cut off instead of pushing the switcher out of the bar.
    auto header = ui::div()
                      .id("workspace_header")
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(12))
                      .h(sz(38))
                      .px(sz(14))
                      .bg(col(theme.surface.chrome))
                      .border_b(1)
                      .border_color(col(theme.stroke.default_))
                      .child(name_button(l, d, a.name))
                      .child(components::caption(l, hint).min_w(0).truncate());
    if (d.broadcast)
        header.child(broadcast_pill(l, n, a.stop_broadcast));
    // This empty child takes all the spare width, which pushes everything added after it to the
    // right edge.
    header.child(ui::div().flex_1());
    auto switcher = ui::div()
                        .id("workspace_layout")
                        .flex()
                        .flex_row()
                        .flex_none()
                        .items_center()
                        .gap(sz(2))
                        .p(sz(2))
                        .rounded(sz(7))
                        .bg(col(theme.surface.input))
                        .border(1)
                        .border_color(col(theme.stroke.default_));
    // The index pairs each layout with its icon and also makes the segment's element id distinct
    // from its siblings'.
    for (std::size_t i = 0; i < std::size(LAYOUTS); ++i) {
        const auto layout = LAYOUTS[i].first;
        // `d.layout` is optional, and an empty one equals no layout, so a pane tree that matches
        // no preset leaves all segments unfilled. `a.layout(layout)` is called now, while drawing,
        // to make the handler; the layout itself changes only when that handler runs.
        switcher.child(segment(l, ui::ElementId("workspace_layout_segment", std::int64_t(i)),
            LAYOUT_ICONS[i], d.layout == layout)
                           .on_click(a.layout(layout)));
    }
    header.child(std::move(switcher));
    header.child(components::side_panel_toggle(l, d.side_panel, a.toggle_side_panel));
    return ui::into_element(std::move(header));
}

// Draws the panel and the full-size backdrop behind it. Nothing is stored here: the name lives in
// the shared input entity, and the colour, layout and button presses go straight to the handlers
// in `a`.
ui::AnyElement workspace_editor(const Look& l, const EditorData& d, const EditorActions& a)
{
    const auto& [theme, sz] = l;
    auto swatches = ui::div().flex().flex_row().items_center().gap(sz(8));
    for (std::size_t i = 0; i < std::size(TAB_COLOURS); ++i) {
        const std::string colour = TAB_COLOURS[i];
        // Only the workspace's colour is lowered before comparing, so the table's entries must be
        // in lower case to be matched; "#AABBCC" then finds "#aabbcc". A colour outside the table
        // marks no swatch.
        const bool chosen = tarvo_base::text::ascii_lower(d.colour) == colour;
        // The border is 2 wide whether or not the swatch is chosen and only its colour changes, so
        // picking another one does not shift the row.
        swatches.child(
            ui::div()
                .id(ui::ElementId("workspace_swatch", std::int64_t(i)))
                .size(sz(20))
                .rounded_full()
                .bg(swatch_colour(colour))
                .border(2)
                .border_color(col(chosen ? theme.foreground.emphasis : theme.surface.raised))
                .cursor_pointer()
                .on_click(a.colour(colour)));
    }
    // The same layouts as in the header, here with their text labels. Again an empty `d.layout`
    // selects none of them.
    std::vector<components::Segment> segments;
    for (const auto& [layout, label] : LAYOUTS)
        segments.push_back({ label, a.layout(layout), d.layout == layout });

    auto section = [&](std::string_view label) {
        return ui::div().flex().flex_col().gap(sz(6)).child(components::field_label(l, label));
    };
    // The panel sits inside the backdrop, whose click dismisses the editor. Both the press and the
    // click are stopped at the panel, so that using the input or clicking between the controls
    // does not close it.
    auto panel = components::menu_surface(l)
                     .id("workspace_editor")
                     .w(sz(320))
                     .p(sz(14))
                     .gap(sz(12))
                     .on_mouse_down(ui::MouseButton::Left,
                         [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                             app.stop_propagation();
                         })
                     .on_click([](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                         app.stop_propagation();
                     });
    panel.child(section("NAME").child(components::input_frame(l, d.name_input)));
    panel.child(section("COLOUR").child(std::move(swatches)));
    panel.child(section("LAYOUT").child(
        components::segmented(l, "workspace_editor_layout", std::move(segments))));
    panel.child(
        ui::div()
            .flex()
            .flex_col()
            .gap(sz(8))
            .border_t(1)
            .border_color(col(theme.stroke.default_))
            .pt(sz(4))
            .child(components::button(l, "workspace_split", "Split back into tabs", true, a.split))
            .child(components::danger_button(
                l, "workspace_close_all", "Close workspace and its sessions", a.close_all))
            .child(components::caption(l, d.summary)));

    // The backdrop is positioned absolutely and fills the body it is placed in, so a click beside
    // the panel reaches `a.dismiss`. The inner wrapper only places the panel near the top left
    // corner.
    return ui::into_element(
        ui::div()
            .id("workspace_editor_backdrop")
            .absolute()
            .inset(0)
            .on_click(a.dismiss)
            .child(ui::div().absolute().top(sz(6)).left(sz(14)).child(std::move(panel))));
}

// Stacks the header over the body. The optional parts are moved out of `body_parts` if present and
// take no room if absent.
ui::AnyElement workspace_page(const Look& l, ui::AnyElement header, WorkspaceBody body_parts)
{
    const auto& [theme, sz] = l;
    auto area = ui::div().flex().flex_row().flex_1().min_w(0).min_h(0);
    if (body_parts.pane_list)
        area.child(std::move(*body_parts.pane_list));
    // A zero basis with flex_1 gives the panes whatever width the list and the side panel leave,
    // regardless of their content, and the zero minimums let them shrink below it.
    area.child(ui::div().flex().flex_1().flex_basis(ui::px(0)).min_w(0).min_h(0).p(sz(8)).child(
        std::move(body_parts.panes)));
    if (body_parts.side_panel)
        area.child(std::move(*body_parts.side_panel));
    // `relative` makes the body the reference for its absolutely placed children, the fill and the
    // editor's backdrop. The fill is the first child, so it is painted beneath the panes.
    auto body = ui::div()
                    .relative()
                    .flex()
                    .flex_col()
                    .flex_1()
                    .min_w(0)
                    .min_h(0)
                    .child(ui::div().absolute().inset(0).child(
                        terminal::view::hole_aware_fill(col(theme.surface.canvas), 0)))
                    .child(std::move(area));
    // Added last so that it lies over the panes and the side panel. The header is outside the
    // body, so its name button stays reachable while the editor is open.
    if (body_parts.editor)
        body.child(std::move(*body_parts.editor));
    return ui::into_element(ui::div()
                                .id("workspace_page")
                                .flex()
                                .flex_col()
                                .flex_1()
                                .flex_basis(ui::px(0))
                                .min_w(0)
                                .child(std::move(header))
                                .child(std::move(body)));
}

// Takes only the look, with no workspace data, so it can be drawn once the workspace can no longer
// be found.
ui::AnyElement closed_workspace(const Look& l)
{
    const auto& [theme, sz] = l;
    return ui::into_element(ui::div()
                                .id("workspace_closed")
                                .flex()
                                .flex_col()
                                .flex_1()
                                .items_center()
                                .justify_center()
                                .gap(sz(6))
                                .text_color(col(theme.foreground.secondary))
                                .child(ui::div()
                                           .text_size(sz(15))
                                           .font_weight(600)
                                           .text_color(col(theme.foreground.emphasis))
                                           .child(ui::text("Closed")))
                                .child(ui::text("That workspace is gone.")));
}

} // namespace tarvo_ui::view::vault::workspaces

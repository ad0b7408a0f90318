/*
 * Turns a look (theme and zoom) and the caller's current state into fresh elements; nothing is
 * kept here between calls. Whether a box is checked, a segment selected or a panel open is passed
 * in on every render, so a click handler has to change the caller's own state before the drawing
 * changes. Push buttons hand their drawing to footer_button, while the other controls are laid out
 * here. Lengths and text sizes go through the zoom, but border widths are a plain 1.
 */
#include "tarvo-ui/view/components/controls.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/footer.hpp"

namespace tarvo_ui::view::components {

// The colour is resolved now and captured by value, because the returned function runs after this
// call and must not refer to the theme. It sets the border's colour but not its width, so a
// control that uses it needs a border of its own.
std::function<void(ui::Style&)> focus_ring(const AppTheme& theme)
{
    // The border takes the ring's colour and a ring of 2 px stands around it, so that the focus
    // shows also on a button whose own border is near that colour (the primary one). The ring
    // lies outside the box: a control without a ground of its own stays clear inside.
    return [ring = col(tarvo_ui::theme::tints(theme).accent_outline)](
               ui::Style& s) { s.border_color(ring).outline(2, ring); };
}

// The flag picks the kind: true gives Secondary, false gives Primary. The label is copied, so the
// caller's text need only last for the call.
ui::Div button(
    const Look& look, std::string id, std::string_view label, bool secondary, ClickHandler on_click)
{
    return footer_button(look,
        { .id = std::move(id),
            .label = std::string(label),
            .kind = secondary ? FooterButtonKind::Secondary : FooterButtonKind::Primary,
            .on_click = std::move(on_click) });
}

ui::Div danger_button(
    const Look& look, std::string id, std::string_view label, ClickHandler on_click)
{
    return footer_button(look,
        { .id = std::move(id),
            .label = std::string(label),
            .kind = FooterButtonKind::Danger,
            .on_click = std::move(on_click) });
}

// The left press stops at the box, so a row under it that acts on presses does not react when the
// box is toggled. The click is not stopped here; that is left to the handler passed in.
ui::Div checkbox(const Look& look, ui::ElementId id, bool checked, ClickHandler on_click)
{
    const auto& [theme, sz] = look;
    // The border is present in both states and only changes colour, so the box keeps its size when
    // toggled and the focus ring has a border to recolour.
    auto box = ui::div()
                   .id(std::move(id))
                   .tab_stop()
                   .flex()
                   .items_center()
                   .justify_center()
                   .size(sz(18))
                   .flex_none()
                   .rounded(sz(5))
                   .cursor_pointer()
                   .border(1)
                   .bg(checked ? col(theme.accent.solid) : col(theme.surface.input))
                   .border_color(checked ? col(theme.accent.solid) : col(theme.stroke.control))
                   .focus(focus_ring(theme))
                   .on_mouse_down(ui::MouseButton::Left, stop_press)
                   .on_click(std::move(on_click));
    // The check is 12 wide in a box of 18, so centring leaves 3 on each side before zoom.
    if (checked)
        box.child(icon(look, "icons/check.svg", col(theme.accent.on_solid), 12));
    return box;
}

// Laid out here and not through footer_button, so a change to the live buttons' size or font has
// to be repeated in this function. It installs no press handler, so a press on it still reaches
// the element underneath.
ui::Div disabled_button(const Look& look, std::string_view label)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .justify_center()
        .h(sz(30))
        .px(sz(12))
        .rounded(sz(8))
        .text_size(sz(12.5F))
        .font_weight(500)
        .bg(col(theme.surface.raised))
        .text_color(col(theme.foreground.placeholder))
        .border(1)
        .border_color(col(theme.stroke.default_))
        .child(std::string(label));
}

ui::Div side_panel_toggle(const Look& look, bool open, ClickHandler on_click)
{
    const auto& [theme, sz] = look;
    // The open fill and the hover fill are the same colour, so hovering shows a change of ground
    // only while the panel is closed. The icon's colour tells the two states apart even under the
    // pointer. The id is fixed, unlike those of the other controls, which take theirs from the
    // caller.
    return ui::div()
        .id("toggle_side_panel")
        .flex()
        .items_center()
        .justify_center()
        .size(sz(28))
        .rounded(sz(7))
        .cursor_pointer()
        .when(open, [&](ui::Div d) { return d.bg(col(theme.interaction.hover_background)); })
        .hover([bg = col(theme.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(std::move(on_click))
        .child(icon(look, "icons/panel_right.svg",
            col(open ? theme.foreground.primary : theme.foreground.secondary), 15)
                   .flex_none());
}

// The segments are taken by value because their labels and handlers are moved into the elements.
// Nothing checks that exactly one is selected: with none marked, all are drawn in the secondary
// colour, and an empty list gives an empty frame.
ui::Div segmented(
    const Look& look, std::string id, std::vector<Segment> segments, SegmentStops stops)
{
    const auto& [theme, sz] = look;
    // Where its segments are tab stops, the arrows move between them.
    auto root = ui::div()
                    .id(std::move(id))
                    .choice()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(2))
                    .p(sz(2))
                    .rounded(sz(7))
                    .bg(col(theme.surface.input))
                    .border(1)
                    .border_color(col(theme.stroke.default_));
    // Held by value for the hover functions, which run after this call has returned.
    const ui::Hsla hover_text = col(theme.foreground.primary);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        auto& seg = segments[i];
        // The id follows the position, not the label: three segments get 0, 1 and 2, and
        // reordering them gives a choice another id.
        root.child(ui::div()
                       .id(ui::ElementId("segment", static_cast<std::int64_t>(i)))
                       .flex()
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .h(sz(22))
                       .px(sz(9))
                       .rounded(sz(5))
                       .cursor_pointer()
                       .text_size(sz(12))
                       .when(seg.selected,
                           [&](ui::Div d) {
                               return std::move(d)
                                   .bg(col(theme.interaction.selected_background))
                                   .text_color(col(theme.foreground.emphasis));
                           })
                       .when(!seg.selected,
                           [&](ui::Div d) {
                               return std::move(d).text_color(col(theme.foreground.secondary));
                           })
                       .hover([hover_text](ui::Style& s) { s.text_color(hover_text); })
                       .when(stops == SegmentStops::Each,
                           [&](ui::Div d) {
                               // The transparent border reserves the ring's pixel in advance.
                               // Without it the focus style would have no border to colour, and
                               // adding one only on focus would shift the label.
                               return std::move(d)
                                   .tab_stop()
                                   .border(1)
                                   .border_color(ui::transparent_black())
                                   .focus(focus_ring(theme));
                           })
                       .on_mouse_down(ui::MouseButton::Left, stop_press)
                       .on_click(std::move(seg.on_click))
                       .child(std::move(seg.label)));
    }
    return root;
}

ui::Div setting_row(
    const Look& look, std::string_view title, std::string_view description, ui::AnyElement control)
{
    const auto& [theme, sz] = look;
    // The text column takes all the width the control leaves, which pushes the control to the
    // right edge. Only the bottom border is drawn, so stacked rows are parted by single lines.
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(sz(20))
        .py(sz(12))
        .border_b(1)
        .border_color(col(theme.stroke.default_))
        .child(ui::div()
                   .flex()
                   .flex_col()
                   .flex_1()
                   .gap(sz(3))
                   .child(ui::div()
                              .text_size(sz(13))
                              .text_color(col(theme.foreground.primary))
                              .child(std::string(title)))
                   .child(caption(look, description)))
        .child(std::move(control));
}

} // namespace tarvo_ui::view::components

/*
 * Builds the shared pieces that host forms are put together from: a titled card, a framed
 * clickable row, a segmented choice, a switch row and a small remove button. Each function returns
 * a fresh ui::Div that the caller can go on chaining, and keeps no state between calls. The switch
 * row is framed_row with a label and toggle added, and its short overload only makes ids for the
 * full one. Handlers are moved into the returned elements, and hover colours are copied into the
 * closures, because those run after the function has returned.
 */
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/switch.hpp"
#include "tarvo-ui/view/vault/hosts/render.hpp"

namespace tarvo_ui::view::vault::hosts {

namespace {

    using components::col;

    using components::stop_press;

} // namespace

// The title takes all the spare width, so an optional header element ends up at the right edge of
// the title line. The caller adds the card's contents afterwards as further children, stacked 8
// apart.
ui::Div form_card(const Look& look, std::string_view title, std::optional<ui::AnyElement> header)
{
    const auto& [t, sz] = look;
    auto tints = theme::tints(t);
    auto head = ui::div()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(8))
                    .h(sz(header ? 28 : 16))
                    .child(components::field_label(look, title).flex_1().min_w(0));
    if (header)
        head.child(std::move(*header));
    return ui::div()
        .flex()
        .flex_col()
        .gap(sz(8))
        .p(sz(12))
        .rounded(sz(9))
        .bg(col(tints.card_fill))
        .border(1)
        .border_color(col(t.stroke.default_))
        .child(std::move(head));
}

// The id, tab stop, focus ring and hover border are set here, but no click handler is. The caller
// adds on_click and the children, which run left to right with a gap of 10.
ui::Div framed_row(const Look& look, ui::ElementId id)
{
    const auto& [t, sz] = look;
    return ui::div()
        .id(std::move(id))
        .tab_stop()
        .flex()
        .flex_row()
        .items_center()
        .gap(sz(10))
        .h(sz(36))
        .pl(sz(11))
        .pr(sz(9))
        .rounded(sz(8))
        .cursor_pointer()
        .text_size(sz(13))
        .text_color(col(t.foreground.primary))
        .bg(col(t.surface.input))
        .border(1)
        .border_color(col(t.stroke.control))
        .hover([a = col(t.accent.solid)](ui::Style& s) { s.border_color(a); })
        .focus(components::focus_ring(t))
        .on_mouse_down(ui::MouseButton::Left, stop_press);
}

// Segments share the width equally: each has flex_1 with a zero minimum, so a long label can't
// widen its own share. `segments` is taken by value because the loop moves each click handler out
// of it.
ui::Div spread_segmented(
    const Look& look, std::string id, std::vector<components::Segment> segments)
{
    const auto& [t, sz] = look;
    auto box = ui::div()
                   .id(std::move(id))
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(sz(2))
                   .p(sz(2))
                   .rounded(sz(7))
                   .bg(col(t.surface.input))
                   .border(1)
                   .border_color(col(t.stroke.default_));
    for (std::size_t i = 0; i < segments.size(); ++i) {
        auto& seg = segments[i];
        // The index keeps sibling ids distinct. A segment is 22 high, and with padding of 2 and a
        // border of 1 on both sides the box comes to 28, the height of a form_card title line that
        // has a header.
        box.child(
            ui::div()
                .id(ui::ElementId("segment", static_cast<std::int64_t>(i)))
                .tab_stop()
                .flex_1()
                .min_w(0)
                .flex()
                .items_center()
                .justify_center()
                .h(sz(22))
                .px(sz(2))
                .rounded(sz(5))
                .cursor_pointer()
                .text_size(sz(12))
                .text_color(col(seg.selected ? t.foreground.emphasis : t.foreground.secondary))
                .when(seg.selected,
                    [&](ui::Div d) {
                        return std::move(d).bg(col(t.interaction.selected_background));
                    })
                .hover([p = col(t.foreground.primary)](ui::Style& s) { s.text_color(p); })
                .focus(components::focus_ring(t))
                .on_mouse_down(ui::MouseButton::Left, stop_press)
                .on_click(std::move(seg.on_click))
                .child(seg.label));
    }
    return box;
}

// `number` must differ between rows shown together, since both the row id and the switch id are
// made from it. This overload always shows the On/Off text.
ui::Div switch_row(
    const Look& look, int number, std::string_view label, bool on, ClickHandler on_toggle)
{
    return switch_row(look, ui::ElementId("hosts_switch_row", number),
        ui::ElementId("hosts_switch", number), label, on, std::move(on_toggle), true);
}

ui::Div switch_row(const Look& look, ui::ElementId row_id, ui::ElementId switch_id,
    std::string_view label, bool on, ClickHandler on_toggle, bool state_text)
{
    const auto& [t, sz] = look;
    // The handler is copied into the switch box first and moved into the row after. Swapping the
    // two would hand the box a moved-from handler.
    auto toggle = components::switch_box(look, std::move(switch_id), on, on_toggle);
    auto row = framed_row(look, std::move(row_id))
                   .on_click(std::move(on_toggle))
                   .child(ui::div().flex_1().min_w(0).truncate().child(std::string(label)));
    // Added before the toggle so that the order stays label, state, switch.
    if (state_text)
        row.child(ui::div()
                      .text_size(sz(12))
                      .text_color(col(on ? t.status.success.foreground : t.foreground.secondary))
                      .child(on ? "On" : "Off"));
    return std::move(row).child(std::move(toggle));
}

ui::Div small_remove_button(const Look& look, ui::ElementId id, ClickHandler on_click)
{
    const auto& [t, sz] = look;
    return ui::div()
        .id(std::move(id))
        .tab_stop()
        .size(sz(24))
        .flex_none()
        .flex()
        .items_center()
        .justify_center()
        .rounded(sz(6))
        .cursor_pointer()
        .text_color(col(t.foreground.secondary))
        .hover([h = col(t.interaction.hover_background), d = col(t.status.danger.foreground)](
                   ui::Style& s) { s.bg(h).text_color(d); })
        .focus(components::focus_ring(t))
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(
            [on_click = std::move(on_click)](const ui::ClickEvent& e, ui::Window& w, ui::App& app) {
                // Stops the click here, so a clickable element around the button doesn't react to
                // it too. `on_click` is then called without a check, so it must hold a callable.
                app.stop_propagation();
                on_click(e, w, app);
            })
        .child(components::icon(look, "icons/close.svg", t.foreground.secondary, 12));
}

} // namespace tarvo_ui::view::vault::hosts

/*
 * Builds the on/off switch as a flex row whose one child is the knob. It keeps no state: a click
 * only reaches `on_toggle`, and the knob moves once the caller builds the switch again with the
 * other `on`.
 */
#include "tarvo-ui/view/components/switch.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"

namespace tarvo_ui::view::components {

ui::Div switch_box(const Look& look, ui::ElementId id, bool on, ClickHandler on_toggle)
{
    const auto& [t, sz] = look;
    auto tints = theme::tints(t);
    // The padding of 2 leaves 30 by 14 inside the track, so the knob fills the height and travels
    // 16.
    auto knob = ui::div().size(sz(14)).flex_none().rounded_full().bg(
        col(on ? tints.toggle_knob : t.foreground.secondary));
    return ui::div()
        .id(std::move(id))
        .w(sz(34))
        .h(sz(18))
        .p(sz(2))
        .flex_none()
        .flex()
        .flex_row()
        .items_center()
        .when(on, [](ui::Div d) { return std::move(d).justify_end(); })
        .rounded_full()
        .cursor_pointer()
        .bg(col(on ? tints.toggle_fill : t.stroke.control))
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click([on_toggle = std::move(on_toggle)](
                      const ui::ClickEvent& e, ui::Window& w, ui::App& app) {
            // Stopped even when `on_toggle` is empty, so a clickable row around the switch does
            // not act on the same click.
            app.stop_propagation();
            if (on_toggle)
                on_toggle(e, w, app);
        })
        .child(std::move(knob));
}

} // namespace tarvo_ui::view::components

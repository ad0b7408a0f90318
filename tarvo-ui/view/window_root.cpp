// The root element of the main window.

#include "tarvo-ui/view/window_root.hpp"

#include "tarvo-ui/view/components/components.hpp"
#include "terminal/view/background_fill.hpp"

namespace tarvo_ui::view {

// The actions are copied into the event handlers, so `actions` need not outlive the call. Each
// must hold a function, since calling an empty std::function throws. `used` is wired to both left
// presses and keys.
ui::Div window_root(const widget_kit::theme::AppTheme& theme, const ui::FocusHandle& focus,
    const WindowRootActions& actions, ui::AnyElement title_strip, ui::AnyElement content)
{
    using components::col;
    // `relative` makes the root the frame that the absolute fill is measured against. The content
    // row takes the height the title strip leaves, and min_h(0) lets it become smaller than its
    // content, so a tall page can't push the column past the window.
    return ui::div()
        .id("torvane_window")
        .track_focus(focus)
        .relative()
        .w(ui::pct(1))
        .h(ui::pct(1))
        .flex()
        .flex_col()
        // The fill is placed absolutely here, under every other child.
        .child(ui::div().absolute().top(0).left(0).size_full().child(
            terminal::view::hole_aware_fill(col(theme.surface.canvas), 0)))
        .text_color(col(theme.foreground.primary))
        .font_family("IBM Plex Sans")
        .text_size(13.0F)
        .on_mouse_down(ui::MouseButton::Left,
            [used = actions.used](
                const ui::MouseDownEvent&, ui::Window&, ui::App& app) { used(app); })
        .on_key_down([used = actions.used](
                         const ui::KeyDownEvent&, ui::Window&, ui::App& app) { used(app); })
        .on_modifiers_changed([control = actions.control](const ui::ModifiersChangedEvent& e,
                                  ui::Window&, ui::App& app) { control(app, e.modifiers.control); })
        .on_drop<ui::ExternalPaths>([dropped = actions.dropped](const ui::ExternalPaths& drop,
                                        ui::Window&, ui::App& app) { dropped(app, drop.paths); })
        .child(std::move(title_strip))
        .child(ui::div().flex_1().min_h(0).flex().flex_row().child(std::move(content)));
}

} // namespace tarvo_ui::view

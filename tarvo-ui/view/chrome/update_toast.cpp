/*
 * Builds the update card as one element tree from a version string and two callbacks, and keeps no
 * state between frames. The header row holds the icon, the texts and the close button; the restart
 * button sits in a row below it. Either button stops its click from travelling further and then
 * runs its callback, if one is set. The card takes presses and clicks on its own body too, so the
 * page under it is not operated through it.
 */
#include "tarvo-ui/view/chrome/update_toast.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::chrome {

using components::col;

// The two callbacks are copied into the click handlers, so `actions` need not outlive this call.
// Lengths go through `sz`, the zoom of `look`, except the card's border, which stays at 1.
ui::Div render_update_toast(
    const components::Look& look, const std::string& version, const UpdateToastActions& actions)
{
    const auto& [theme, sz] = look;
    const auto tints = tarvo_ui::theme::tints(theme);
    // Built ahead of the header because it is moved into it as the last child.
    auto close
        = ui::div()
              .id("update_toast_close")
              .flex_none()
              .size(sz(20))
              .flex()
              .items_center()
              .justify_center()
              .rounded(sz(5))
              .cursor_pointer()
              .hover([h = col(theme.interaction.hover_background)](ui::Style& s) { s.bg(h); })
              .on_mouse_down(ui::MouseButton::Left, components::stop_press)
              .on_click([f = actions.close](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                  // Stopped before the callback and also when there is none: the button is inside
                  // the card, which has a click handler of its own.
                  app.stop_propagation();
                  if (f)
                      f(app);
              })
              .child(
                  components::icon(look, "icons/close.svg", col(theme.foreground.secondary), 11));
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .items_start()
                      .gap(sz(10))
                      .child(ui::div().flex_none().mt(sz(1)).child(components::icon(
                          look, "icons/sparkles.svg", col(tints.success_text), 16)))
                      .child(ui::div()
                                 .flex_1()
                                 .flex_basis(0)
                                 .min_w(0)
                                 .flex()
                                 .flex_col()
                                 .gap(sz(3))
                                 .child(ui::div()
                                            .text_size(sz(13))
                                            .font_weight(600)
                                            .text_color(col(theme.foreground.emphasis))
                                            .child(fmt::format("Torvane {} is ready", version)))
                                 .child(components::caption(look,
                                     "Downloaded and checked. Restart to finish installing it; "
                                     "quitting installs it too.")))
                      .child(std::move(close));
    // The same order as the close button: stop the click, then call.
    auto restart = components::button(look, "update_toast_restart", "Restart to update", false,
        [f = actions.restart](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            app.stop_propagation();
            if (f)
                f(app);
        });
    // Absolute, so the card takes no room in the page's layout; its offsets count from the left
    // and bottom edges of the positioned parent.
    return ui::div()
        .id("update_toast")
        .absolute()
        .left(sz(12))
        .bottom(sz(40))
        .w(sz(340))
        .flex()
        .flex_col()
        .gap(sz(12))
        .p(sz(14))
        .rounded(sz(10))
        .bg(col(theme.surface.raised))
        .border(1)
        .border_color(col(tints.success_border))
        .shadow(components::large_shadow())
        .on_mouse_down(ui::MouseButton::Left, components::stop_press)
        .on_click(components::stop_click)
        .child(std::move(header))
        .child(ui::div().flex().flex_row().justify_end().child(std::move(restart)));
}

} // namespace tarvo_ui::view::chrome

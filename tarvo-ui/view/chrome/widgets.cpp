/*
 * Stateless builders that take colours and the zoom from the given look and return an element the
 * caller can go on chaining; texts are copied, so the string views need to live only for the call.
 */
#include "tarvo-ui/view/chrome/widgets.hpp"

#include "tarvo-ui/view/components/click.hpp"

namespace tarvo_ui::view::chrome {

using components::col;

ui::Div mono(const Look& look, std::string_view text)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .font_family(components::MONO_FAMILY)
        .text_size(sz(11))
        .text_color(col(theme.foreground.secondary))
        .child(std::string(text));
}

ui::Div icon_button(const Look& look, std::string id, std::string_view icon_path, bool active,
    ClickHandler on_click)
{
    const auto& [theme, sz] = look;
    // Computed here and captured by value, because the hover closure runs after this call has
    // returned.
    const ui::Hsla hover_bg = col(theme.interaction.hover_background);
    const ui::Hsla hover_text = col(theme.foreground.primary);
    // An active button wears at rest what an inactive one gets under the pointer: primary text on
    // the hover background. Changing the hover colours therefore changes the selected look as
    // well.
    const ui::Hsla colour
        = active ? col(theme.foreground.primary) : col(theme.foreground.secondary);
    return ui::div()
        .id(std::move(id))
        .flex()
        .items_center()
        .justify_center()
        .flex_none()
        .size(sz(28))
        .rounded(sz(7))
        .cursor_pointer()
        .text_color(colour)
        .when(active, [&](ui::Div d) { return std::move(d).bg(hover_bg); })
        .hover([hover_bg, hover_text](ui::Style& s) { s.bg(hover_bg).text_color(hover_text); })
        .on_mouse_down(ui::MouseButton::Left, components::stop_press)
        .on_click(std::move(on_click))
        .child(components::icon(look, icon_path, colour, 14));
}

// `flex_1` makes the block take the free space of a flex parent; the title and text are centred
// within that space.
ui::Div placeholder(const Look& look, std::string_view title, std::string_view text)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .flex()
        .flex_col()
        .flex_1()
        .items_center()
        .justify_center()
        .gap(sz(8))
        .child(ui::div()
                   .text_size(sz(20))
                   .font_weight(600)
                   .text_color(col(theme.foreground.emphasis))
                   .child(std::string(title)))
        .child(ui::div()
                   .text_size(sz(13))
                   .text_color(col(theme.foreground.secondary))
                   .child(std::string(text)));
}

} // namespace tarvo_ui::view::chrome

#pragma once

// Small element builders the main view's screens and dialogs share: theme colours as element
// colours, captions, icons, field labels, framed inputs, buttons, dialog and menu surfaces and
// the modal scrim. Every size is a logical length at 100 % multiplied by the zoom.
// Threading: UI thread only.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/input_field.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarvo_ui::view::widgets {

using theme::AppTheme;

inline ui::Hsla col(const theme::Color& c)
{
    return ui::to_hsla(c);
}

/// 11.5 px text in `foreground.secondary`.
ui::Div caption(const AppTheme& t, std::string text);
/// An SVG icon of `size` in `color`.
ui::AnyElement icon(std::string path, ui::Hsla color, float size);
/// The small upper-case label above a form field.
ui::Div field_label(const AppTheme& t, std::string text);
/// The framed input box, with an optional leading element.
ui::Div input_frame(const AppTheme& t, const Input& input, std::optional<ui::AnyElement> leading);
/// A greyed button that does not react to clicks.
ui::Div disabled_button(const AppTheme& t, std::string label);

using ClickFn = std::function<void(ui::Window&, ui::App&)>;
/// The shared button shape: height 30, padding 12, radius 8, 1 px border, 12.5 px at 500.
/// The left mouse-down stops there; a click runs `on_click`.
ui::Div button_base(std::string id, std::string label, ClickFn on_click);
/// The primary (tint 1-4) and danger (tint 5-8) filled buttons and the quiet cancel button.
ui::Div primary_button(const AppTheme& t, std::string id, std::string label, ClickFn on_click);
ui::Div danger_button(const AppTheme& t, std::string id, std::string label, ClickFn on_click);
ui::Div cancel_button(const AppTheme& t, std::string id, ClickFn on_click);

/// The modal panel ("dialog_surface"): `width` scaled, column, radius 12, border, shadow; it
/// stops left mouse-downs and clicks.
ui::Div dialog_surface(const AppTheme& t, float width);
/// The popover container: column, gap 2, padding 4, radius 9, border, shadow.
ui::Div menu_surface(const AppTheme& t);
/// A full-window backdrop in #0d0f12 at alpha 170/255 that centres its child and takes clicks.
ui::Div scrim(std::string id, ClickFn on_click);

} // namespace tarvo_ui::view::widgets

#pragma once

// Controls: the push button and its inert look, the segmented control and the settings row.
// Threading: UI thread only; each call builds a fresh element.

#include "tarvo-ui/view/components/text.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarvo_ui::view::components {

using ClickHandler = std::function<void(const ui::ClickEvent&, ui::Window&, ui::App&)>;

/// A push button; `secondary` selects the outlined style. A left press stops at the button.
ui::Div button(const AppTheme& theme, std::string id, std::string_view label, bool secondary,
    ClickHandler on_click);
/// The look of a button whose action is unavailable: no id, no listener, default cursor.
ui::Div disabled_button(const AppTheme& theme, std::string_view label);

/// One choice of a segmented control; the caller marks the selected one on every render.
struct Segment {
    std::string label;
    ClickHandler on_click;
    bool selected = false;
};
/// The segments carry the ids ("segment", i) in list order.
ui::Div segmented(const AppTheme& theme, std::string id, std::vector<Segment> segments);

/// A settings line: title and description on the left, the control at the right edge.
ui::Div setting_row(const AppTheme& theme, std::string_view title, std::string_view description,
    ui::AnyElement control);

} // namespace tarvo_ui::view::components

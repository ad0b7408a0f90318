#pragma once

// Controls: the push buttons and their inert look, the checkbox, the segmented control and the
// settings row. Buttons and checkboxes are tab stops.
// Threading: UI thread only; each call builds a fresh element.

#include "tarvo-ui/view/components/text.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvo_ui::view::components {

using ClickHandler = std::function<void(const ui::ClickEvent&, ui::Window&, ui::App&)>;

/// The style a focused tab stop shows: its border in the accent outline.
std::function<void(ui::Style&)> focus_ring(const AppTheme& theme);

/// A push button; `secondary` selects the outlined style. A left press stops at the button. It
/// is a tab stop, and Enter or Space presses it while it has the focus.
ui::Div button(const Look& look, std::string id, std::string_view label, bool secondary,
    ClickHandler on_click);
/// The push button of a destructive confirmation, in the danger colours of the chrome tints.
ui::Div danger_button(
    const Look& look, std::string id, std::string_view label, ClickHandler on_click);
/// An 18 square checkbox with a check mark while `checked`; a tab stop like a button.
ui::Div checkbox(const Look& look, ui::ElementId id, bool checked, ClickHandler on_click);
/// The look of a button whose action is unavailable: no id, no listener, default cursor.
ui::Div disabled_button(const Look& look, std::string_view label);

/// The "toggle_side_panel" button of a header (28 square, the panel icon): filled while the
/// window's side panel is open. A left press stops at it.
ui::Div side_panel_toggle(const Look& look, bool open, ClickHandler on_click);

/// One choice of a segmented control; the caller marks the selected one on every render.
struct Segment {
    std::string label;
    ClickHandler on_click;
    bool selected = false;
};
/// Whether Tab stops at each segment of a segmented control (Enter or Space then picks it).
enum class SegmentStops : std::uint8_t { None, Each };
/// The segments carry the ids ("segment", i) in list order. Where they are tab stops (here or
/// inside a tab scope), Left and Right move the focus between them.
ui::Div segmented(const Look& look, std::string id, std::vector<Segment> segments,
    SegmentStops stops = SegmentStops::None);

/// A settings line: title and description on the left, the control at the right edge.
ui::Div setting_row(
    const Look& look, std::string_view title, std::string_view description, ui::AnyElement control);

} // namespace tarvo_ui::view::components

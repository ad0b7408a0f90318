#pragma once

// What a text input does with the mouse: a left press places the caret, extends the selection
// with Shift or selects a word-like run on a double (or further) press; dragging extends the
// selection, also outside the input; a release anywhere ends the drag; a right press moves the
// caret unless it falls inside the selection and opens the context menu.
// Threading: UI thread only.

#include "ui/dispatch.hpp"
#include "widget-kit/kit/text_input/state.hpp"

namespace ui {
class Window;
}

namespace widget_kit::kit::text_input {

/// Extends the drag selection from the drag anchor to `offset` (both on character boundaries);
/// notifies only when the selection changed. Nothing without a drag anchor.
void select_mouse_to_index(TextInput& input, std::size_t offset, ui::Context<TextInput>& cx);

void on_mouse_down(TextInput& input, const ui::MouseDownEvent& event, ui::Window& window,
    ui::Context<TextInput>& cx);
void on_mouse_move(TextInput& input, ui::Point position, ui::Context<TextInput>& cx);
void on_mouse_up(TextInput& input);
void on_mouse_down_right(TextInput& input, const ui::MouseDownEvent& event, ui::Window& window,
    ui::Context<TextInput>& cx);

} // namespace widget_kit::kit::text_input

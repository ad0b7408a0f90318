#pragma once

// The 33 keyboard actions of a text input ("text_input::Backspace" … "text_input::
// ShowCharacterPalette"), registered with the action registry at load, their 49 default
// keystrokes in the key context "TextInput", and the helper that attaches the input's handlers
// and key-down listener to its element.
// Threading: registration at static initialisation; the rest on the UI thread.

#include "ui/action.hpp"
#include "ui/div.hpp"
#include "ui/keymap.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <vector>

namespace widget_kit::kit {

UI_ACTION(text_input, Backspace)
UI_ACTION(text_input, Delete)
UI_ACTION(text_input, DeleteWordLeft)
UI_ACTION(text_input, DeleteWordRight)
UI_ACTION(text_input, Enter)
UI_ACTION(text_input, ShiftEnter)
UI_ACTION(text_input, Left)
UI_ACTION(text_input, Right)
UI_ACTION(text_input, Up)
UI_ACTION(text_input, Down)
UI_ACTION(text_input, WordLeft)
UI_ACTION(text_input, WordRight)
UI_ACTION(text_input, SelectLeft)
UI_ACTION(text_input, SelectRight)
UI_ACTION(text_input, SelectUp)
UI_ACTION(text_input, SelectDown)
UI_ACTION(text_input, SelectWordLeft)
UI_ACTION(text_input, SelectWordRight)
UI_ACTION(text_input, SelectAll)
UI_ACTION(text_input, Home)
UI_ACTION(text_input, SelectHome)
UI_ACTION(text_input, End)
UI_ACTION(text_input, SelectEnd)
UI_ACTION(text_input, PageUp)
UI_ACTION(text_input, SelectPageUp)
UI_ACTION(text_input, PageDown)
UI_ACTION(text_input, SelectPageDown)
UI_ACTION(text_input, Paste)
UI_ACTION(text_input, Cut)
UI_ACTION(text_input, Copy)
UI_ACTION(text_input, Undo)
UI_ACTION(text_input, Redo)
UI_ACTION(text_input, ShowCharacterPalette)
/// Sent by the window's Tab cycling to the input it moved the focus to: a single-line input
/// selects its text, so that typing replaces it. Bound to no key.
UI_ACTION(text_input, TabbedInto)

namespace text_input {

    inline constexpr const char* kKeyContext = "TextInput";

    /// The 49 default bindings, in the order the key map adds them, all in the "TextInput" context.
    std::vector<ui::KeyBinding> default_key_bindings();

    /// Attaches the key-down listener and one handler per action, in the order the render lists
    /// them. Handlers act in the bubble phase and do nothing once the input is gone.
    ui::Div attach_action_handlers(ui::Div&& element, ui::WeakEntity<TextInput> input);

} // namespace text_input

} // namespace widget_kit::kit

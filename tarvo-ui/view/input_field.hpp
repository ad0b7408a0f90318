#pragma once

// The single-line inputs of the main view (the unlock form and the text prompt): the
// application's text input widget behind one small set of calls to make one, read and set its
// text, mask it, restyle it, take its Enter and Escape flags, focus it and draw it.
// Threading: UI thread only.

#include "ui/context.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "widget-kit/kit/text_input/state.hpp"
#include "widget-kit/theme/app_theme.hpp"

#include <string>

namespace tarvo_ui::view {

using TextInput = widget_kit::kit::text_input::TextInput;
using Input = ui::Entity<TextInput>;

struct InputKeys {
    bool enter = false;
    bool escape = false;
};

/// A bare single-line input with the placeholder, styled by the theme.
Input make_input(ui::App& app, const widget_kit::theme::AppTheme& theme, std::string placeholder);
std::string input_text(ui::App& app, const Input& input);
void set_input_text(ui::App& app, const Input& input, std::string text);
void set_input_masked(ui::App& app, const Input& input, bool masked);
void set_input_theme(ui::App& app, const Input& input, const widget_kit::theme::AppTheme& theme);
/// Reads and clears both one-shot flags together.
InputKeys take_input_keys(ui::App& app, const Input& input);
ui::FocusHandle input_focus(ui::App& app, const Input& input);
ui::AnyElement input_element(const Input& input);

} // namespace tarvo_ui::view

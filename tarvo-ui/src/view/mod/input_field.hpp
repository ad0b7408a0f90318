#pragma once

// The single-line inputs of the main view (unlock form, text prompt) behind one small set of
// calls: make, read and set the text, mask it, take the Enter and Escape flags, focus it and
// draw it. This least form types plain text at the end (Backspace deletes the last
// character); it gives way to the application's text input widget when that is wired in.
// Threading: UI thread only.

#include "ui/context.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "ui/window.hpp"
#include "widget-kit/src/theme/app_theme.hpp"

#include <string>

namespace tarvo_ui::view {

struct LineInput {
  std::string text;
  std::string placeholder;
  bool masked = false;
  bool enter_pressed = false;
  bool escape_pressed = false;
  ui::FocusHandle focus;
  widget_kit::theme::AppTheme theme;

  ui::AnyElement render(ui::Window& w, ui::Context<LineInput>& cx);
};

using Input = ui::Entity<LineInput>;

struct InputKeys {
  bool enter = false;
  bool escape = false;
};

Input make_input(ui::App& app, const widget_kit::theme::AppTheme& theme, std::string placeholder);
std::string input_text(ui::App& app, const Input& input);
void set_input_text(ui::App& app, const Input& input, std::string text);
void set_input_masked(ui::App& app, const Input& input, bool masked);
void set_input_theme(ui::App& app, const Input& input, const widget_kit::theme::AppTheme& theme);
/// Reads and clears both one-shot flags together.
InputKeys take_input_keys(ui::App& app, const Input& input);
ui::FocusHandle input_focus(ui::App& app, const Input& input);
ui::AnyElement input_element(const Input& input);

}  // namespace tarvo_ui::view

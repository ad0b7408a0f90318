#pragma once

// Text inputs as the window's pages make them: single-line and multi-line inputs already
// styled for the window, registered in the application-wide list through which a new
// window theme reaches every live input, and the framed box a page shows an input in.
// Threading: UI thread only.

#include "tarvo-ui/view/components/text.hpp"
#include "ui/context.hpp"
#include "ui/entity.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::theme {

/// Every text input made by new_input and new_multiline_input, as weak handles; a global of
/// the application, created empty on first use.
struct Inputs {
    std::vector<ui::WeakEntity<widget_kit::kit::text_input::TextInput>> inputs;
};

/// Gives every live input of the list the theme, dropping the entries of inputs that are
/// gone. The window theme's restyling pass calls it.
void restyle_inputs(ui::App& app, const widget_kit::theme::AppTheme& theme);

} // namespace tarvo_ui::theme

namespace tarvo_ui::view::components {

using TextInput = widget_kit::kit::text_input::TextInput;

/// A single-line input with the placeholder, drawing no side padding of its own.
ui::Entity<TextInput> new_input(ui::App& app, const AppTheme& theme, std::string_view placeholder);
/// A multi-line, soft-wrapping input of `rows` text rows.
ui::Entity<TextInput> new_multiline_input(
    const AppTheme& theme, std::string_view placeholder, std::uint32_t rows, ui::App& app);
/// The text of the input as typed.
std::string input_text(ui::App& app, const ui::Entity<TextInput>& input);
void set_input_text(ui::App& app, const ui::Entity<TextInput>& input, std::string text);
/// Hides the typed characters (one "*" a byte) while `masked`.
void set_input_masked(ui::App& app, const ui::Entity<TextInput>& input, bool masked);

/// The one-shot Enter and Escape flags of an input, read and cleared together.
struct InputKeys {
    bool enter = false;
    bool escape = false;
};
InputKeys take_input_keys(ui::App& app, const ui::Entity<TextInput>& input);
/// The one-shot Enter, Escape, Up and Down flags, read and cleared together.
struct InputSignals {
    bool enter = false;
    bool escape = false;
    bool up = false;
    bool down = false;
};
InputSignals take_input_signals(ui::App& app, const ui::Entity<TextInput>& input);
ui::FocusHandle input_focus(ui::App& app, const ui::Entity<TextInput>& input);
/// Whether a masked input (a password, a passphrase) has the window's focus.
bool masked_input_focused(ui::App& app, const ui::Window& window);
/// The text input that has the window's focus, if one has it.
std::optional<ui::Entity<TextInput>> focused_input(ui::App& app, const ui::Window& window);

/// The framed box of an input, with an optional leading element such as an icon.
ui::Div input_frame(const Look& look, const ui::Entity<TextInput>& input,
    std::optional<ui::AnyElement> leading = std::nullopt);

} // namespace tarvo_ui::view::components

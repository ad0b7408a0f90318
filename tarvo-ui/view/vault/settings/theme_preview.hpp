#pragma once

// The live preview of the Appearance and Terminal & themes sections: a small window with its
// title strip and two terminal panes, the left in the default terminal theme and the right in
// the theme of the first host that sets its own (render_theme_preview, in render.hpp, draws it
// from tarvo-state's theme_preview texts).
// It only draws: nothing in it reacts to the pointer or the keyboard.
// Threading: UI thread only.

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/view/vault/settings/render.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tarvo_ui::view::vault::settings {

using Piece = std::pair<std::string, ui::Hsla>;

/// The prompt in green, ":", "~" in blue, then "$ " and the command.
std::vector<Piece> prompt_segments(const tarvo_state::terminal_themes::TerminalTheme& theme,
    const std::string& prompt, const std::string& command);
/// The frame and header of one pane; the caller appends the body.
ui::Div preview_pane(const components::Look& look,
    const tarvo_state::terminal_themes::TerminalTheme& theme, const std::string& title,
    const std::string& caption, ui::Hsla border, float border_width);

} // namespace tarvo_ui::view::vault::settings

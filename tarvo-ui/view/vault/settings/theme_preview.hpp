#pragma once

// The live preview of the Appearance and Terminal & themes sections: a small window with its
// title strip and two terminal panes, the left in the default terminal theme and the right in
// the theme of the first host that sets its own. Names come from the open vault, or samples
// (render_theme_preview, in render.hpp, draws it).
// It only draws: nothing in it reacts to the pointer or the keyboard.
// Threading: UI thread only.

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/view/vault/settings/render.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tarvo_ui::view::vault::settings {

using Piece = std::pair<std::string, ui::Hsla>;

/// "user@host": the label's last word (lowered) after the user, or `fallback` without one.
std::string preview_prompt(
    std::string_view label, std::string_view user, std::string_view fallback);
/// The prompt in green, ":", "~" in blue, then "$ " and the command.
std::vector<Piece> prompt_segments(const tarvo_state::terminal_themes::TerminalTheme& theme,
    const std::string& prompt, const std::string& command);
/// The first two letters or digits of `title`, ASCII letters raised.
std::string preview_initials(std::string_view title);

/// The frame and header of one pane; the caller appends the body.
ui::Div preview_pane(const components::Look& look,
    const tarvo_state::terminal_themes::TerminalTheme& theme, const std::string& title,
    const std::string& caption, ui::Hsla border, float border_width);

} // namespace tarvo_ui::view::vault::settings

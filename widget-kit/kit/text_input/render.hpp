#pragma once

// The text input's render: the root, field and text boxes with their ids, the "TextInput" key
// context, the actions and mouse listeners, the input's own frame, the leading icon, the
// context menu overlay, and the caret-blink loop started and stopped with the focus.
// Threading: UI thread only.

#include "widget-kit/kit/text_input/state.hpp"

namespace widget_kit::kit::text_input {

/// The UI scale in percent, an application global (created at 100 when missing).
struct AppUiScale {
    std::uint32_t percent = 100;
};

inline constexpr auto blink_interval = std::chrono::milliseconds(800);

/// The first step of every render: focus changes show the caret and start or stop the blink.
void sync_focus_and_cursor_blink(TextInput& input, ui::Window& window, ui::Context<TextInput>& cx);

} // namespace widget_kit::kit::text_input

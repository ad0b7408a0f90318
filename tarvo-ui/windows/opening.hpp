#pragma once

// What the opening of a main window works out before the view exists: the first window's
// bounds (the saved size, at least 960 by 600, centred in the primary display's visible area)
// and the options every main window opens with.
// Threading: pure functions, any thread.

#include "tarvo-state/app/session.hpp"
#include "tarvo-ui/windows/platform.hpp"

#include <optional>
#include <string>

namespace tarvo_ui::windows {

inline constexpr float MIN_WINDOW_WIDTH = 960;
inline constexpr float MIN_WINDOW_HEIGHT = 600;

/// The saved size raised to the minimum, each dimension on its own, centred in the display's
/// visible area (a negative offset when larger); at (0, 0) without a display.
ui::Bounds main_window_bounds(
    const tarvo_state::session::UiSession& session, const std::optional<ui::DisplayInfo>& primary);

/// The options every main window opens with.
WindowOpenOptions main_window_options(
    ui::Bounds bounds, std::optional<std::string> display, bool hidden);

} // namespace tarvo_ui::windows

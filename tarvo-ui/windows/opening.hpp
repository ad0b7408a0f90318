#pragma once

// What the opening of a main window works out before the view exists: the first window's
// bounds (the saved size, at least 960 by 600, no larger than the primary display's visible
// area and centred in it) and the options every main window opens with.
// Threading: pure functions, any thread.

#include "tarvo-state/app/session.hpp"
#include "tarvo-ui/windows/platform.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo_ui::windows {

inline constexpr float MIN_WINDOW_WIDTH = 960;
inline constexpr float MIN_WINDOW_HEIGHT = 600;

/// The smallest size of a main window at an interface zoom (80 to 200 %): 960 by 600 at 100 %,
/// scaled with the zoom like every length the window draws, so that each control keeps the
/// room it has at 100 %; no larger than `area` (a display's visible area), when given.
ui::Size min_window_size(std::uint32_t percent, std::optional<ui::Size> area = std::nullopt);

/// The saved size raised to the minimum at the saved zoom, each dimension on its own, then cut
/// to the display's visible area and centred in it, so that the whole window is on the screen;
/// at (0, 0) without a display.
ui::Bounds main_window_bounds(
    const tarvo_state::session::UiSession& session, const std::optional<ui::DisplayInfo>& primary);

/// The options every main window opens with.
WindowOpenOptions main_window_options(
    ui::Bounds bounds, std::optional<std::string> display, bool hidden);

} // namespace tarvo_ui::windows

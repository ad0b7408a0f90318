#pragma once

// What the opening of a main window works out before the view exists: the first window's
// bounds (the saved size, at least 960 by 600, centred in the primary display's visible area),
// the window options, and the local identity label the main view shows.
// Threading: pure functions, any thread (local_identity reads the environment).

#include "tarvo-state/session.hpp"
#include "tarvo-ui/src/windows/platform.hpp"

#include <optional>
#include <string>

namespace tarvo_ui {

inline constexpr float MIN_WINDOW_WIDTH = 960;
inline constexpr float MIN_WINDOW_HEIGHT = 600;

/// The saved size raised to the minimum, each dimension on its own, centred in the display's
/// visible area (a negative offset when larger); at (0, 0) without a display.
ui::Bounds main_window_bounds(const tarvo_state::session::UiSession& session,
                              const std::optional<ui::DisplayInfo>& primary);

/// The options every main window opens with.
windows::WindowOpenOptions main_window_options(ui::Bounds bounds, std::optional<std::string> display, bool hidden);

/// "user@host": USER when set and valid UTF-8, else "me"; the node name with one trailing
/// ".local" removed.
std::string local_identity(const char* user, std::string_view node_name);
std::string local_identity();

}  // namespace tarvo_ui

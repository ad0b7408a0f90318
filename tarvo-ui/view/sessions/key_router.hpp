#pragma once

// The keystroke router of a window: every key passes, in a fixed order, a question shown without
// the keys (whose chord moves them to it), the side panel, the shortcut recording of the
// settings page, a database tab, focus cycling, the shortcut table (whose chords a modal
// question holds), the find field, dialogs and prompts, the vault lists, the application
// shortcuts and the closing of overlays before it reaches the focused terminal and the
// terminals that a workspace broadcasts to.
// Threading: UI thread only, inside the framework's keystroke dispatch.

#include "tarvo-ui/view/sessions/session_window.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo_ui::view::sessions {

/// The zoom a shortcut leads to, through 80, 90, 100, 110, 125, 150, 175 and 200.
std::uint32_t zoom_step(std::string_view shortcut, std::uint32_t percent);

/// The ids of the shortcut table whose chords match the pressed key, in table order.
std::vector<std::string> matched_shortcuts(ui::App& app, const ui::Keystroke& key);

/// Routes one keystroke of this window; true when it was consumed (propagation stops). `held`:
/// the key repeats while held down.
bool route_keystroke(SessionWindow& window, const ui::Keystroke& key, bool held = false);

/// Installs route_keystroke as the application's keystroke interceptor for this window: keys
/// of other windows pass, and nothing happens once the window is gone.
ui::Subscription install_session_router(
    ui::App& app, ui::Window& own, SessionWindow::WindowRef window);

} // namespace tarvo_ui::view::sessions

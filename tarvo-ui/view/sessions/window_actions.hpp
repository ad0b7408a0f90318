#pragma once

// The window-level actions NewTab, CloseTab, NewWindow and CloseWindow: bound once per
// application, each runs after the dispatch that delivered it, on the front window's main view.
// Threading: UI thread only.

#include "tarvo-ui/view/sessions/session_window.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace tarvo_ui::view::sessions {

/// Present once the four handlers are registered; never removed.
struct TabKeysBound {
    // Held for the life of the application.
    std::shared_ptr<std::vector<ui::Subscription>> handlers
        = std::make_shared<std::vector<ui::Subscription>>();
};

/// Runs the job on the front window's main view (the active window, else the first); nothing
/// without a window, or when it is gone. The main view supplies it.
using InFrontWindow = void (*)(ui::App&, const std::function<void(SessionWindow&)>& job);

/// Registers the handlers of CloseTab, NewTab, NewWindow and CloseWindow, once per
/// application; every later call does nothing.
void bind_tab_keys(ui::App& app, InFrontWindow in_front_window);

} // namespace tarvo_ui::view::sessions

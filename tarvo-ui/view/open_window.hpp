#pragma once

// Opening a main window: a platform window with a new main view over the given preferences and
// the opener's shared state, registered with the window layer.
// Threading: UI thread only.

#include "tarvo-base/result.hpp"
#include "tarvo-state/app/session.hpp"
#include "tarvo-ui/launch.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/windows/platform.hpp"

namespace tarvo_ui::view {

using OpenedWindow = std::pair<windows::WindowHandle, ui::Entity<TarvoView>>;

/// Opens a main window at `bounds` (on `display`, else the platform's choice) with a new main
/// view over `session` and the opener's `shared` state (none: the window opens the vault
/// itself and keeps the workspaces), and registers it. Hidden while the application is retired.
tarvo_base::Result<OpenedWindow, std::string> open_tarvo_window(ui::App& app, const Launch& launch,
    tarvo_state::session::UiSession session, std::optional<Shared> shared, ui::Bounds bounds,
    std::optional<std::string> display);

} // namespace tarvo_ui::view

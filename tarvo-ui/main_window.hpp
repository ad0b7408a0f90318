#pragma once

// The opening of main windows and the start of the user interface over the application's main
// view.
// Threading: UI thread only.

#include "tarvo-base/result.hpp"
#include "tarvo-state/session.hpp"
#include "tarvo-ui/launch.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/windows/platform.hpp"

namespace tarvo_ui {

using OpenedWindow = std::pair<windows::WindowHandle, ui::Entity<view::TarvoView>>;

/// Opens a main window at `bounds` (on `display`, else the platform's choice) with a new main
/// view over `session` and the opener's `shared` state (none: the window opens the vault
/// itself and keeps the workspaces), and registers it. Hidden while the application is retired.
tarvo_base::Result<OpenedWindow, std::string> open_tarvo_window(ui::App& app, const Launch& launch,
    tarvo_state::session::UiSession session, std::optional<view::Shared> shared, ui::Bounds bounds,
    std::optional<std::string> display);

/// Runs the start-up sequence with the application's main view.
void start_main_ui(ui::App& app, Launch launch);

/// Opens the main window for a launch: the saved size, centred on the primary display, with no
/// shared state. A window that cannot be opened is fatal.
void open_main_window(ui::App& app, const Launch& launch);

} // namespace tarvo_ui

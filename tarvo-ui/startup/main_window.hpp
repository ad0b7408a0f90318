#pragma once

// The start of the user interface over the application's main view, and the opening of the
// first main window.
// Threading: UI thread only.

#include "tarvo-ui/launch.hpp"
#include "ui/app.hpp"

namespace tarvo_ui::startup {

/// Runs the start-up sequence with the application's main view.
void start_main_ui(ui::App& app, Launch launch);

/// Opens the main window for a launch: the saved size, centred on the primary display, with no
/// shared state. A window that cannot be opened is fatal.
void open_main_window(ui::App& app, const Launch& launch);

} // namespace tarvo_ui::startup

#pragma once

// The UI entry: creates the application on the desktop's window system with the built-in
// assets, runs the start-up sequence once the toolkit has launched, and returns when the
// application has quit.
// Threading: the main thread, once.

#include "tarvo-ui/launch.hpp"

namespace tarvo_ui {

/// Runs the user interface until the application quits.
void run(Launch launch);

} // namespace tarvo_ui

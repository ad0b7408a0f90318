#pragma once

// The UI entry: creates the application on the desktop's window system with the built-in
// assets, runs the start-up sequence once the toolkit has launched, and returns when the
// application has quit.
// Threading: the main thread, once.

#include "tarvo-ui/launch.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarvo_ui::startup {

/// Runs the user interface until the application quits. `loop_ended` runs the moment the
/// event loop has ended, before anything is waited for (the process entry stops taking the
/// requests of other launches there); once the vaults' saves are written, the process ends
/// within QUIT_BOUND whatever its workers wait on.
void run(Launch launch, std::function<void()> loop_ended = {});

/// Ends the program because the main window cannot open: the message on standard error, then
/// the fatal-error path of crash reporting.
[[noreturn]] void window_failed(const std::string& error);

/// Why no window can open on this desktop before the toolkit is started: no platform chosen
/// and neither an X11 nor a Wayland display given. Nothing when one may open.
std::optional<std::string> missing_display(
    const char* qpa_platform, const char* x11_display, const char* wayland_display);

} // namespace tarvo_ui::startup

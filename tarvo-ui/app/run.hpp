#pragma once

#include "tarvo-ui/app/launch.hpp"

// The UI entry. Until the windows exist it is a headless instance: it keeps the process
// alive for the socket server, logs every launch request (target "tarvo_ui", level info)
// and ends on SIGINT or SIGTERM.
namespace tarvo_ui {

/// Runs on the main thread until the application quits.
void run(Launch launch);

} // namespace tarvo_ui

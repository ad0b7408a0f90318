#pragma once

#include "tarvo-ui/app/launch.hpp"

// The UI entry. Until the windows exist it is a headless instance: it keeps the process
// alive for the socket server, logs every launch request (target "tarvo_ui", level info)
// and ends on SIGINT or SIGTERM.
namespace tarvo_ui {

/// Makes SIGINT and SIGTERM ask the application to quit. Called by the process entry
/// before it starts serving, so that a signal arriving before `run` still ends it cleanly.
void catch_quit_signals();

/// Whether a quit signal has arrived.
bool quit_signalled();

/// Runs on the main thread until the application quits.
void run(Launch launch);

} // namespace tarvo_ui

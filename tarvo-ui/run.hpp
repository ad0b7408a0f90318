#pragma once

// The quit signals of the process: SIGINT and SIGTERM ask the application to quit. The UI
// entry (tarvo-ui/src/lib/ui_entry.hpp) watches for the request and quits as Quit does.
namespace tarvo_ui {

/// Makes SIGINT and SIGTERM ask the application to quit. Called by the process entry
/// before it starts serving, so that a signal arriving before the UI runs still ends it.
void catch_quit_signals();

/// Whether a quit signal has arrived.
bool quit_signalled();

/// A descriptor that becomes readable when a quit signal arrives (-1 before
/// catch_quit_signals), so that the event loop waits on it instead of polling.
int quit_signal_fd();

} // namespace tarvo_ui

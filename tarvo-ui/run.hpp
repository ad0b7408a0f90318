#pragma once

// The quit signals of the process: SIGINT and SIGTERM ask the application to quit. The UI
// entry (tarvo-ui/src/lib/ui_entry.hpp) watches for the request and quits as Quit does.
#include <chrono>
#include <string_view>

namespace tarvo_ui {

/// Makes SIGINT and SIGTERM ask the application to quit. Called by the process entry
/// before it starts serving, so that a signal arriving before the UI runs still ends it.
void catch_quit_signals();

/// Whether a quit signal has arrived.
bool quit_signalled();

/// A descriptor that becomes readable when a quit signal arrives (-1 before
/// catch_quit_signals), so that the event loop waits on it instead of polling.
int quit_signal_fd();

/// How long the process may take, once its event loop has ended, to tidy up and exit.
inline constexpr std::chrono::milliseconds QUIT_BOUND { 4000 };

/// Called once the event loop has ended: from now on the process ends within `bound`
/// whatever its threads wait on (a thread still inside a network call is not waited for past
/// it), and a quit signal ends it at once.
void end_within(std::chrono::milliseconds bound);

/// Ends the process now with status 0, without running the destructors of statics: for a quit
/// that cannot tidy up because work it would have to wait for is still blocked.
[[noreturn]] void end_now(std::string_view why);

} // namespace tarvo_ui

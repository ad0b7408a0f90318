#pragma once

// What the tray shows and whether it is up: a global of the application, which the desktop
// integration's tray reads and sets and the main views fill with the open vault's host names.
// Threading: UI thread only.

#include <string>
#include <vector>

namespace tarvo_ui {

struct TrayState {
    /// The tray icon is up: closing the last window keeps the application running.
    bool running = false;
    /// The host names of the tray's connect rows: the last refreshed vault's, none while locked.
    std::vector<std::string> hosts;
};

} // namespace tarvo_ui

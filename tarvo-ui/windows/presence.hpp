#pragma once

// Whether the application runs retired in the background: started with --background, or its
// windows minimised when the last one was asked to close, and not revealed since.
// Threading: UI thread only.

namespace ui {
class App;
}

namespace tarvo_ui::windows {

/// A global of the application.
struct Presence {
    bool background = false; // started with --background; never cleared
    bool hidden = false; // retired and not revealed since
};

/// Leaves the hidden state: activates the application, then (after the update) every main
/// window front to back. Nothing when not hidden.
void reveal(ui::App& app);
/// Enters the hidden state and (after the update) minimises every main window.
void retire(ui::App& app);
/// Whether windows open hidden; a missing Presence counts as not hidden.
bool hidden(ui::App& app);

} // namespace tarvo_ui::windows

#pragma once

// Desktop-wide hotkeys: the effective chords of the "show-app" and "quick-connect" rows grabbed
// on the X server's root window, so that they reach Torvane from any application. A separate
// X connection is kept for them; a thread of its own waits for its key presses and hands each
// to the UI thread. Wayland offers no such grabs: there the rows carry a note instead.
// Threading: sync() and the press handler run on the UI thread; the listener's thread only
// reads its connection and sends ids into a channel.

#include "ui/keystroke.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class App;
}

namespace tarvo_ui::global_hotkey {

inline constexpr const char* NOT_AVAILABLE = "Not available on this desktop";
inline constexpr const char* CANNOT_GRAB = "This chord cannot be a system-wide shortcut";

/// The X side: one connection, its grabs and the thread reading its events.
class Listener;

/// The application global of the system-wide chords.
struct Hotkeys {
    /// Per shortcut id, why its system-wide chord is not active.
    std::map<std::string, std::string> notes;
    std::shared_ptr<Listener> listener;
    /// Runs on the UI thread for each press of a grabbed chord, with the row's id.
    void (*on_press)(ui::App& app, std::string_view id) = nullptr;
};

/// The key symbol of a key name of our chords ("s", "f5", "pagedown"); none for names X
/// cannot grab.
std::optional<unsigned> keysym_of(std::string_view key);

/// Registers the effective chords of show-app and quick-connect, replacing the earlier grabs,
/// and refreshes the notes. Called at start-up and after every change of the overrides.
void sync(ui::App& app);

/// Whether chords can be grabbed here: the window system is X11.
bool available();

/// The note of a shortcut id, when its system-wide chord is not active.
std::optional<std::string> note_of(ui::App& app, std::string_view id);

} // namespace tarvo_ui::global_hotkey

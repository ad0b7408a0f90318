#pragma once

// Key events of Torvane's windows taken straight from the X server's events on Qt's
// connection, ahead of Qt's own key path: for each press Qt translates the key, writes and
// flushes the window's `_NET_WM_USER_TIME` property (whose notify wakes its X event thread once
// more), runs its shortcut pass and delivers the key through a posted event, one more pass of
// the event loop. Taken here are the keys a user types most: printable ASCII and the named
// cursor, editing and function keys, with no modifier but Shift (and Num Lock). Everything else
// goes Qt's way, in the order it came: other modifiers, Caps Lock, a second keyboard group,
// keypad keys, a dead or compose key and the keys after it, a held mouse button, a modal window,
// a window without the focus, and every key while an input method other than Qt's compose
// support is configured.
// Threading: UI thread only.

#include "ui/keystroke.hpp"

#include <cstdint>
#include <optional>

namespace ui {

/// The keystroke of a key whose symbols in the core keyboard map are `plain` and `shifted`
/// (the first two columns; 0 where the map has none), pressed with the modifier bits `state`
/// of the X key event; nothing for a key left to Qt. `numlock` is the modifier bit the map
/// gives Num_Lock (0 for none).
std::optional<Keystroke> keystroke_from_x11(
    std::uint32_t plain, std::uint32_t shifted, std::uint16_t state, std::uint16_t numlock);

/// The digit at the Shift level of a key whose first two columns in the core keyboard map are
/// `plain` and `shifted`, when `plain` is not a digit (AZERTY's "&" key gives '1'); 0 otherwise.
char shifted_digit(std::uint32_t plain, std::uint32_t shifted);
/// shifted_digit of the key with this X keycode in the keyboard group of the X key event's
/// `state`, read from the server's current core keyboard map; 0 off the xcb platform.
char x11_shifted_digit(std::uint32_t keycode, std::uint32_t state);

/// Starts taking up the key events of the application's windows, and following the keyboard
/// map for x11_shifted_digit; on the xcb platform only, once per application (later calls do
/// nothing), after the QGuiApplication exists. With an input method configured no key is
/// taken.
void take_x11_keys();
/// Key events taken so far (press and release), and whether new ones are taken (tests and
/// benchmarks compare the two paths; TORVANE_QT_KEYS=1 leaves every key to Qt).
std::uint64_t x11_keys_taken();
void set_x11_keys_enabled(bool enabled);

} // namespace ui

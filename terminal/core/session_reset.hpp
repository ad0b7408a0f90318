#pragma once

#include <string_view>

namespace terminal::core {

/// What a terminal is fed when a session ends in it and when a new one starts, so that a new
/// shell meets the modes at their defaults rather than what the last session's programs left
/// on (a link dropped inside a full-screen program leaves them all set). CAN first cancels a
/// sequence the last output cut short; then the main screen comes back (its saved cursor
/// with it) and a soft reset (DECSTR) resets cursor keys, keypad, insert and origin modes, the
/// scroll region, character sets, colours and attributes and the saved cursor, and shows the
/// cursor; mouse reporting in every encoding, focus events, bracketed paste, synchronized
/// updates, reverse video and new-line mode go off; the cursor shape is the default again.
/// The screen's text and the scrollback stay.
inline constexpr std::string_view SESSION_MODES_RESET = "\x18\x1b[?1049l\x1b[!p"
                                                        "\x1b[?1000;1002;1003;1005;1006;1015l"
                                                        "\x1b[?1004;2004;2026;5l\x1b[20l\x1b[0 q";

} // namespace terminal::core

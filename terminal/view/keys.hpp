#pragma once

// Keyboard encoding of the terminal view: one keystroke to the bytes the program behind the
// terminal receives (xterm conventions), and the keys the view keeps for itself.
// No UI types: the view turns the framework's key event into a `Keystroke`.

#include <cstdint>
#include <optional>
#include <string>

namespace terminal::view {

/// The modifier set of a key or pointer event. `platform` is the Super key.
struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false;
    bool function = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

/// A key press: the modifiers, the key name (one character for printable keys such as "a" or
/// "[", else a lower-case name such as "up", "pagedown", "f5") and the text it types, if any.
struct Keystroke {
    Modifiers modifiers;
    std::string key;
    std::optional<std::string> key_char;
};

enum class TerminalClipboardAction { Copy, Paste, SelectAll };

/// Ctrl+Shift with a one-byte key name (no Alt, Super or Fn): a/A, c/C, v/V.
std::optional<TerminalClipboardAction> terminal_clipboard_shortcut_action(const Keystroke& key);

/// ESC [ 1 ; m letter
std::string csi_letter_with_modifiers(uint32_t m, char letter);
/// ESC [ code ; m ~
std::string csi_tilde_with_modifiers(uint32_t code, uint32_t m);
/// ESC O letter in application-cursor mode, ESC [ letter otherwise.
std::string cursor_key(bool app_cursor, char letter);
/// ESC O letter
std::string ss3(char letter);

/// The display scrolls that Shift with a page key asks for.
enum class ScrollbackKey { PageUp, PageDown, Top, Bottom };

/// Shift alone with "pageup", "pagedown", "home" or "end".
std::optional<ScrollbackKey> scrollback_key(const Keystroke& key);

/// The bytes a keystroke sends; none when the key sends nothing and the event should go on to
/// other handlers. An empty string is a key that produced no bytes but still counts as sent
/// (a key whose typed text is empty). Clipboard shortcuts and scrollback keys are the caller's.
std::optional<std::string> terminal_key_bytes(const Keystroke& key, bool app_cursor);

} // namespace terminal::view

#pragma once

// Every copy of the application reaches the system clipboard through write_text, which records
// a small diagnostic file about the copy first. WSL sessions with both an X11 and a Wayland
// display hand the text to a per-thread X11 client that owns CLIPBOARD itself; everywhere else
// the UI framework's clipboard takes it. Failures go to standard error only. A secret copied
// (a masked field's text) is taken off the clipboard again after a while.
// Threading: UI thread (the X11 bridge slot is per thread).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace widget_kit::clipboard {

enum class CopySource : std::uint8_t {
    TextInputShortcut,
    TextInputContextMenu,
    TerminalShortcut,
    TerminalContextMenu,
    TerminalProtocol,
    HookActivity,
    ContextMenu,
};

const char* label(CopySource source);

void write_text(std::string text, CopySource source);

/// How long a copied secret stays on the clipboard.
inline constexpr std::chrono::seconds SECRET_CLIPBOARD_TIME { 30 };

/// Copies a secret as write_text does; SECRET_CLIPBOARD_TIME later the clipboard is emptied,
/// unless something else owns it by then (another program's copy, or a later copy of ours).
/// Needs the UI thread's dispatcher for the timer.
void write_secret_text(std::string text, CopySource source);

/// Takes the secret copied last off the clipboard now, when the clipboard still holds it:
/// called as the program ends, before the framework hands what it owns to a clipboard manager
/// that would keep it.
void forget_copied_secret();

/// Rewrites "<state dir>/mirelock/crashes/last-operation-<pid>.log" (0600, in a 0700 folder)
/// with where the copy came from and which clipboard route took it; nothing of the text.
void write_copy_diagnostic(CopySource source, bool x11_bridge);

/// Hands the text to this thread's X11 clipboard bridge; false (after reporting) on failure.
bool write_text_to_x11(std::string_view bytes);

/// The variable's value when set, valid UTF-8 and not blank; otherwise "<unset>".
std::string env_value(const char* name);

/// The directory the diagnostic goes to, or nothing when neither XDG_STATE_HOME nor HOME is set.
std::optional<std::filesystem::path> diagnostic_dir();

/// The word recorded after "clipboard_backend=" for the UI framework's clipboard.
inline constexpr const char* kFrameworkBackend = "qt";

} // namespace widget_kit::clipboard

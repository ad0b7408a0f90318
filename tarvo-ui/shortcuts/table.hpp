#pragma once

// The table of every shortcut the user can see, search or change, and the chord text form:
// modifier words and a key joined by hyphens ("ctrl-shift-p"; "secondary" is Ctrl here).
// Threading: the table is constant; the chord functions are pure and run on any thread.

#include "ui/keystroke.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class App;
}

namespace tarvo_ui::shortcuts {

enum class ShortcutScope : std::uint8_t {
    System = 0,
    App = 1,
    Terminal = 2,
    Database = 3,
    Sftp = 4
};

/// How a shortcut reaches its action: looked up by id in the main view's key router, bound as
/// a global key binding of one window-level action, or handled by the focused element itself.
enum class DispatchKind : std::uint8_t { Routed, Action, Fixed };

/// Installs one binding without a key context from an accepted chord to the row's action.
using BindFn = void (*)(ui::App& app, std::string_view chord);

struct ShortcutDispatch {
    DispatchKind kind = DispatchKind::Routed;
    BindFn bind = nullptr; // only for Action rows
};

struct ShortcutSpec {
    ShortcutDispatch dispatch;
    std::string_view id;
    std::string_view label;
    std::string_view default_chord; // empty: unbound until the user sets one
    std::span<const std::string_view> alternates;
    std::optional<std::string_view> description;
    ShortcutScope scope = ShortcutScope::App;
    std::uint8_t section = 0; // 0 Application .. 6 SFTP
};

inline constexpr std::size_t SPEC_COUNT = 64;
extern const std::array<ShortcutSpec, SPEC_COUNT> SPECS;

/// The row with this id, or nullptr.
const ShortcutSpec* find_spec(std::string_view id);

/// The headings of the settings page, by section number.
inline constexpr std::array<std::string_view, 7> SECTION_TITLES = { "Application", "Navigation",
    "Tabs & workspaces", "Terminal", "Vault", "Database tab", "SFTP" };

// ----- chord text form -----

/// The keystroke of a chord text, or nothing when the text is not a chord.
std::optional<ui::Keystroke> parse_keystroke(std::string_view chord);
/// f1 to f24, leading zeros allowed.
bool is_function_key(std::string_view key);
/// The names of modifier keys pressed alone ("alt", "ctrl", ...), compared exactly.
bool is_modifier_key(std::string_view key);
/// Whether a chord may be bound by the user: one held with Ctrl, Alt or Super, or a function key
/// (F1 to F24) with any modifiers. A key without them (a letter, a digit, Shift with a letter,
/// Enter, an arrow) is typing, which such a shortcut would swallow.
bool bindable(const ui::Keystroke& keystroke);
/// Both texts parse and have the same modifiers and key.
bool same_keystroke(std::string_view a, std::string_view b);
/// "Ctrl", "Alt", "Shift", "Win", then the key's cap.
std::vector<std::string> keycaps_for(const ui::Keystroke& keystroke);
/// The keycaps joined with "+"; nothing when the text is not a chord.
std::optional<std::string> label(std::string_view chord);
/// The chord text stored for a recorded key press: "alt-", "shift-", "secondary-", "super-",
/// then the key with ASCII letters lowered; the function flag is dropped.
std::string storage_of_pressed(const ui::Keystroke& keystroke);

} // namespace tarvo_ui::shortcuts

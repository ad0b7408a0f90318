#pragma once

// Keystrokes and their text form "ctrl-shift-p": parsing, comparison and display labels.
// Threading: pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false;
    bool function = false;
    bool operator==(const Modifiers&) const = default;
    bool any() const { return control || alt || shift || platform || function; }
};

struct Keystroke {
    Modifiers modifiers;
    std::string key; // lower-case key name: "a", "[", "pagedown", "f5"
    std::optional<std::string> key_char; // the text the key types, when it types any
    /// The digit the pressed key types with Shift when it types a symbol without it, as the
    /// digit row of AZERTY does ('1' on the "&" key); 0 for every other key. Set only on keys
    /// as the keyboard delivers them.
    char shifted_digit = 0;

    /// Parses the chord text form; nothing for an empty text, an unknown modifier word,
    /// an unknown key name or a lone modifier.
    static std::optional<Keystroke> parse(std::string_view text);
    /// Same modifiers and key name (key_char is ignored).
    bool same_as(const Keystroke& o) const { return modifiers == o.modifiers && key == o.key; }
    /// Whether this pressed key stands for `chord`, a chord of a digit, through the digit at
    /// its Shift level: pressed with the chord's modifiers (Ctrl+& for ctrl-1 on AZERTY), or
    /// with Shift added to reach the digit (Ctrl+Shift+1 there). Callers try same_as first,
    /// so that a chord of the symbol itself (ctrl-&) keeps its key.
    bool reaches_digit_of(const Keystroke& chord) const;
};

/// "f" followed by a decimal number 1..24 (leading zeros allowed).
bool is_function_key(std::string_view key);
/// The names of modifier keys pressed alone, compared exactly.
bool is_modifier_key(std::string_view key);
/// True when both texts parse to the same modifiers and key.
bool same_keystroke(std::string_view a, std::string_view b);
/// "Ctrl", "Alt", "Shift", "Win", then the key cap.
std::vector<std::string> keycaps_for(const Keystroke& k);
/// keycaps_for joined with "+"; nothing when the text is not a chord.
std::optional<std::string> keystroke_label(std::string_view text);

} // namespace ui

#pragma once

// The command line a terminal tab is typing, rebuilt from its keys, and the command recorded at
// Enter (from the typed keys or from the screen after the captured prompt).
// Threading: plain functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal::core::typed_line {

/// The line typed into a tab since its last Enter.
struct LineCapture {
    std::string line;
};

/// A key as the capture sees it: its name, the text it types and the modifiers held.
struct TypedKey {
    std::string_view key;
    std::optional<std::string_view> text;
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false;
    bool function = false;
};

enum class LineEditKind : std::uint8_t { Insert, Backspace, Enter, Reset, Ignore };
struct LineEdit {
    LineEditKind kind = LineEditKind::Ignore;
    std::string text; // what Insert appends
};

/// What the key does to the typed line.
LineEdit classify_key(const TypedKey& key);
/// Applies an Insert, Backspace or Reset to the line (Enter and Ignore leave it).
void apply_edit(LineCapture& capture, const LineEdit& edit);

/// A cursor row that asks for a password or passphrase: trailing white space removed and lower
/// case, it ends with ":" and mentions "password" or "passphrase".
bool is_password_prompt(std::string_view row);

/// The shell prompt around the cursor when typing began: the row before the cursor column (in
/// characters), and the rest of the row trimmed.
struct PromptCapture {
    std::string prefix;
    std::string suffix;
};
PromptCapture capture_prompt(std::string_view row, std::size_t column);

/// The command recorded at Enter; none when nothing is recorded. `row` is the cursor row at
/// Enter. The screen's command after the captured prompt wins over the typed line (the shell
/// may have completed it); a screen that shows nothing after the prompt while keys were typed
/// is a line the shell did not echo, such as a secret read without echo, and is not recorded.
std::optional<std::string> submitted_command(std::string_view typed,
    const std::optional<PromptCapture>& prompt, std::string_view row, bool alt_screen);

} // namespace terminal::core::typed_line

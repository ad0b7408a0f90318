#pragma once

// The command line a terminal tab is typing, rebuilt from its keys, and what is made of it: the
// command recorded at Enter (from the typed keys or from the screen after the captured prompt),
// the inline suggestions of snippets and earlier commands, the popup's keys, the bytes that put
// a suggestion on the prompt, and where the popup goes.
// Threading: plain functions; the UI thread calls them.

#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/model/snippet.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::snippets {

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

/// One row of the inline autocomplete.
struct Suggestion {
    std::string label;
    std::string text;
    /// The snippet it comes from; none for a command of the history.
    std::optional<tarvo_core::model::SnippetId> snippet;
    friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

inline constexpr std::size_t MAX_SUGGESTIONS = 8;

/// The suggestions for the typed line, snippets first, then this tab's and the host's earlier
/// commands, at most eight; empty when the line (without leading blanks) has fewer than two
/// characters.
std::vector<Suggestion> suggestions(std::string_view line,
    const std::vector<tarvo_core::model::Snippet>& snippets,
    const std::vector<std::string>& session_commands,
    const std::vector<tarvo_core::model::CommandHistory>& history,
    const std::optional<tarvo_core::model::HostId>& host);

/// The popup's selection after a refresh: the first new row with the text of the row selected
/// before, when there was one.
std::optional<std::size_t> kept_selection(const std::vector<Suggestion>& before,
    std::optional<std::size_t> selected, const std::vector<Suggestion>& after);

/// A key while the popup is open.
struct PopupKey {
    bool consumed = false;
    bool close = false;
    std::optional<std::size_t> selected;
};
PopupKey popup_key(std::string_view key, std::optional<std::size_t> selected, std::size_t rows);

/// One DEL per character of the query, then the text: what replaces the typed line.
std::string insertion_bytes(std::string_view query, std::string_view text);

/// A row label split around the first match of the query (leading blanks removed); all of it
/// in `before` when there is none, or when lower-casing changes the label's length.
struct Highlight {
    std::string before;
    std::string match;
    std::string after;
};
Highlight highlight(std::string_view label, std::string_view query);

/// Where the popup goes in the terminal view's area, in px at the window's zoom `s`.
struct PopupPlace {
    float left = 0;
    float top = 0;
    float height = 0;
    bool above = false;
};
struct PopupGeometry {
    float scale = 1;
    float line_height = 0;
    float cell_width = 0;
    std::int32_t cursor_line = 0;
    std::uint64_t cursor_column = 0;
    /// The view's last laid-out size; none before its first layout.
    std::optional<float> width;
    std::optional<float> height;
    std::size_t rows = 0;
    bool preview = false;
};
PopupPlace place_popup(const PopupGeometry& g);

} // namespace tarvo_state::snippets

#pragma once

// What is made of the line a terminal tab is typing (terminal/core/typed_line.hpp): the inline
// suggestions of snippets and earlier commands, the popup's keys, the bytes that put a
// suggestion on the prompt, and where the popup goes.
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

#pragma once

// The terminal find's plain model: matches of a literal, case-folded query over a terminal's
// rows (scrollback and screen), the current match and stepping between matches.
// Threading: plain data and pure functions; the UI thread calls them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terminal::core::find {

/// One match: a grid line (0 is the top of the live screen, negative lines are scrollback)
/// and the first and last matched columns, inclusive.
struct FindMatch {
    std::int32_t line = 0;
    std::uint16_t start = 0;
    std::uint16_t end = 0;

    friend bool operator==(const FindMatch&, const FindMatch&) = default;
};

/// The result of the last search.
struct FindState {
    std::string query;
    std::vector<FindMatch> matches;
    std::optional<std::size_t> current;

    friend bool operator==(const FindState&, const FindState&) = default;
};

/// One grid line as characters, one per column.
struct GridRow {
    std::int32_t line = 0;
    std::vector<char32_t> chars;
};

/// The folding the search compares under: A-Z to a-z, other characters below U+00C0 kept,
/// from U+00C0 on the first character of the lower-case mapping (or the character itself).
char32_t fold_char(char32_t c);

/// Every non-overlapping match of `query` in each row on its own, top to bottom and left to
/// right. An empty query matches nothing.
std::vector<FindMatch> find_matches(std::string_view query, const std::vector<GridRow>& rows);

/// A search result for `query`: its matches with the last (bottom-most) one current.
FindState search(std::string query, const std::vector<GridRow>& rows);

/// The current match after one step: forwards for direction >= 0, else backwards, wrapping
/// round; none when there are no matches.
std::optional<std::size_t> stepped(const FindState& state, int direction);

/// The count shown beside the query: "" for an empty query, "{current+1} of {n}" with a
/// current match, "No matches" otherwise.
std::string count_text(const FindState& state);

} // namespace terminal::core::find

#pragma once

// The terminal text the view copies: row text, the whole buffer, a selection, and the word
// and line a double or triple click selects. Callers hold the terminal lock.

#include "terminal/core/grid.hpp"
#include "terminal/core/term.hpp"

#include <compare>
#include <cstdint>
#include <string>

namespace terminal::view {

/// A cell address: line 0 is the top line of the live screen, negative lines are scrollback.
struct GridPoint {
    int32_t line = 0;
    uint16_t column = 0;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
    friend auto operator<=>(const GridPoint&, const GridPoint&) = default;
};

/// Appends the characters of columns [first, end) in UTF-8; a wide character's spacer adds
/// nothing, NUL is written as a space, zero-width characters are left out.
void append_row_text(const core::Row& row, size_t first, size_t end, std::string& out);

/// Scrollback lines of the active screen (never negative).
size_t history_of(const core::Term& term);

/// The whole buffer's text: trailing blanks trimmed per line, wrapped rows joined, leading
/// blank lines and trailing newlines dropped.
std::string whole_buffer_text(const core::Term& term);

/// The text between two grid points, in either order.
std::string selection_text(const core::Term& term, GridPoint a, GridPoint b);

/// The word around a point for a double click: letters, digits and "-", ".", "/", "_", "~".
/// None when the clicked character is no word character.
struct WordSpan {
    GridPoint start;
    GridPoint end; // inclusive
};
std::optional<WordSpan> word_at(const core::Term& term, GridPoint point);

} // namespace terminal::view

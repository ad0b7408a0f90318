#pragma once

// The list under a filter input (the quick-connect palette, the session switcher): which row the
// arrow keys select, and how far the list scrolls to show it. The list is a run of sections,
// each a heading and its rows, all of fixed heights.
// Threading: plain functions; any thread.

#include <cstddef>
#include <span>

namespace tarvo_state::filter_list {

/// The selection after Down (+1) or Up (-1) over `rows` rows: both wrap around; a selection past
/// the end counts as the last row; no rows gives 0.
std::size_t step_selection(std::size_t selected, int delta, std::size_t rows);

/// The row selected in a drawing of a list of `rows` rows: the first once the query changed
/// since the drawing before, else `selected`; kept on the list (0 with no rows).
std::size_t drawn_selection(std::size_t selected, bool query_changed, std::size_t rows);

/// The fixed heights of a list (px at the window's zoom): the padding above the first section,
/// the divider drawn between two sections (with its margins; 0 for none), a heading and a row.
struct Heights {
    float top = 0;
    float divider = 0;
    float heading = 0;
    float row = 0;
};

/// The top of row `selected`, counted over the sections' row counts `rows`; a row past the end
/// gives the end of the list.
float row_top(std::span<const std::size_t> rows, std::size_t selected, const Heights& heights);

/// The scroll offset from `offset` that shows row `selected` whole in a view `shown` px high:
/// unchanged while it shows, else just far enough; the first row scrolls to the very top so that
/// its heading shows too. Nothing is known before the list was laid out (`shown` <= 0).
float revealed_offset(std::span<const std::size_t> rows, std::size_t selected,
    const Heights& heights, float offset, float shown);

} // namespace tarvo_state::filter_list

/*
 * Works out the keyboard selection and scroll position of a sectioned list by plain arithmetic,
 * with no state kept between calls. A selection counts rows over all sections, headings left out.
 * row_top turns such an index into a height, from which revealed_offset derives the scroll.
 */
#include "tarvo-state/pickers/filter_list.hpp"

#include <algorithm>

namespace tarvo_state::filter_list {

std::size_t step_selection(std::size_t selected, int delta, std::size_t rows)
{
    if (rows == 0)
        return 0;
    selected = std::min(selected, rows - 1);
    // Adding rows - 1 instead of subtracting 1 keeps the unsigned value from going below zero: Up
    // from 0 of 5 rows gives 4.
    return delta > 0 ? (selected + 1) % rows : (selected + rows - 1) % rows;
}

std::size_t drawn_selection(std::size_t selected, bool query_changed, std::size_t rows)
{
    if (rows == 0 || query_changed)
        return 0;
    return std::min(selected, rows - 1);
}

float row_top(std::span<const std::size_t> rows, std::size_t selected, const Heights& heights)
{
    float top = heights.top;
    std::size_t before = selected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        top += heights.heading + (i > 0 ? heights.divider : 0);
        // With row counts {2, 3}, index 3 leaves 1 after the first section: the second row of the
        // second.
        if (before < rows[i])
            return top + heights.row * static_cast<float>(before);
        top += heights.row * static_cast<float>(rows[i]);
        before -= rows[i];
    }
    return top;
}

float revealed_offset(std::span<const std::size_t> rows, std::size_t selected,
    const Heights& heights, float offset, float shown)
{
    if (selected == 0)
        return 0;
    if (shown <= 0)
        return offset;
    const float top = row_top(rows, selected, heights);
    const float bottom = top + heights.row;
    if (top < offset)
        return top;
    if (bottom > offset + shown)
        return bottom - shown;
    return offset;
}

} // namespace tarvo_state::filter_list

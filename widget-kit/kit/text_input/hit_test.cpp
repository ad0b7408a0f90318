/*
 * Converts window points to byte offsets and byte offsets to caret points, using the layout, line
 * starts and bounds kept in layout_state. The mouse and keyboard lookups differ only in their
 * early answers and then share index_in_layout, which branches on the plain, truncated or wrapped
 * layout. caret_point_for_hit_testing walks the same three kinds the other way. All of them need
 * laid_out to hold before they dereference the snapshot. The installer hands the three lookups to
 * the input as its layout queries.
 */
#include "widget-kit/kit/text_input/hit_test.hpp"

#include "widget-kit/kit/text_input/layout_queries.hpp"
#include "widget-kit/kit/text_input/shaping.hpp"
#include "widget-kit/kit/text_input/wrap.hpp"
#include "widget-kit/kit/text_truncation/candidate.hpp"

#include <algorithm>
#include <cmath>

namespace widget_kit::kit::text_input {

namespace {

    using text_truncation::total_cmp;

    float line_height_of(const TextInput& t)
    {
        return t.layout_state.line_height();
    }

    // The shaped line of `line` in a plain layout: in the window or the separate caret line.
    const ui::ShapedLine* plain_line(const PlainLineLayouts& p, std::size_t line)
    {
        // The first test guards the subtraction: with unsigned values a line before the window
        // would wrap to a huge index.
        if (line >= p.first_line && line - p.first_line < p.lines.size())
            return &p.lines[line - p.first_line];
        if (p.caret_line_index == line && p.caret_line)
            return &*p.caret_line;
        return nullptr;
    }

    // Row under a height, clamped to the existing rows. With lh = 20, dy = 45 gives 2.25 and so
    // row 2, or row 1 when count is 2.
    std::size_t row_for(float dy, float lh, std::size_t count)
    {
        float r = std::floor(dy / lh);
        // Must come before the cast below, because converting NaN or a negative float to an
        // unsigned integer is undefined.
        if (std::isnan(r) || r < 0)
            return 0;
        if (count == 0)
            return 0;
        // Compared as floats, so an infinite or huge quotient picks the last row without being
        // cast.
        return r >= float(count - 1) ? count - 1 : std::size_t(r);
    }

    // Steps 4 to 8 of the pointer lookup, shared by the mouse and the keyboard lookups.
    std::size_t index_in_layout(const TextInput& t, ui::Point p)
    {
        // Dereferences all three parts of the snapshot, so callers check laid_out first.
        const auto& ls = t.layout_state;
        const auto& layout = *ls.last_layout;
        const auto& starts = *ls.last_line_starts;
        ui::Point origin = ls.last_bounds->origin;
        float dy = p.y - origin.y, lh = line_height_of(t);
        std::size_t offset = 0;
        if (const auto* plain = layout.plain()) {
            std::size_t row = row_for(dy, lh, std::max<std::size_t>(plain->line_count, 1));
            // The plain branch alone adds scroll_x; the truncated and wrapped ones use x relative
            // to the origin as it is.
            float x = p.x - origin.x + ls.scroll_x;
            const auto* line = plain_line(*plain, row);
            // A row outside the shaped window has no glyph positions, so the answer falls back to
            // the start of that line.
            std::size_t in_line = line ? line->closest_index_for_x(x) : 0;
            offset = (row < starts.size() ? starts[row] : 0) + in_line;
        } else if (const auto* trunc = layout.truncated()) {
            // This is already an offset in the source text, so no line start is added.
            offset = truncated_line_source_offset_for_x(
                *(*trunc)->projection, (*trunc)->line, p.x - origin.x);
        } else if (const auto* wrapped = layout.wrapped()) {
            std::size_t line
                = wrapped_line_index_for_y(wrapped->row_tops, wrapped->rows.size(), dy);
            if (!wrapped->lines.empty())
                line = std::min(line, wrapped->lines.size() - 1);
            float top = line < wrapped->row_tops.size() ? wrapped->row_tops[line] : 0;
            // The line wants a point relative to its own top: dy 70 in a line whose top is 60
            // becomes 10.
            std::size_t in_line = line < wrapped->lines.size()
                ? wrapped->lines[line].closest_index_for_position({ p.x - origin.x, dy - top }, lh)
                : 0;
            offset = (line < starts.size() ? starts[line] : 0) + in_line;
        }
        // The layout can be older than the model, so a line start from it may lie past the end of
        // a text that has become shorter.
        return std::min(offset, t.model.len());
    }

    bool laid_out(const TextInput& t)
    {
        const auto& ls = t.layout_state;
        return ls.last_layout && ls.last_line_starts && ls.last_bounds;
    }

} // namespace

std::size_t line_of_offset(
    std::span<const std::size_t> starts, std::size_t offset, std::size_t line_count)
{
    if (starts.empty())
        return 0;
    auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    std::size_t line = it == starts.begin() ? 0 : std::size_t(it - starts.begin()) - 1;
    return line_count == 0 ? 0 : std::min(line, line_count - 1);
}

std::optional<std::size_t> try_index_for_mouse_position(const TextInput& t, ui::Point p)
{
    // Tested before the layout, so an empty input answers 0 even when it was never laid out.
    if (t.model.len() == 0)
        return 0;
    if (!laid_out(t))
        return std::nullopt;
    const auto& b = *t.layout_state.last_bounds;
    if (total_cmp(p.y, b.origin.y) < 0)
        return 0;
    if (total_cmp(p.y, b.origin.y + b.size.height) > 0)
        return t.model.len();
    return index_in_layout(t, p);
}

std::size_t index_for_position(const TextInput& t, ui::Point p)
{
    // There is no above or below test here: in a plain layout a point outside vertically is
    // clamped to the first or last row and keeps its x, where the mouse lookup would jump to an
    // end of the text.
    if (t.model.len() == 0 || !laid_out(t))
        return 0;
    return index_in_layout(t, p);
}

std::optional<ui::Point> caret_point_for_hit_testing(const TextInput& t, std::size_t offset)
{
    if (!laid_out(t))
        return std::nullopt;
    const auto& ls = t.layout_state;
    const auto& starts = *ls.last_line_starts;
    float lh = line_height_of(t), half = lh / 2;
    ui::Point origin = ls.last_bounds->origin;
    const auto& layout = *ls.last_layout;
    if (const auto* plain = layout.plain()) {
        std::size_t line
            = line_of_offset(starts, offset, std::max<std::size_t>(plain->line_count, 1));
        const auto* shaped = plain_line(*plain, line);
        if (!shaped)
            return std::nullopt;
        std::size_t start = line < starts.size() ? starts[line] : 0;
        // The inner min keeps the unsigned subtraction from wrapping. With start 5, offset 3 gives
        // 0; offset 12 in a line of length 4 gives 4.
        std::size_t in_line = std::min(offset - std::min(offset, start), shaped->len());
        // Subtracts the scroll that index_in_layout adds, so the two conversions stay inverse.
        return ui::Point { origin.x + shaped->x_for_index(in_line) - ls.scroll_x,
            origin.y + half + float(line) * lh };
    }
    if (const auto* trunc = layout.truncated())
        return ui::Point { origin.x
                + truncated_line_x_for_source_offset(*(*trunc)->projection, (*trunc)->line, offset),
            origin.y + half };
    const auto* wrapped = layout.wrapped();
    if (!wrapped || wrapped->lines.empty())
        return std::nullopt;
    std::size_t line = line_of_offset(starts, offset, wrapped->lines.size());
    std::size_t start = line < starts.size() ? starts[line] : 0;
    // In range because line_of_offset caps at the line count and the empty case has returned
    // above.
    const auto& wl = wrapped->lines[line];
    std::size_t in_line = std::min(offset - std::min(offset, start), wl.len());
    auto pos = wl.position_for_index(in_line, lh).value_or(ui::Point { 0, 0 });
    float top = line < wrapped->row_tops.size() ? wrapped->row_tops[line] : 0;
    // Adds up the top of the logical line, the wrapped row's position inside it and half a row.
    return ui::Point { origin.x + pos.x, origin.y + pos.y + top + half };
}

void install_text_input_hit_testing()
{
    // The initialiser of a function-local static runs in the first call only, which makes repeated
    // calls harmless.
    static const bool installed = [] {
        TextInputLayoutQueries q;
        q.caret_point_for_hit_testing = &caret_point_for_hit_testing;
        q.index_for_position = &index_for_position;
        q.try_index_for_mouse_position = &try_index_for_mouse_position;
        install_layout_queries(q);
        return true;
    }();
    (void)installed;
}

} // namespace widget_kit::kit::text_input

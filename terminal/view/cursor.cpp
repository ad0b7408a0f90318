#include "terminal/view/cursor.hpp"

#include <algorithm>
#include <cmath>

namespace terminal::view {

bool is_cursor_white_space(char32_t c)
{
    switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u0085':
    case U'\u00a0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202f':
    case U'\u205f':
    case U'\u3000':
        return true;
    default:
        return c >= U'\u2000' && c <= U'\u200a';
    }
}

std::optional<CursorPlacement> place_terminal_cursor(bool cursor_visible, core::CursorShape shape,
    uint64_t cursor_column, int32_t cursor_line, size_t display_offset, char32_t cursor_char,
    GridSize size, const TerminalMetrics& grid, PointF origin, float scale,
    const std::function<float(char32_t)>& shaped_width)
{
    if (!cursor_visible || shape == core::CursorShape::Hidden)
        return std::nullopt;
    const int64_t row = int64_t(cursor_line) + int64_t(display_offset);
    if (cursor_column >= size.columns || row < 0 || row >= size.rows)
        return std::nullopt;
    float width = grid.cell_width;
    if (!is_cursor_white_space(cursor_char))
        width = std::ceil(std::max(grid.cell_width, shaped_width(cursor_char)));
    CursorPlacement p;
    p.bounds = { snap(origin.x + float(cursor_column) * grid.cell_width, scale),
        snap(origin.y + float(row) * grid.line_height, scale), snap(width, scale),
        snap(grid.line_height, scale) };
    p.shape = shape;
    p.ime_bounds = p.bounds;
    return p;
}

std::vector<Bounds> cursor_shape_rects(core::CursorShape shape, const Bounds& c)
{
    const float x = c.x, y = c.y, w = c.width, h = c.height;
    switch (shape) {
    case core::CursorShape::Block:
        return { c };
    case core::CursorShape::Underline: {
        const float t = std::max(0.12f * h, 1.f);
        return { { x, y + h - t, std::max(w, 1.f), t } };
    }
    case core::CursorShape::Beam: {
        const float bar = std::min(std::clamp(0.12f * w, 2.f, 3.f), std::max(w, 1.f));
        const float inset = std::min(std::max(0.5f * h, 0.f), std::max(0.08f * h, 1.f));
        return { { x, y + inset, bar, std::max(h - 2 * inset, 1.f) } };
    }
    case core::CursorShape::HollowBlock:
        return { { x, y, w, 1 }, { x, y + h - 1, w, 1 }, { x, y, 1, h }, { x + w - 1, y, 1, h } };
    case core::CursorShape::Hidden:
        return {};
    }
    return {};
}

std::optional<std::pair<size_t, size_t>> marked_text_range(const std::optional<std::string>& marked)
{
    if (!marked || marked->empty())
        return std::nullopt;
    size_t units = 0;
    for (unsigned char b : *marked) {
        if ((b & 0xc0) == 0x80)
            continue;
        units += (b >= 0xf0) ? 2 : 1;
    }
    return std::pair<size_t, size_t> { 0, units };
}

} // namespace terminal::view

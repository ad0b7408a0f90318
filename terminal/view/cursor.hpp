#pragma once

// Where the terminal cursor goes, how wide it is and what each shape draws; the text-range
// answer the input method gets for a pre-edit text.

#include "terminal/core/term.hpp"
#include "terminal/view/geometry.hpp"
#include "terminal/view/paint_state.hpp"
#include "terminal/view/styled_text.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace terminal::view {

/// Tab, LF, VT, FF, CR, space, or a character Unicode classes as white space.
bool is_cursor_white_space(char32_t c);

struct CursorPlacement {
    Bounds bounds;
    core::CursorShape shape = core::CursorShape::Block;
    Bounds ime_bounds;
};

/// The cursor cell of a frame, or none when the blink phase hides it, the program hid it, or
/// it is off screen. `shaped_width` measures the character under the cursor alone (only
/// asked for a character that is not white space).
std::optional<CursorPlacement> place_terminal_cursor(bool cursor_visible, core::CursorShape shape,
    uint64_t cursor_column, int32_t cursor_line, size_t display_offset, char32_t cursor_char,
    GridSize size, const TerminalMetrics& grid, PointF origin, float scale,
    const std::function<float(char32_t)>& shaped_width);

/// The rectangles a cursor shape fills in the cursor colour.
std::vector<Bounds> cursor_shape_rects(core::CursorShape shape, const Bounds& cell);

/// The input method's marked range: none for an absent or empty text, else 0 .. its UTF-16
/// length.
std::optional<std::pair<size_t, size_t>> marked_text_range(
    const std::optional<std::string>& marked);

} // namespace terminal::view

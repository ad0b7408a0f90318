/*
 * Converts pointer positions and wheel deltas into grid cells, mouse report bytes and scroll
 * amounts. Both position functions subtract the display offset from the screen row, so scrollback
 * lines come out negative; one rejects positions left of or above the view, the other clamps them
 * into it. Button reports get their number here and pass through `encode_mouse_report`, which
 * picks the wire form from the terminal modes. Nothing is stored between calls, and only
 * `scroll_display_lines` changes an object, the terminal it is given.
 */
#include "terminal/view/mouse.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace terminal::view {

namespace {

    // Converting an out-of-range double to an integer is undefined behaviour, so values are
    // limited first and NaN becomes 0.
    int32_t saturate_i32(double v)
    {
        if (std::isnan(v))
            return 0;
        if (v >= double(std::numeric_limits<int32_t>::max()))
            return std::numeric_limits<int32_t>::max();
        if (v <= double(std::numeric_limits<int32_t>::min()))
            return std::numeric_limits<int32_t>::min();
        return int32_t(v);
    }

    uint64_t saturate_u64(double v)
    {
        if (std::isnan(v) || v <= 0)
            return 0;
        // As a double this literal rounds to 2^64, so the test catches every value too large for
        // the cast.
        if (v >= 18446744073709551615.0)
            return std::numeric_limits<uint64_t>::max();
        return uint64_t(v);
    }

    std::optional<uint32_t> button_number(MouseButton b)
    {
        switch (b) {
        case MouseButton::Left:
            return 0;
        case MouseButton::Middle:
            return 1;
        case MouseButton::Right:
            return 2;
        // Back and Forward have no number, so no report is sent for them.
        default:
            return std::nullopt;
        }
    }

} // namespace

std::optional<PointerCell> pointer_cell(const Bounds& bounds, PointF position, float cell_width,
    float line_height, size_t columns, size_t display_offset)
{
    if (cell_width <= 0 || line_height <= 0)
        return std::nullopt;
    if (position.x < bounds.x || position.y < bounds.y)
        return std::nullopt;
    uint64_t column = saturate_u64(std::floor((double(position.x) - bounds.x) / cell_width));
    // Positions right of the grid count as the last column: 700 pixels in, with cells 8 wide and
    // 80 columns, gives 87, then 79. The row has no such limit at the bottom.
    column = std::min<uint64_t>(column, columns == 0 ? 0 : columns - 1);
    int64_t row = saturate_i32(std::floor((double(position.y) - bounds.y) / line_height));
    // Screen row 3 with a display offset of 10 is line -7.
    int64_t line = row - int64_t(display_offset);
    line = std::max<int64_t>(line, std::numeric_limits<int32_t>::min());
    return PointerCell { int32_t(line), column };
}

std::optional<GridPoint> terminal_selection_grid_point(const Bounds& bounds, size_t display_offset,
    size_t history, size_t columns, size_t screen_lines, PointF position, float cell_width,
    float line_height)
{
    // Zero sizes must leave here because `columns - 1` and `screen_lines - 1` would wrap. The
    // negated comparisons also reject NaN metrics.
    if (columns == 0 || screen_lines == 0 || !(cell_width > 0) || !(line_height > 0))
        return std::nullopt;
    double x = std::clamp(double(position.x), double(bounds.x), double(bounds.x) + bounds.width);
    double y = std::clamp(double(position.y), double(bounds.y), double(bounds.y) + bounds.height);
    // A position on the right edge still divides to one column too many (640 / 8 = 80), hence the
    // second clamp.
    double col = std::clamp(std::floor((x - bounds.x) / cell_width), 0.0, double(columns - 1));
    double row
        = std::clamp(std::floor((y - bounds.y) / line_height), 0.0, double(screen_lines - 1));
    int64_t line = int64_t(row) - int64_t(display_offset);
    // Keeps the line between the oldest scrollback line, `-history`, and the last screen line.
    line = std::clamp<int64_t>(line, -int64_t(history), int64_t(screen_lines) - 1);
    return GridPoint { int32_t(line), uint16_t(std::min(col, 65535.0)) };
}

uint32_t mouse_modifier_bits(const Modifiers& mods)
{
    return (mods.shift ? 4u : 0u) + (mods.alt ? 8u : 0u) + (mods.control ? 16u : 0u);
}

std::optional<std::string> encode_mouse_report(int32_t line, uint64_t column, uint32_t code,
    const Modifiers& mods, bool pressed, const core::TerminalModes& modes)
{
    const uint32_t bits = mouse_modifier_bits(mods);
    if (modes.sgr_mouse) {
        // A negative line lies in the scrollback, outside the screen the program addresses.
        if (line < 0)
            return std::nullopt;
        return "\x1b[<" + std::to_string(code + bits) + ';' + std::to_string(column + 1) + ';'
            + std::to_string(int64_t(line) + 1) + (pressed ? 'M' : 'm');
    }
    // Each coordinate must fit one byte: index 222 is sent as 33 + 222 = 255.
    if (line < 0 || line >= 223 || column >= 223)
        return std::nullopt;
    // This form has one release code, 3, which replaces whatever `code` was passed, so the button
    // is lost. A right press with Shift is 32 + 2 + 4 = 38.
    const uint32_t b = 32 + (pressed ? code : 3) + bits;
    if (b > 255)
        return std::nullopt;
    return std::string { '\x1b', '[', 'M', char(b), char(33 + column), char(33 + line) };
}

std::optional<std::string> terminal_mouse_button_report(int32_t line, uint64_t column,
    MouseButton button, const Modifiers& mods, bool pressed, const core::TerminalModes& modes)
{
    auto number = button_number(button);
    if (!number)
        return std::nullopt;
    return encode_mouse_report(line, column, *number, mods, pressed, modes);
}

std::optional<uint32_t> motion_report_code(
    std::optional<MouseButton> pressed, const core::TerminalModes& modes)
{
    if (pressed) {
        auto number = button_number(*pressed);
        if (!number)
            return std::nullopt;
        return 32 + *number;
    }
    // With drag reporting on, movement without a button sends nothing. Whether reporting is on at
    // all is not tested here.
    if (modes.mouse_drag)
        return std::nullopt;
    return 35;
}

void scroll_display_lines(core::Term& term, int32_t n)
{
    const int32_t step = n > 0 ? 1 : -1;
    // Widened before `std::abs`, since the lowest int32_t has no positive counterpart in 32 bits.
    // Zero runs no step.
    for (int64_t i = 0; i < std::abs(int64_t(n)); ++i) {
        const size_t before = term.display_offset();
        term.scroll_display(core::Scroll::delta(step));
        // At either end of the scrollback further steps change nothing.
        if (term.display_offset() == before)
            break;
    }
}

std::optional<uint32_t> wheel_line_count(float delta_y_pixels, float line_height)
{
    const double dy = std::abs(double(delta_y_pixels));
    // Written so that NaN also yields none.
    if (!(dy >= 1.0))
        return std::nullopt;
    if (!(line_height > 0))
        return 1;
    // A started line counts as a whole one: 50 pixels at a line height of 20 gives 3.
    double n = std::ceil(dy / line_height);
    return uint32_t(std::clamp(n, 1.0, double(std::numeric_limits<uint32_t>::max())));
}

std::string wheel_arrows(bool up, uint32_t n, bool app_cursor)
{
    const std::string arrow = cursor_key(app_cursor, up ? 'A' : 'B');
    std::string out;
    for (uint32_t i = 0; i < std::min(n, MAX_WHEEL_REPEATS); ++i)
        out += arrow;
    return out;
}

int32_t autoscroll_lines(const Bounds& bounds, float pointer_y, float line_height)
{
    if (!(line_height > 0))
        return 0;
    const double top = bounds.y;
    const double bottom = double(bounds.y) + bounds.height;
    // Speed grows with distance, from 1 to 6 lines: 45 pixels above the view at a line height of
    // 20 gives 3.
    if (pointer_y < top)
        return int32_t(std::clamp(std::ceil((top - pointer_y) / line_height), 1.0, 6.0));
    if (pointer_y > bottom)
        return -int32_t(std::clamp(std::ceil((pointer_y - bottom) / line_height), 1.0, 6.0));
    return 0;
}

float scrollbar_max_offset(size_t history, float line_height)
{
    return float(history) * line_height;
}

float scrollbar_raw_offset(size_t history, size_t display_offset, float line_height)
{
    const size_t offset = std::min(display_offset, history);
    // The offset is 0 at the oldest line and most negative at the live bottom. With 100 lines of
    // history, display offset 30 and line height 20 it is -1400.
    return -float(history - offset) * line_height;
}

size_t scrollbar_target_display_offset(size_t history, float offset, float line_height)
{
    if (history == 0 || !(line_height > 0))
        return 0;
    // Inverse of `scrollbar_raw_offset`, to the nearest line: -1400 / 20 gives 70, so the display
    // offset is 30. Capping at `history` keeps the unsigned subtraction from wrapping.
    const double k = std::min(std::round(std::abs(double(offset)) / line_height), double(history));
    return history - size_t(k);
}

} // namespace terminal::view

#pragma once

// Pointer arithmetic of the terminal view: cells under the pointer, xterm mouse reports (SGR
// and the six-byte form), wheel handling, display scrolling, the scrollbar's offsets and the
// selection autoscroll step. No UI types.

#include "terminal/core/emulator.hpp"
#include "terminal/core/term.hpp"
#include "terminal/view/geometry.hpp"
#include "terminal/view/keys.hpp"
#include "terminal/view/selection.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace terminal::view {

enum class MouseButton { Left, Middle, Right, Back, Forward };

/// The cell under the pointer for reports and links: none left of or above the origin or
/// without metrics. Line = screen row − display offset.
struct PointerCell {
    int32_t line = 0;
    uint64_t column = 0;
    friend bool operator==(const PointerCell&, const PointerCell&) = default;
};
std::optional<PointerCell> pointer_cell(const Bounds& bounds, PointF position, float cell_width,
    float line_height, size_t columns, size_t display_offset);

/// The grid point a selection press or drag lands on; the position is clamped into the bounds.
std::optional<GridPoint> terminal_selection_grid_point(const Bounds& bounds, size_t display_offset,
    size_t history, size_t columns, size_t screen_lines, PointF position, float cell_width,
    float line_height);

/// Shift 4, Alt 8, Ctrl 16.
uint32_t mouse_modifier_bits(const Modifiers& mods);

/// A report with an explicit button code (0-2 buttons, 32+ motion, 64/65 wheel).
std::optional<std::string> encode_mouse_report(int32_t line, uint64_t column, uint32_t code,
    const Modifiers& mods, bool pressed, const core::TerminalModes& modes);

/// A press or release report of the left, middle or right button.
std::optional<std::string> terminal_mouse_button_report(int32_t line, uint64_t column,
    MouseButton button, const Modifiers& mods, bool pressed, const core::TerminalModes& modes);

inline bool mouse_reporting(const core::TerminalModes& m)
{
    return m.mouse_click || m.mouse_drag || m.mouse_motion;
}

/// The button code of a motion report: 32 + button while one is pressed, 35 without a button
/// (only in motion mode without drag reporting); none when nothing is to be sent.
std::optional<uint32_t> motion_report_code(
    std::optional<MouseButton> pressed, const core::TerminalModes& modes);

/// Scrolls the display by n lines (positive goes back into the scrollback), one line a step.
void scroll_display_lines(core::Term& term, int32_t n);

/// The wheel: a delta in pixels (or lines, converted by the caller). `lines` is n, or none
/// when the event is too small and should propagate.
std::optional<uint32_t> wheel_line_count(float delta_y_pixels, float line_height);

/// Most arrows or wheel reports one wheel event sends.
inline constexpr uint32_t MAX_WHEEL_REPEATS = 24;

/// The arrow keys a wheel event sends on the alternate screen, at most 24.
std::string wheel_arrows(bool up, uint32_t n, bool app_cursor);

/// Lines the selection autoscroll moves the display by this tick: positive back into the
/// scrollback (pointer above the view), negative towards the live bottom, 0 inside.
int32_t autoscroll_lines(const Bounds& bounds, float pointer_y, float line_height);

/// The scrollbar's view of the scrollback, vertical axis.
float scrollbar_max_offset(size_t history, float line_height);
float scrollbar_raw_offset(size_t history, size_t display_offset, float line_height);
/// The display offset a scrollbar offset asks for.
size_t scrollbar_target_display_offset(size_t history, float offset, float line_height);

} // namespace terminal::view

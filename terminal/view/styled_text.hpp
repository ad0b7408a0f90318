#pragma once

// The terminal's cell metrics, the colours of emulator cells, and the styled runs a row's
// text is shaped with.

#include "terminal/core/cell.hpp"
#include "terminal/view/palette.hpp"
#include "ui/font.hpp"

#include <optional>
#include <string>
#include <vector>

namespace terminal::view {

/// Font size, line height and cell width in logical pixels.
struct TerminalMetrics {
    float font_size = 0;
    float line_height = 0;
    float cell_width = 0;
    friend bool operator==(const TerminalMetrics&, const TerminalMetrics&) = default;
};

/// The fallback families tried after the terminal family, in order.
const std::vector<std::string>& terminal_font_fallbacks();

/// The metrics for a window text size in pixels and the advance of "m" measured at the
/// terminal font size: 0.92 of the text size, a line of ceil(1.15 × size), cells ≥ 1 px.
TerminalMetrics terminal_metrics(float text_size_px, float m_advance);
/// The terminal font size for a window text size.
float terminal_font_size(float text_size_px);
/// The window text size whose terminal font size is `font_px` (the inverse of the above).
float text_size_for_font(float font_px);

/// The per-frame metrics of a view: the text style, the rem size it was made for, and the
/// metrics twice (text metrics key the row cache, grid metrics place everything).
struct TerminalLayoutSnapshot {
    ui::Font font;
    ui::Hsla color;
    float rem_size = 0;
    TerminalMetrics text;
    TerminalMetrics grid;
};

/// floor(v × scale) / scale with scale = max(scale factor, 1).
float snap(float v, float scale_factor);

ui::Rgba color_to_rgba(core::Color color, const TerminalAnsiPalette& palette);

/// What decides where one run ends: background, foreground and three flags.
struct TerminalCellStyle {
    std::optional<ui::Rgba> background;
    ui::Rgba foreground;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const TerminalCellStyle&, const TerminalCellStyle&) = default;
};

ui::TextRun terminal_text_run(
    const TerminalLayoutSnapshot& layout, const TerminalCellStyle& style, size_t len);

/// Grows the open run by `len` bytes of `next`, or closes it into `runs` and opens a new one.
void extend_style_run(std::vector<ui::TextRun>& runs, std::optional<TerminalCellStyle>& open,
    size_t& open_len, const TerminalLayoutSnapshot& layout, const TerminalCellStyle& next,
    size_t len);

} // namespace terminal::view

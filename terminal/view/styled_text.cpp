/*
 * Converts text settings and cell styles into what the view measures and shapes with. A text size
 * and a glyph advance become the cell metrics, and cell colours are resolved against the palette.
 * Neighbouring pieces of equal style are gathered by extend_style_run, which turns each finished
 * stretch into a shaper run through terminal_text_run. The open stretch lives in the caller's
 * variables between calls.
 */
#include "terminal/view/styled_text.hpp"

#include <algorithm>
#include <cmath>

namespace terminal::view {

const std::vector<std::string>& terminal_font_fallbacks()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const std::vector<std::string> fallbacks = {
        "MesloLGS NF",
        "Symbols Nerd Font Mono",
        "Symbols Nerd Font",
        "JetBrainsMono Nerd Font Mono",
        "Hack Nerd Font Mono",
        "FiraCode Nerd Font Mono",
        "Apple Symbols",
        "Apple Color Emoji",
        "Noto Color Emoji",
    };
    return fallbacks;
}

namespace {
    // Shared by both conversions below, so that each undoes the other up to rounding.
    constexpr float FONT_OF_TEXT = 0.92f;
}

float terminal_font_size(float text_size_px)
{
    return text_size_px * FONT_OF_TEXT;
}

float text_size_for_font(float font_px)
{
    return font_px / FONT_OF_TEXT;
}

TerminalMetrics terminal_metrics(float text_size_px, float m_advance)
{
    TerminalMetrics m;
    m.font_size = terminal_font_size(text_size_px);
    // Rounded up to a whole pixel: a text size of 16 gives a font of 14.72, times 1.15 is 16.93,
    // so lines are 17 high.
    m.line_height = std::ceil(1.15f * m.font_size);
    // NaN needs its own test because std::max(NaN, 1) returns NaN. The width is thus at least 1
    // and can be divided by.
    m.cell_width = std::isnan(m_advance) ? 1.f : std::max(m_advance, 1.f);
    return m;
}

float snap(float v, float scale_factor)
{
    // A scale below 1 counts as 1, which also rules out dividing by zero. Flooring goes towards
    // negative infinity: at scale 2, 10.3 becomes 10 and -0.2 becomes -0.5.
    const float scale = std::max(scale_factor, 1.f);
    return std::floor(v * scale) / scale;
}

ui::Rgba color_to_rgba(core::Color color, const TerminalAnsiPalette& palette)
{
    using core::ColorKind;
    using core::NamedColor;
    switch (color.kind) {
    case ColorKind::Rgb:
        return { float(color.r) / 255.f, float(color.g) / 255.f, float(color.b) / 255.f, 1.f };
    case ColorKind::Indexed: {
        const int index = color.index();
        if (index < 16)
            return palette[TerminalAnsiPalette::NORMAL + size_t(index)];
        if (index < 232) {
            // Indices 16 to 231 form a 6x6x6 cube with red as the highest digit. The levels are 0,
            // then 95 to 255 in steps of 40. Index 208 gives n = 192, digits 5, 2, 0 and the
            // colour 255, 135, 0.
            const int n = index - 16;
            auto level = [](int c) { return c == 0 ? 0.f : float(40 * c + 55) / 255.f; };
            return { level(n / 36), level((n / 6) % 6), level(n % 6), 1.f };
        }
        // The 24 greys run from 8 at index 232 to 238 at index 255.
        const float grey = float(10 * (index - 232) + 8) / 255.f;
        return { grey, grey, grey, 1.f };
    }
    case ColorKind::Named:
        break;
    }
    const auto named = color.named_color();
    const auto n = static_cast<int>(named);
    // One offset serves normal and bright names because the BRIGHT block starts 8 slots after
    // NORMAL.
    if (n <= static_cast<int>(NamedColor::BrightWhite))
        return palette[TerminalAnsiPalette::NORMAL + size_t(n)];
    switch (named) {
    case NamedColor::Foreground:
    case NamedColor::BrightForeground:
    case NamedColor::DimForeground:
        return palette.foreground();
    case NamedColor::Background:
        return palette.background();
    case NamedColor::Cursor:
        return palette.cursor();
    default:
        // What remains must lie within the eight names from DimBlack on; a new name elsewhere
        // needs its own case, or the index leaves the DIM block.
        return palette[TerminalAnsiPalette::DIM
            + size_t(n - static_cast<int>(NamedColor::DimBlack))];
    }
}

ui::TextRun terminal_text_run(
    const TerminalLayoutSnapshot& layout, const TerminalCellStyle& style, size_t len)
{
    ui::TextRun run;
    run.len = len;
    run.font = layout.font;
    if (style.bold)
        run.font.weight = 700;
    if (style.italic)
        run.font.italic = true;
    run.color = ui::to_hsla(style.foreground);
    // The underline copies the run's colour, so this has to come after the colour is set.
    if (style.underline)
        run.underline = ui::Underline { run.color, 1.f, false };
    return run;
}

void extend_style_run(std::vector<ui::TextRun>& runs, std::optional<TerminalCellStyle>& open,
    size_t& open_len, const TerminalLayoutSnapshot& layout, const TerminalCellStyle& next,
    size_t len)
{
    if (open && *open == next) {
        open_len += len;
        return;
    }
    // A run is pushed only when a different style arrives, so the last one stays in `open` and the
    // caller must push it. Lengths 1, 1, 3 in styles A, A, B leave one run of A with length 2, and
    // B open with 3.
    if (open)
        runs.push_back(terminal_text_run(layout, *open, open_len));
    open = next;
    open_len = len;
}

} // namespace terminal::view

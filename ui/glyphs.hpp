#pragma once

// The glyph runs and decorations of shaped text and of terminal rows, and their painting.
// Only the files that build or paint glyphs include this (Qt's glyph headers are large).
// Threading: immutable once built; paint on the UI thread.

#include "ui/font.hpp"
#include "ui/geometry.hpp"

#include <QGlyphRun>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPainter;

namespace ui {

struct ShapedGlyphs {
    QGlyphRun run; // positions relative to the line's start on its baseline
    Hsla color;
};

struct ShapedDecoration {
    float x0, x1;
    std::optional<Hsla> background;
    std::optional<Underline> underline;
    std::optional<Strikethrough> strikethrough;
};

/// The baseline of a row with its top-left at `origin`: the font's extent centred in
/// `line_height`.
inline float baseline_in(Point origin, float line_height, float ascent, float descent)
{
    return origin.y + (line_height - (ascent + descent)) / 2 + ascent;
}

/// The backgrounds of decorated runs, each one fill; drawn before the glyphs.
void paint_decoration_backgrounds(QPainter& p, Point origin, float line_height,
    const std::vector<ShapedDecoration>& decorations, float opacity);
/// Underlines and strike-throughs, drawn over the glyphs; `x` is the row's left edge.
void paint_decoration_lines(QPainter& p, float x, float baseline, float ascent,
    float underline_position, const std::vector<ShapedDecoration>& decorations, float opacity);

/// Paints glyph runs and their decorations with the row's top-left at `origin`, the baseline
/// centred in `line_height`.
void paint_glyphs(QPainter& p, Point origin, float line_height, float ascent, float descent,
    float underline_position, const std::vector<ShapedGlyphs>& runs,
    const std::vector<ShapedDecoration>& decorations, float opacity);

class ShapedLineData {
public:
    std::string text;
    float font_size = 0;
    float width = 0;
    float ascent = 0, descent = 0;
    /// How far glyphs were moved up (`rise`) and down (`drop`) from the baseline by shaping,
    /// in px: 0 for most text; combining marks stacked on a letter move further each.
    float rise = 0, drop = 0;
    float underline_position = 1;
    // One entry per grapheme start, in text order: the byte index and the start x.
    std::vector<std::pair<std::size_t, float>> glyphs;
    std::vector<ShapedGlyphs> runs;
    std::vector<ShapedDecoration> decorations;
};

} // namespace ui

#pragma once

// A terminal row shaped cell by cell: every grapheme's glyphs sit at column × cell width.
// Threading: immutable once built; paint on the UI thread.

#include "ui/glyphs.hpp"

namespace ui {

struct GridCell {
    std::size_t index = 0; // byte offset of the grapheme
    std::uint16_t column = 0;
    std::uint8_t width = 1; // cells taken
};

/// A cell drawn as a shape, not a glyph (box drawing, blocks, powerline; ui/cell_shapes.hpp).
struct GridShape {
    std::uint16_t column = 0;
    std::uint8_t cells = 1;
    char32_t c = 0;
    Hsla color;
};

class GridLine {
public:
    std::vector<GridCell> cells;
    std::vector<ShapedGlyphs> runs; // positions relative to the row's start on its baseline
    std::vector<ShapedDecoration> decorations;
    std::vector<GridShape> shapes;
    float cell_width = 0;
    float ascent = 0, descent = 0;
    float underline_position = 1;
    std::uint16_t columns = 0;

    void paint(QPainter& p, Point origin, float line_height, float opacity = 1) const;
    /// The shapes alone, over the backgrounds and under the glyphs.
    void paint_shapes(QPainter& p, Point origin, float line_height, float opacity = 1) const;
};

} // namespace ui

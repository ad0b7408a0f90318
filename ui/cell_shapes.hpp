#pragma once

// Box-drawing characters (U+2500..U+257F), block elements (U+2580..U+259F) and the powerline
// separators (U+E0B0..U+E0BF) drawn as shapes that fill the cell, not as font glyphs: a font's
// glyphs for them rarely reach the cell's edges at the terminal's line height (and many fonts
// have no powerline glyphs at all), so lines and blocks would not join from cell to cell. The
// edges are snapped to device pixels the same way for every cell, so neighbours meet exactly.
// Threading: UI thread only (painting).

#include "ui/color.hpp"
#include "ui/geometry.hpp"

#include <cstdint>

class QPainter;

namespace ui {

/// Whether `c` is drawn as a shape.
bool is_cell_shape(char32_t c);

/// Paints `c` into the cell `cell` (logical pixels) in `color`. `device_scale` is the painter's
/// device pixels per logical pixel. Characters that are no shape paint nothing.
void paint_cell_shape(QPainter& p, char32_t c, Bounds cell, Hsla color, float device_scale);

} // namespace ui

#pragma once

// Terminal rows and lines of text painted without a QPainter call per glyph: each glyph's
// coverage mask is rasterised once through QPainter (per raw font, device scale, glyph and the
// quarter pixel Qt places it at) and kept; a row's glyphs are then blended straight into the
// image the painter draws on, with the arithmetic Qt's raster engine uses for grey-scale text,
// so the pixels are the same. Colour glyphs (emoji), glyphs Qt blends another way or fills as
// outlines (large sizes), painters that are not a plain scaled painter on a 32-bit image, and
// the painter path chosen by the environment (TORVANE_GRID_GLYPHS=painter) go through QPainter
// as before. Threading: UI thread only (it makes the masks), but for the *_shared functions.

#include "ui/geometry.hpp"

#include <cstddef>
#include <cstdint>

class QPainter;

namespace ui {

class GridLine;
class ShapedLineData;

enum class GridGlyphPath : std::uint8_t { Cache, Painter };

/// The path grid rows paint by: Cache unless TORVANE_GRID_GLYPHS is "painter".
GridGlyphPath grid_glyph_path();
/// Selects the path for every later paint (benchmarks and tests compare the two).
void set_grid_glyph_path(GridGlyphPath path);

/// Paints `line` with its top-left at `origin` (logical pixels), under `clip` (logical pixels;
/// the painter's clip must be the same rectangle). `p` is scaled to device pixels.
void paint_grid_row(QPainter& p, const GridLine& line, Point origin, float line_height,
    float opacity, const Bounds& clip);

/// paint_grid_row for a painter on any thread, while other threads paint other bands of the
/// same image and the UI thread changes no mask: only glyphs the cache already holds. False,
/// with nothing of the row painted, when a glyph has no mask yet or goes through QPainter.
bool paint_grid_row_shared(QPainter& p, const GridLine& line, Point origin, float line_height,
    float opacity, const Bounds& clip);

/// A line of shaped text (a label, a cell) painted the same way, from the top-left of its line
/// box at `origin`; its baseline centred in `line_height`.
void paint_text_row(QPainter& p, const ShapedLineData& line, Point origin, float line_height,
    float opacity, const Bounds& clip);
/// paint_text_row off the UI thread, as paint_grid_row_shared.
bool paint_text_row_shared(QPainter& p, const ShapedLineData& line, Point origin, float line_height,
    float opacity, const Bounds& clip);
/// Whether rows painted through `p` now blend glyphs from their masks rather than ask QPainter.
bool blends_glyphs(QPainter& p);

/// Masks held, the bytes of coverage they keep, and the glyphs painted each way so far.
struct GlyphCacheStats {
    std::size_t masks = 0;
    std::size_t bytes = 0;
    std::size_t blended = 0;
    std::size_t left_to_painter = 0;
};
GlyphCacheStats glyph_cache_stats();

} // namespace ui

#pragma once

// The pieces of one frame's drawing of the terminal grid that are plain computation: the grid
// size, a row's text with its runs and background rectangles, the row hash of the shaped-row
// cache, merged backgrounds, selection rectangles, link detection over the visible grid and
// link underlines. All geometry is snapped to device pixels.

#include "terminal/core/emulator.hpp"
#include "terminal/view/geometry.hpp"
#include "terminal/view/links.hpp"
#include "terminal/view/palette.hpp"
#include "terminal/view/selection.hpp"
#include "terminal/view/styled_text.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace terminal::view {

inline constexpr std::string_view FOCUS_IN_REPORT = "\x1b[I";
inline constexpr std::string_view FOCUS_OUT_REPORT = "\x1b[O";

struct GridSize {
    uint16_t rows = 0;
    uint16_t columns = 0;
    friend bool operator==(const GridSize&, const GridSize&) = default;
};

/// Rows and columns that fit the bounds, at least 2 rows and 8 columns.
GridSize terminal_grid_size(float width, float height, const TerminalMetrics& grid);

struct TerminalBackgroundRect {
    ui::Rgba color;
    uint64_t columns = 1;
    uint64_t rows = 1;
    int32_t line = 0;
    int32_t column = 0;
    friend bool operator==(const TerminalBackgroundRect&, const TerminalBackgroundRect&) = default;
};

/// A row ready for the shaper: its text, runs and background rectangles (line 0).
struct BuiltRow {
    std::string text;
    std::vector<ui::TextRun> runs;
    std::vector<TerminalBackgroundRect> backgrounds;
};

/// Builds one row from its cells (ordered by column, any line); missing columns are skipped.
BuiltRow build_terminal_row(std::span<const core::IndexedCell> cells, size_t columns,
    const TerminalAnsiPalette& palette, const TerminalLayoutSnapshot& layout);

/// The background rectangles alone of build_terminal_row, for a row whose glyphs stay.
std::vector<TerminalBackgroundRect> terminal_row_backgrounds(
    std::span<const core::IndexedCell> cells, size_t columns, const TerminalAnsiPalette& palette);

/// Two 64-bit hashes of a row, the line left out. `cells` covers the column count and the
/// cells' columns, characters, flags, colours and zero-width characters; `glyphs` the same
/// without the backgrounds (but for inverse cells, whose glyphs take the background colour):
/// rows equal in it shape to the same line.
struct RowHash {
    uint64_t cells = 0;
    uint64_t glyphs = 0;
};
RowHash terminal_row_hash(std::span<const core::IndexedCell> cells, size_t columns);

struct ColoredBounds {
    Bounds bounds;
    ui::Rgba color;
    friend bool operator==(const ColoredBounds&, const ColoredBounds&) = default;
};

/// The rectangles of the cell backgrounds, visible rows relative to `origin`. Each edge is
/// snapped on its own, so rectangles of neighbouring cells meet without a gap.
std::vector<ColoredBounds> background_bounds(const std::vector<TerminalBackgroundRect>& rects,
    const TerminalMetrics& grid, PointF origin, float scale);

/// The selection as one rectangle per visible line (a stream selection).
std::vector<Bounds> selection_bounds(GridPoint a, GridPoint b, size_t display_offset, GridSize size,
    const TerminalMetrics& grid, PointF origin, float scale);

/// `match_highlight` at 0.55 alpha when shown, else the palette selection at 0.32.
ui::Rgba selection_color(
    std::optional<ui::Rgba> match_highlight, const TerminalAnsiPalette& palette);

/// The targets of the hyperlinks cells are in, by link id, ascending (as the content gives them).
using HyperlinkTargets = std::vector<std::pair<uint16_t, std::string>>;

/// The links of the visible grid: cells sorted by line then column; rows whose last column
/// carries the wrapped-line flag join the next line into one logical line. The cells a program
/// put in one hyperlink (`targets` gives where it leads) make one link on each logical line;
/// URLs are found in the rest of the text.
std::vector<TerminalLink> detect_terminal_links(
    std::span<const core::IndexedCell> cells, size_t columns, const HyperlinkTargets& targets = {});

/// The same, given the links found in the last frame and the grid lines changed since (sorted):
/// a logical line whose rows, and the row above it, are unchanged keeps its links.
std::vector<TerminalLink> detect_terminal_links(std::span<const core::IndexedCell> cells,
    size_t columns, const std::vector<TerminalLink>& previous,
    std::span<const int32_t> changed_lines, const HyperlinkTargets& targets = {});

/// One underline per visible link range, 2 px above the row's bottom: the hovered link in the
/// palette's blue, the others in the foreground at 40 %.
std::vector<ColoredBounds> link_underlines(const std::vector<TerminalLink>& links,
    std::optional<size_t> hovered, size_t display_offset, uint16_t rows,
    const TerminalMetrics& grid, PointF origin, float scale, const TerminalAnsiPalette& palette);

} // namespace terminal::view

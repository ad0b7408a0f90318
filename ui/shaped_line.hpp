#pragma once

// Shaped text ready to paint: one line (ShapedLine) or a paragraph wrapped into rows
// (WrappedLine). Indices are UTF-8 byte offsets into the shaped text.
// Threading: immutable once built; paint on the UI thread.

#include "ui/font.hpp"
#include "ui/geometry.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPainter;

namespace ui {

// The glyphs themselves (ui/glyphs.hpp) stay out of this header: it is read by every view, and
// Qt's glyph headers are large.
class ShapedLineData;

class ShapedLine {
public:
    ShapedLine() = default;
    explicit ShapedLine(std::shared_ptr<const ShapedLineData> d)
        : d_(std::move(d))
    {
    }

    bool empty() const;
    const std::string& text() const;
    std::size_t len() const;
    float width() const;
    float font_size() const;
    float ascent() const;
    float descent() const;
    /// How far shaping moved glyphs above and below the baseline (combining marks), in px.
    float rise() const;
    float drop() const;
    /// Shaping moved glyphs off the baseline by half a pixel or more.
    bool glyphs_moved() const { return rise() >= 0.5F || drop() >= 0.5F; }
    /// The rows (top, bottom) the line's glyphs belong in, with its top-left at `origin` in a row
    /// of `line_height`: the row, and the font's ascent and descent about the baseline. Glyphs
    /// that shaping moved out of them (a long run of combining marks stacked on a letter) are
    /// cut off there rather than drawn over the rows around.
    std::pair<float, float> glyph_rows(Point origin, float line_height) const;

    /// The start x of the first glyph whose index is not below `index`; the width when none.
    float x_for_index(std::size_t index) const;
    /// The index of the glyph under x, or nothing when x lies outside the line.
    std::optional<std::size_t> index_for_x(float x) const;
    /// The glyph boundary nearest x (see the rules in the source).
    std::size_t closest_index_for_x(float x) const;

    /// Paints with the line's top-left at `origin`, centred vertically in `line_height`.
    void paint(QPainter& p, Point origin, float line_height, float opacity = 1) const;
    const std::shared_ptr<const ShapedLineData>& data() const { return d_; }

private:
    std::shared_ptr<const ShapedLineData> d_;
};

struct WrappedRow {
    std::size_t start = 0; // byte offset of the row in the paragraph
    ShapedLine line; // indices relative to `start`
};

class WrappedLine {
public:
    WrappedLine() = default;
    WrappedLine(std::vector<WrappedRow> rows, std::size_t len)
        : rows_(std::move(rows))
        , len_(len)
    {
    }

    const std::vector<WrappedRow>& rows() const { return rows_; }
    std::size_t len() const { return len_; }
    float width() const;
    Size size(float line_height) const
    {
        return { width(), float(std::max<std::size_t>(rows_.size(), 1)) * line_height };
    }
    /// Where the caret of `index` sits: x in its row and the row's top; nothing past the end.
    std::optional<Point> position_for_index(std::size_t index, float line_height) const;
    /// The index nearest a point relative to the paragraph's top-left.
    std::size_t closest_index_for_position(Point p, float line_height) const;
    void paint(QPainter& p, Point origin, float line_height, float opacity = 1) const;

private:
    std::vector<WrappedRow> rows_;
    std::size_t len_ = 0;
};

} // namespace ui

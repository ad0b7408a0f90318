#pragma once

// Shaped text ready to paint: one line (ShapedLine) or a paragraph wrapped into rows
// (WrappedLine). Indices are UTF-8 byte offsets into the shaped text.
// Threading: immutable once built; paint on the UI thread.

#include "ui/font.hpp"
#include "ui/geometry.hpp"

#include <QGlyphRun>

#include <memory>
#include <optional>
#include <string>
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
    float underline_position = 1;
    // One entry per grapheme start, in text order: the byte index and the start x.
    std::vector<std::pair<std::size_t, float>> glyphs;
    std::vector<ShapedGlyphs> runs;
    std::vector<ShapedDecoration> decorations;
};

class ShapedLine {
public:
    ShapedLine() = default;
    explicit ShapedLine(std::shared_ptr<const ShapedLineData> d)
        : d_(std::move(d))
    {
    }

    bool empty() const { return !d_ || d_->text.empty(); }
    const std::string& text() const;
    std::size_t len() const { return d_ ? d_->text.size() : 0; }
    float width() const { return d_ ? d_->width : 0; }
    float font_size() const { return d_ ? d_->font_size : 0; }
    float ascent() const { return d_ ? d_->ascent : 0; }
    float descent() const { return d_ ? d_->descent : 0; }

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

/*
 * Answers metric, caret and hit-test queries on shaped text and paints it. A ShapedLine reads one
 * shared data object and treats its absence as an empty line of zero size. A WrappedLine picks the
 * row for an index or a point, then asks that row's line with an index relative to the row's
 * start. Painting runs down the same path, from rows to line to paint_glyphs.
 */
#include "ui/shaped_line.hpp"

#include "ui/glyphs.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ui {

bool ShapedLine::empty() const
{
    return !d_ || d_->text.empty();
}

std::size_t ShapedLine::len() const
{
    return d_ ? d_->text.size() : 0;
}

float ShapedLine::width() const
{
    return d_ ? d_->width : 0;
}

float ShapedLine::font_size() const
{
    return d_ ? d_->font_size : 0;
}

float ShapedLine::ascent() const
{
    return d_ ? d_->ascent : 0;
}

float ShapedLine::descent() const
{
    return d_ ? d_->descent : 0;
}

float ShapedLine::rise() const
{
    return d_ ? d_->rise : 0;
}

float ShapedLine::drop() const
{
    return d_ ? d_->drop : 0;
}

std::pair<float, float> ShapedLine::glyph_rows(Point origin, float line_height) const
{
    if (!d_)
        return { origin.y, origin.y + line_height };
    const float baseline = baseline_in(origin, line_height, d_->ascent, d_->descent);
    // The union of both extents: a row from 0 to 10 with the baseline at 9.5, ascent 12 and
    // descent 3 gives -2.5 to 12.5.
    return { std::min(origin.y, baseline - d_->ascent),
        std::max(origin.y + line_height, baseline + d_->descent) };
}

const std::string& ShapedLine::text() const
{
    // Static, so the returned reference outlives the call when there is no data.
    static const std::string empty_text;
    return d_ ? d_->text : empty_text;
}

float ShapedLine::x_for_index(std::size_t index) const
{
    if (!d_)
        return 0;
    // Relies on glyphs in ascending index order. With glyphs at 0, 3 and 4, index 1 gives the x of
    // the glyph at 3.
    for (auto& [i, x] : d_->glyphs)
        if (i >= index)
            return x;
    return d_->width;
}

std::optional<std::size_t> ShapedLine::index_for_x(float x) const
{
    // The range is half open: x equal to the width is already outside.
    if (!d_ || x < 0 || x >= d_->width || d_->glyphs.empty())
        return std::nullopt;
    std::size_t found = d_->glyphs.front().first;
    for (auto& [i, gx] : d_->glyphs) {
        if (gx > x)
            break;
        found = i;
    }
    return found;
}

std::size_t ShapedLine::closest_index_for_x(float x) const
{
    if (!d_)
        return 0;
    // The first glyph starting at or right of x wins over its predecessor when it is nearer.
    std::size_t prev_index = 0;
    float prev_x = 0;
    bool have_prev = false;
    for (auto& [i, gx] : d_->glyphs) {
        // The negated test also holds for a NaN x, which therefore yields the first glyph's index.
        if (!(gx < x)) {
            if (!have_prev)
                return i;
            // A tie goes left: with starts 0 and 10, x = 5 picks the first glyph and x = 6 the
            // second.
            return std::abs(gx - x) < std::abs(prev_x - x) ? i : prev_index;
        }
        prev_index = i;
        prev_x = gx;
        have_prev = true;
    }
    // No glyph starts at or right of x. Text of one byte is split at half its width; longer text
    // gives its end.
    if (d_->text.size() == 1)
        return x > d_->width / 2 ? 1 : 0;
    return d_->text.size();
}

void ShapedLine::paint(QPainter& p, Point origin, float line_height, float opacity) const
{
    if (!d_)
        return;
    paint_glyphs(p, origin, line_height, d_->ascent, d_->descent, d_->underline_position, d_->runs,
        d_->decorations, opacity);
}

void paint_decoration_backgrounds(QPainter& p, Point origin, float line_height,
    const std::vector<ShapedDecoration>& decorations, float opacity)
{
    for (auto& dec : decorations)
        if (dec.background)
            p.fillRect(QRectF(origin.x + dec.x0, origin.y, dec.x1 - dec.x0, line_height),
                to_qcolor(dec.background->opacity(opacity)));
}

void paint_decoration_lines(QPainter& p, float x, float baseline, float ascent,
    float underline_position, const std::vector<ShapedDecoration>& decorations, float opacity)
{
    for (auto& dec : decorations) {
        if (dec.underline) {
            float y = baseline + underline_position;
            float t = dec.underline->thickness;
            QColor c = to_qcolor(dec.underline->color.opacity(opacity));
            if (!dec.underline->wavy) {
                p.fillRect(QRectF(x + dec.x0, y, dec.x1 - dec.x0, t), c);
            } else {
                QPainterPath wave;
                float amp = std::max(1.f, t);
                wave.moveTo(x + dec.x0, y);
                // Each arc is two amplitudes long and alternates sides: with thickness 1 from x0 =
                // 0, the arc from 0 to 2 bends up and the one from 2 to 4 down.
                for (float wx = dec.x0; wx < dec.x1; wx += 2 * amp)
                    wave.quadTo(x + wx + amp, y + ((int(wx / (2 * amp)) % 2) ? amp : -amp),
                        x + wx + 2 * amp, y);
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(c, t));
                p.drawPath(wave);
            }
        }
        if (dec.strikethrough) {
            float y = baseline - ascent * 0.3f;
            p.fillRect(QRectF(x + dec.x0, y, dec.x1 - dec.x0, dec.strikethrough->thickness),
                to_qcolor(dec.strikethrough->color.opacity(opacity)));
        }
    }
}

void paint_glyphs(QPainter& p, Point origin, float line_height, float ascent, float descent,
    float underline_position, const std::vector<ShapedGlyphs>& runs,
    const std::vector<ShapedDecoration>& decorations, float opacity)
{
    float baseline = baseline_in(origin, line_height, ascent, descent);
    paint_decoration_backgrounds(p, origin, line_height, decorations, opacity);
    for (auto& g : runs) {
        p.setPen(to_qcolor(g.color.opacity(opacity)));
        p.drawGlyphRun(QPointF(origin.x, baseline), g.run);
    }
    // Drawn after the glyphs, so that a strikethrough lies over them; the backgrounds went first
    // to lie under them.
    paint_decoration_lines(p, origin.x, baseline, ascent, underline_position, decorations, opacity);
}

float WrappedLine::width() const
{
    float w = 0;
    for (auto& r : rows_)
        w = std::max(w, r.line.width());
    return w;
}

std::optional<Point> WrappedLine::position_for_index(std::size_t index, float line_height) const
{
    if (index > len_)
        return std::nullopt;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        std::size_t start = rows_[r].start, end = start + rows_[r].line.len();
        // Only the last row accepts its own end: for rows of 5 and 4 bytes, index 5 is the start
        // of row 1 and index 9 the end of the text.
        bool last = r + 1 == rows_.size();
        // An index at a wrap point belongs to the start of the next row.
        if (index < end || (last && index <= end))
            return Point { rows_[r].line.x_for_index(index - start), float(r) * line_height };
    }
    if (rows_.empty() && index == 0)
        return Point { 0, 0 };
    return std::nullopt;
}

std::size_t WrappedLine::closest_index_for_position(Point p, float line_height) const
{
    if (rows_.empty())
        return 0;
    float row_f = line_height > 0 ? std::floor(p.y / line_height) : 0;
    // Both the NaN check and the clamp must precede the cast, since converting NaN or a negative
    // float to an unsigned integer is undefined.
    if (std::isnan(row_f))
        row_f = 0;
    std::size_t row = std::size_t(std::clamp(row_f, 0.f, float(rows_.size() - 1)));
    const auto& r = rows_[row];
    std::size_t in_row = r.line.closest_index_for_x(p.x);
    // The end of a wrapped row is the start of the next one: stay inside this row.
    if (row + 1 < rows_.size() && in_row >= r.line.len() && r.line.len() > 0) {
        auto& glyphs = r.line.data()->glyphs;
        // Steps back to the start of the row's last glyph.
        in_row = glyphs.empty() ? 0 : glyphs.back().first;
    }
    return r.start + in_row;
}

void WrappedLine::paint(QPainter& p, Point origin, float line_height, float opacity) const
{
    for (std::size_t r = 0; r < rows_.size(); ++r)
        rows_[r].line.paint(
            p, { origin.x, origin.y + float(r) * line_height }, line_height, opacity);
}

} // namespace ui

#include "ui/grid_glyphs.hpp"

#include "ui/grid_line.hpp"

#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRgba64>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ui {

namespace {

    GridGlyphPath& current_path()
    {
        static GridGlyphPath path = [] {
            const char* v = std::getenv("TORVANE_GRID_GLYPHS");
            return v && std::string_view(v) == "painter" ? GridGlyphPath::Painter
                                                         : GridGlyphPath::Cache;
        }();
        return path;
    }

    // Qt's multiplication of the four 8-bit channels of x by a / 255, rounded the same way.
    inline std::uint32_t byte_mul(std::uint32_t x, std::uint32_t a)
    {
        std::uint32_t t = (x & 0xff00ffu) * a;
        t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
        std::uint32_t u = ((x >> 8) & 0xff00ffu) * a;
        u = (u + ((u >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
        return u | t;
    }

    // Source-over of a premultiplied colour through coverage: no branches, so the compiler
    // turns it into vector code. Zero coverage leaves the pixel as it was, full coverage of an
    // opaque colour writes the colour.
    void blend_span(
        std::uint32_t* __restrict dst, const std::uint8_t* __restrict cov, int n, std::uint32_t src)
    {
        for (int i = 0; i < n; ++i) {
            const std::uint32_t s = byte_mul(src, cov[i]);
            dst[i] = s + byte_mul(dst[i], 255u - (s >> 24));
        }
    }

    // Coverage of one glyph at one sub-pixel position, placed relative to the device pixel its
    // position falls in. Qt's glyph cache places glyphs by the x's fraction and rounds the y,
    // but glyphs too large for that cache are filled as paths at the exact 1/64 position, so
    // both fractions are part of the key.
    struct Mask {
        int left = 0, top = 0, width = 0, height = 0;
        std::size_t offset = 0; // into the cache's coverage bytes
        bool painter = false; // a colour glyph, or one Qt blends otherwise: QPainter draws it
    };

    // The masks of one raw font at one device scale, keyed by glyph and 1/64 pixel position.
    struct FontMasks {
        QRawFont font;
        float scale = 1;
        std::unordered_map<std::uint64_t, std::uint32_t> index;
    };

    constexpr std::size_t cache_limit = 64u << 20;

    class MaskCache {
    public:
        FontMasks& font(const QRawFont& f, float scale)
        {
            if (last_ && last_->scale == scale && last_->font == f)
                return *last_;
            for (auto& fm : fonts_)
                if (fm->scale == scale && fm->font == f)
                    return *(last_ = fm.get());
            fonts_.push_back(std::make_unique<FontMasks>(FontMasks { f, scale, {} }));
            return *(last_ = fonts_.back().get());
        }

        const Mask& mask(FontMasks& fm, quint32 glyph, int fx, int fy)
        {
            const std::uint64_t key = (std::uint64_t(glyph) << 12) | std::uint64_t(fy << 6 | fx);
            auto it = fm.index.find(key);
            if (it != fm.index.end())
                return masks_[it->second];
            masks_.push_back(rasterise(fm.font, fm.scale, glyph, fx, fy));
            fm.index.emplace(key, std::uint32_t(masks_.size() - 1));
            return masks_.back();
        }

        const std::uint8_t* coverage(const Mask& m) const { return coverage_.data() + m.offset; }
        GlyphCacheStats stats() const
        {
            return { masks_.size(), coverage_.size(), blended, left_to_painter };
        }
        std::size_t blended = 0, left_to_painter = 0;

        /// Drops every mask once they take too much memory; called between rows, never while
        /// a row holds references into the cache.
        void trim()
        {
            if (coverage_.size() <= cache_limit)
                return;
            fonts_.clear();
            last_ = nullptr;
            masks_.clear();
            coverage_.clear();
        }

        static void draw(QImage& image, const QRawFont& font, float scale, quint32 glyph,
            QPointF device, QColor pen)
        {
            QPainter p(&image);
            p.setTransform(QTransform(scale, 0, 0, scale, 0, 0));
            p.setPen(pen);
            QGlyphRun run;
            run.setRawFont(font);
            run.setGlyphIndexes({ glyph });
            run.setPositions({ QPointF(0, 0) });
            p.drawGlyphRun(QPointF(device.x() / scale, device.y() / scale), run);
        }

        // Draws the glyph alone through QPainter, the device pixel grid placed as it is under
        // the real glyph, and keeps the alpha it left. The pen is pure red: a glyph whose
        // pixels come out in other colours brings its own (a colour emoji). Drawn again in
        // white over black, the pixels must be what the blend loop makes of the mask: Qt
        // blends some fonts' glyphs with gamma correction, and those stay with QPainter.
        Mask rasterise(const QRawFont& font, float scale, quint32 glyph, int fx, int fy)
        {
            const QRectF box = font.boundingRect(glyph);
            int pad = int(std::ceil(font.pixelSize() * scale * 0.25)) + 2;
            for (;;) {
                // The anchor stays inside the image: the painter truncates positions towards zero.
                const int x0 = std::min(0, int(std::floor(box.left() * scale)) - pad);
                const int y0 = std::min(0, int(std::floor(box.top() * scale)) - pad);
                const int w = int(std::ceil(box.right() * scale)) - x0 + pad;
                const int h = int(std::ceil(box.bottom() * scale)) - y0 + pad;
                // Half a 1/64 step past the wanted position, so the painter's truncation to
                // 1/64 of a pixel lands on it.
                const QPointF at(double(-x0) + (fx + 0.5) / 64.0, double(-y0) + (fy + 0.5) / 64.0);
                QImage scratch(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
                scratch.fill(Qt::transparent);
                draw(scratch, font, scale, glyph, at, QColor(255, 0, 0));
                Mask m;
                if (!extract(scratch, -x0, -y0, m))
                    return m;
                // Ink up to the border may have been cut off: draw again with more room.
                const bool inside = m.left - x0 > 0 && m.top - y0 > 0
                    && m.left - x0 + m.width < scratch.width()
                    && m.top - y0 + m.height < scratch.height();
                if (!inside && pad <= 4 * int(std::ceil(font.pixelSize() * scale)) + 64) {
                    pad *= 2;
                    continue;
                }
                m = keep(scratch, -x0, -y0, m);
                if (!m.painter) {
                    scratch.fill(QColor(0, 0, 0));
                    draw(scratch, font, scale, glyph, at, QColor(255, 255, 255));
                    m.painter = !blends_linearly(scratch, -x0, -y0, m);
                }
                if (m.painter) {
                    coverage_.resize(m.offset);
                    m.offset = 0;
                }
                return m;
            }
        }

        bool blends_linearly(const QImage& img, int ax, int ay, const Mask& m) const
        {
            for (int y = 0; y < m.height; ++y) {
                const std::uint8_t* cov = coverage_.data() + m.offset + std::size_t(y * m.width);
                auto* px = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y + m.top + ay))
                    + m.left + ax;
                for (int x = 0; x < m.width; ++x) {
                    std::uint32_t want = 0xff000000u;
                    blend_span(&want, cov + x, 1, 0xffffffffu);
                    if (px[x] != want)
                        return false;
                }
            }
            return true;
        }

        // The bounds of the ink relative to the anchor; false when the glyph left none.
        static bool extract(const QImage& img, int ax, int ay, Mask& m)
        {
            int l = img.width(), t = img.height(), r = -1, b = -1;
            for (int y = 0; y < img.height(); ++y) {
                auto* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
                for (int x = 0; x < img.width(); ++x) {
                    if (px[x] == 0)
                        continue;
                    l = std::min(l, x), r = std::max(r, x);
                    t = std::min(t, y), b = std::max(b, y);
                }
            }
            if (r < 0)
                return false;
            m.left = l - ax, m.top = t - ay;
            m.width = r - l + 1, m.height = b - t + 1;
            return true;
        }

        Mask keep(const QImage& img, int ax, int ay, Mask m)
        {
            m.offset = coverage_.size();
            coverage_.resize(coverage_.size() + std::size_t(m.width) * std::size_t(m.height));
            std::uint8_t* out = coverage_.data() + m.offset;
            for (int y = 0; y < m.height; ++y) {
                auto* px = reinterpret_cast<const QRgb*>(img.constScanLine(y + m.top + ay));
                for (int x = 0; x < m.width; ++x) {
                    const QRgb c = px[x + m.left + ax];
                    if (qGreen(c) != 0 || qBlue(c) != 0 || qRed(c) != qAlpha(c))
                        m.painter = true;
                    *out++ = std::uint8_t(qAlpha(c));
                }
            }
            return m;
        }

        std::vector<std::unique_ptr<FontMasks>> fonts_;
        FontMasks* last_ = nullptr;
        std::vector<Mask> masks_;
        std::vector<std::uint8_t> coverage_;
    };

    MaskCache& cache()
    {
        static MaskCache c;
        return c;
    }

    struct Target {
        QImage* image = nullptr;
        float scale = 1;
        QRect clip; // device pixels, inside the image
    };

    // A plain scaled painter drawing source-over on a 32-bit image: anything else paints
    // through QPainter.
    std::optional<Target> direct_target(QPainter& p, const Bounds& clip)
    {
        QPaintDevice* device = p.device();
        if (!device || device->devType() != QInternal::Image)
            return std::nullopt;
        auto* image = static_cast<QImage*>(device);
        if (image->format() != QImage::Format_ARGB32_Premultiplied
            && image->format() != QImage::Format_RGB32)
            return std::nullopt;
        const QTransform& t = p.transform();
        if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() <= 0 || t.dx() != 0
            || t.dy() != 0 || p.opacity() != 1
            || p.compositionMode() != QPainter::CompositionMode_SourceOver)
            return std::nullopt;
        const double s = t.m11();
        // The painter rounds a clip rectangle's edges to device pixels.
        auto round = [](double v) { return int(std::floor(v + 0.5)); };
        const int x0 = round(clip.left() * s), y0 = round(clip.top() * s);
        const int x1 = round(clip.right() * s), y1 = round(clip.bottom() * s);
        return Target { image, float(s), QRect(x0, y0, x1 - x0, y1 - y0) & image->rect() };
    }

    // Blends the glyphs of one run that have masks; the others are left in `rest` for QPainter.
    void blend_run(const Target& target, const ShapedGlyphs& g, QPointF pen, float opacity,
        QList<quint32>& rest_ids, QList<QPointF>& rest_pos)
    {
        const QColor colour = to_qcolor(g.color.opacity(opacity));
        const std::uint32_t src = colour.rgba64().premultiplied().toArgb32();
        MaskCache& masks = cache();
        FontMasks& fm = masks.font(g.run.rawFont(), target.scale);
        const QList<quint32> ids = g.run.glyphIndexes();
        const QList<QPointF> pos = g.run.positions();
        const double s = target.scale;
        const QRect& clip = target.clip;
        auto* bits = target.image->bits();
        const qsizetype stride = target.image->bytesPerLine();
        for (qsizetype k = 0; k < ids.size() && k < pos.size(); ++k) {
            // The painter's placement: the device position in 1/64 pixels, truncated.
            const int vx = int((pen.x() + pos[k].x()) * s * 64);
            const int vy = int((pen.y() + pos[k].y()) * s * 64);
            const Mask& m = masks.mask(fm, ids[k], vx & 63, vy & 63);
            if (m.painter) {
                ++masks.left_to_painter;
                rest_ids.push_back(ids[k]);
                rest_pos.push_back(pos[k]);
                continue;
            }
            ++masks.blended;
            if (m.width == 0)
                continue;
            const QRect r = QRect((vx >> 6) + m.left, (vy >> 6) + m.top, m.width, m.height);
            const QRect visible = r & clip;
            if (visible.isEmpty())
                continue;
            const std::uint8_t* cov = masks.coverage(m)
                + std::size_t(visible.top() - r.top()) * std::size_t(m.width)
                + std::size_t(visible.left() - r.left());
            for (int y = visible.top(); y <= visible.bottom(); ++y, cov += m.width)
                blend_span(reinterpret_cast<std::uint32_t*>(bits + y * stride) + visible.left(),
                    cov, visible.width(), src);
        }
    }

} // namespace

GridGlyphPath grid_glyph_path()
{
    return current_path();
}

void set_grid_glyph_path(GridGlyphPath path)
{
    current_path() = path;
}

GlyphCacheStats glyph_cache_stats()
{
    return cache().stats();
}

void paint_grid_row(QPainter& p, const GridLine& line, Point origin, float line_height,
    float opacity, const Bounds& clip)
{
    std::optional<Target> target;
    if (current_path() == GridGlyphPath::Cache)
        target = direct_target(p, clip);
    cache().trim();
    if (!target || target->clip.isEmpty()) {
        if (!target)
            line.paint(p, origin, line_height, opacity);
        return;
    }
    const float baseline = baseline_in(origin, line_height, line.ascent, line.descent);
    const QPointF pen(origin.x, baseline);
    paint_decoration_backgrounds(p, origin, line_height, line.decorations, opacity);
    QList<quint32> rest_ids;
    QList<QPointF> rest_pos;
    for (const auto& g : line.runs) {
        blend_run(*target, g, pen, opacity, rest_ids, rest_pos);
        if (rest_ids.isEmpty())
            continue;
        QGlyphRun rest;
        rest.setRawFont(g.run.rawFont());
        rest.setGlyphIndexes(rest_ids);
        rest.setPositions(rest_pos);
        p.setPen(to_qcolor(g.color.opacity(opacity)));
        p.drawGlyphRun(pen, rest);
        rest_ids.clear();
        rest_pos.clear();
    }
    paint_decoration_lines(
        p, origin.x, baseline, line.ascent, line.underline_position, line.decorations, opacity);
}

} // namespace ui

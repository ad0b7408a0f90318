#include "ui/grid_glyphs.hpp"

#include "ui/grid_line.hpp"

#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRgba64>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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

    // Source-over of a premultiplied colour through coverage, as Qt's raster engine blends
    // grey-scale glyphs into 32-bit images.
    inline std::uint32_t blend_pixel(std::uint32_t dst, std::uint32_t cov, std::uint32_t src)
    {
        const std::uint32_t s = byte_mul(src, cov);
        return s + byte_mul(dst, 255u - (s >> 24));
    }

    // N pixels' channels in 16-bit lanes, in the compiler's vector types: two pixels fill an
    // SSE2 register (every x86-64 has it), four an AVX2 one. The helpers hand vectors back
    // through references: they are always inlined, and an AVX vector passed by value between
    // functions built without AVX would change the calling convention.
    template <int N> struct Px;
    template <> struct Px<2> {
        using Lanes = std::uint16_t __attribute__((vector_size(16)));
        using Bytes = std::uint8_t __attribute__((vector_size(8)));
    };
    template <> struct Px<4> {
        using Lanes = std::uint16_t __attribute__((vector_size(32)));
        using Bytes = std::uint8_t __attribute__((vector_size(16)));
    };

    // byte_mul per lane; a lane holds at most 255 * 255 + 255 + 128, so nothing carries.
    template <class L> [[gnu::always_inline]] inline void lane_mul(const L& x, const L& a, L& out)
    {
        const L t = x * a;
        out = (t + (t >> 8) + 0x80) >> 8;
    }

    template <int N>
    [[gnu::always_inline]] inline void widen(
        const std::uint32_t* pixels, typename Px<N>::Lanes& out)
    {
        typename Px<N>::Bytes b;
        std::memcpy(&b, pixels, sizeof b);
        out = __builtin_convertvector(b, typename Px<N>::Lanes);
    }

    // Each pixel's alpha lane spread over its four lanes.
    template <int N>
    [[gnu::always_inline]] inline void alphas(
        const typename Px<N>::Lanes& s, typename Px<N>::Lanes& out)
    {
        static_assert(N == 2 || N == 4);
#if defined(__clang__)
        if constexpr (N == 2)
            out = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7);
        else
            out = __builtin_shufflevector(
                s, s, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
#else
        if constexpr (N == 2)
            out = __builtin_shuffle(s, typename Px<N>::Lanes { 3, 3, 3, 3, 7, 7, 7, 7 });
        else
            out = __builtin_shuffle(s,
                typename Px<N>::Lanes { 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15 });
#endif
    }

    // blend_pixel over `n` pixels, N a step, then two, then one. `cov` holds each pixel's
    // coverage four times over, one per channel, as the lanes take it.
    template <int N>
    [[gnu::always_inline]] inline void blend_span(std::uint32_t* __restrict dst,
        const std::uint16_t* __restrict cov, int n, std::uint32_t src_pixel)
    {
        using L = typename Px<N>::Lanes;
        using B = typename Px<N>::Bytes;
        std::uint32_t repeated[N];
        for (auto& r : repeated)
            r = src_pixel;
        L src;
        widen<N>(repeated, src);
        int i = 0;
        for (; i + N <= n; i += N) {
            L c, s, a, d, kept;
            std::memcpy(&c, cov + 4 * i, sizeof c);
            lane_mul(src, c, s);
            alphas<N>(s, a);
            widen<N>(dst + i, d);
            lane_mul(d, L(255 - a), kept);
            const B out = __builtin_convertvector(s + kept, B);
            std::memcpy(dst + i, &out, sizeof out);
        }
        if constexpr (N > 2) {
            if (i < n)
                blend_span<2>(dst + i, cov + 4 * i, n - i, src_pixel);
        } else if (i < n) {
            dst[i] = blend_pixel(dst[i], cov[4 * i], src_pixel);
        }
    }

    // Coverage of one glyph at one sub-pixel position, placed relative to the device pixel its
    // position falls in.
    struct Mask {
        int left = 0, top = 0, width = 0, height = 0;
        std::size_t lanes = 0; // into the cache's coverage lanes, row by row
        std::size_t spans = 0; // into the cache's ink spans, one per row
        bool painter = false; // a colour glyph, or one Qt blends otherwise: QPainter draws it
    };

    // The columns of a mask row that hold ink.
    struct InkSpan {
        std::uint16_t begin = 0, end = 0;
    };

    // The masks of one raw font at one device scale, keyed by glyph and position. Qt's glyph
    // cache holds four horizontal positions a pixel and rounds the vertical one, so a glyph
    // needs at most ten masks. A font whose glyphs Qt fills as outlines at their exact position
    // (sizes too large for its cache) or blends with gamma correction is left to QPainter.
    struct FontMasks {
        QRawFont font;
        float scale = 1;
        bool blendable = false;
        std::unordered_map<std::uint64_t, std::uint32_t> index;
    };

    // The first 1/64 position of the quarter a position falls in, as Qt's glyph cache counts
    // them (a position of 63/64 draws as the next pixel's first).
    int quarter_x(int fx)
    {
        static constexpr int first[] = { 0, 15, 31, 47, 63 };
        return first[(fx + 1) / 16];
    }
    int rounded_y(int fy)
    {
        return fy < 32 ? 0 : 32;
    }

    constexpr std::size_t cache_limit = 64u << 20; // bytes of coverage lanes

    class MaskCache {
    public:
        FontMasks& font(const QRawFont& f, float scale)
        {
            if (last_ && last_->scale == scale && last_->font == f)
                return *last_;
            for (auto& fm : fonts_)
                if (fm->scale == scale && fm->font == f)
                    return *(last_ = fm.get());
            fonts_.push_back(std::make_unique<FontMasks>(FontMasks { f, scale, false, {} }));
            fonts_.back()->blendable = blendable(f, scale);
            return *(last_ = fonts_.back().get());
        }

        /// The font's masks if it has any, without changing the cache (for painting off the UI
        /// thread).
        FontMasks* find_font(const QRawFont& f, float scale) const
        {
            for (auto& fm : fonts_)
                if (fm->scale == scale && fm->font == f)
                    return fm.get();
            return nullptr;
        }

        /// The index of the glyph's mask if it has been made, without changing the cache.
        std::optional<std::uint32_t> find_mask(
            const FontMasks& fm, quint32 glyph, int fx, int fy) const
        {
            auto it = fm.index.find(key(glyph, fx, fy));
            if (it == fm.index.end())
                return std::nullopt;
            return it->second;
        }

        /// The index of the glyph's mask, rasterised on first use.
        std::uint32_t mask(FontMasks& fm, quint32 glyph, int fx, int fy)
        {
            const std::uint64_t k = key(glyph, fx, fy);
            auto it = fm.index.find(k);
            if (it != fm.index.end())
                return it->second;
            masks_.push_back(rasterise(fm.font, fm.scale, glyph, quarter_x(fx), rounded_y(fy)));
            fm.index.emplace(k, std::uint32_t(masks_.size() - 1));
            return std::uint32_t(masks_.size() - 1);
        }
        const Mask& at(std::uint32_t index) const { return masks_[index]; }

        const std::uint16_t* lanes(const Mask& m) const { return lanes_.data() + m.lanes; }
        const InkSpan* spans(const Mask& m) const { return spans_.data() + m.spans; }
        GlyphCacheStats stats() const
        {
            return { masks_.size(), lanes_.size() * sizeof(std::uint16_t), blended.load(),
                left_to_painter.load() };
        }

        /// Drops every mask once they take too much memory; called between rows, never while
        /// a row holds references into the cache.
        void trim()
        {
            if (lanes_.size() * sizeof(std::uint16_t) <= cache_limit)
                return;
            fonts_.clear();
            last_ = nullptr;
            masks_.clear();
            lanes_.clear();
            spans_.clear();
        }

        // Rows painted off the UI thread add theirs too, once a row.
        std::atomic<std::size_t> blended = 0, left_to_painter = 0;

    private:
        static std::uint64_t key(quint32 glyph, int fx, int fy)
        {
            return (std::uint64_t(glyph) << 12) | std::uint64_t(rounded_y(fy) << 6 | quarter_x(fx));
        }

        // Whether positions within a quarter pixel across and a half pixel up and down draw
        // one glyph alike (true for what Qt's glyph cache draws, false for glyphs it fills as
        // paths), and whether the glyph drawn in white over black is what blend_pixel makes of
        // its coverage.
        static bool blendable(const QRawFont& font, float scale)
        {
            const QList<quint32> probe = font.glyphIndexesForString(QStringLiteral("H"));
            if (probe.isEmpty() || probe.front() == 0)
                return false;
            const int size = int(std::ceil(font.pixelSize() * scale * 2)) + 8;
            auto at = [&](int fx, int fy, QColor pen = QColor(255, 0, 0),
                          QColor background = Qt::transparent) {
                QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
                img.fill(background);
                draw(img, font, scale, probe.front(),
                    QPointF(4 + (fx + 0.5) / 64.0, size * 3 / 4 + (fy + 0.5) / 64.0), pen);
                return img;
            };
            const QImage red = at(0, 0);
            if (!(red == at(14, 0) && at(15, 0) == at(30, 0) && at(47, 0) == at(62, 0)
                    && red == at(0, 31) && at(0, 32) == at(0, 63)))
                return false;
            const QImage white = at(0, 0, QColor(255, 255, 255), QColor(0, 0, 0));
            for (int y = 0; y < size; ++y) {
                auto* r = reinterpret_cast<const QRgb*>(red.constScanLine(y));
                auto* w = reinterpret_cast<const std::uint32_t*>(white.constScanLine(y));
                for (int x = 0; x < size; ++x)
                    if (w[x] != blend_pixel(0xff000000u, std::uint32_t(qAlpha(r[x])), 0xffffffffu))
                        return false;
            }
            return true;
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
        // pixels come out in other colours brings its own (a colour emoji).
        Mask rasterise(const QRawFont& font, float scale, quint32 glyph, int fx, int fy)
        {
            const QRectF box = font.boundingRect(glyph);
            const int limit = 4 * int(std::ceil(font.pixelSize() * scale)) + 64;
            for (int pad = int(std::ceil(font.pixelSize() * scale * 0.25)) + 2;; pad *= 2) {
                // The anchor stays inside the image: the painter truncates positions towards
                // zero.
                const int x0 = std::min(0, int(std::floor(box.left() * scale)) - pad);
                const int y0 = std::min(0, int(std::floor(box.top() * scale)) - pad);
                const int w = std::max(1, int(std::ceil(box.right() * scale)) - x0 + pad);
                const int h = std::max(1, int(std::ceil(box.bottom() * scale)) - y0 + pad);
                // Half a 1/64 step past the wanted position, so the painter's truncation to
                // 1/64 of a pixel lands on it.
                const QPointF at(-x0 + (fx + 0.5) / 64.0, -y0 + (fy + 0.5) / 64.0);
                QImage red(w, h, QImage::Format_ARGB32_Premultiplied);
                red.fill(Qt::transparent);
                draw(red, font, scale, glyph, at, QColor(255, 0, 0));
                Mask m;
                if (!ink_bounds(red, m))
                    return m;
                // Ink up to the border may have been cut off: draw again with more room.
                const bool inside
                    = m.left > 0 && m.top > 0 && m.left + m.width < w && m.top + m.height < h;
                if (!inside && pad <= limit)
                    continue;
                m.painter = !coverage_only(red, m);
                if (!m.painter)
                    keep(red, m);
                m.left += x0, m.top += y0;
                return m;
            }
        }

        // The bounds of the ink in the image; false when the glyph left none.
        static bool ink_bounds(const QImage& img, Mask& m)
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
            m.left = l, m.top = t, m.width = r - l + 1, m.height = b - t + 1;
            return true;
        }

        // Only the pen's red, as much as it covers: no colours of the glyph's own.
        static bool coverage_only(const QImage& red, const Mask& m)
        {
            for (int y = m.top; y < m.top + m.height; ++y) {
                auto* r = reinterpret_cast<const QRgb*>(red.constScanLine(y));
                for (int x = m.left; x < m.left + m.width; ++x)
                    if (qGreen(r[x]) != 0 || qBlue(r[x]) != 0 || qRed(r[x]) != qAlpha(r[x]))
                        return false;
            }
            return true;
        }

        void keep(const QImage& red, Mask& m)
        {
            m.lanes = lanes_.size();
            m.spans = spans_.size();
            lanes_.resize(lanes_.size() + 4 * std::size_t(m.width) * std::size_t(m.height));
            std::uint16_t* out = lanes_.data() + m.lanes;
            for (int y = m.top; y < m.top + m.height; ++y) {
                auto* px = reinterpret_cast<const QRgb*>(red.constScanLine(y)) + m.left;
                InkSpan span { std::uint16_t(m.width), 0 };
                for (int x = 0; x < m.width; ++x) {
                    const auto a = std::uint16_t(qAlpha(px[x]));
                    for (int k = 0; k < 4; ++k)
                        *out++ = a;
                    if (a) {
                        span.begin = std::min(span.begin, std::uint16_t(x));
                        span.end = std::uint16_t(x + 1);
                    }
                }
                if (span.end == 0)
                    span.begin = 0;
                spans_.push_back(span);
            }
        }

        std::vector<std::unique_ptr<FontMasks>> fonts_;
        FontMasks* last_ = nullptr;
        std::vector<Mask> masks_;
        std::vector<std::uint16_t> lanes_;
        std::vector<InkSpan> spans_;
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

    // A glyph to blend: its mask at a device pixel, in its run's colour.
    struct Placement {
        std::uint32_t mask;
        QPoint at;
        std::uint32_t src_pixel;
    };

    // Blends the placed glyphs scan line by scan line, so the image is written in the order it
    // lies in memory; on each line the glyphs keep their order, so overlapping ink blends as
    // it would glyph by glyph. N pixels a step.
    template <int N>
    [[gnu::always_inline]] inline void blend_rows(
        const Target& target, const MaskCache& masks, const std::vector<Placement>& placed)
    {
        int top = target.clip.bottom() + 1, bottom = target.clip.top() - 1;
        for (const auto& p : placed) {
            const Mask& m = masks.at(p.mask);
            top = std::min(top, p.at.y() + m.top);
            bottom = std::max(bottom, p.at.y() + m.top + m.height - 1);
        }
        top = std::max(top, target.clip.top());
        bottom = std::min(bottom, target.clip.bottom());
        uchar* bits = target.image->bits();
        const qsizetype stride = target.image->bytesPerLine();
        const int clip_left = target.clip.left(), clip_end = target.clip.right() + 1;
        for (int y = top; y <= bottom; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(bits + y * stride);
            for (const auto& p : placed) {
                const Mask& m = masks.at(p.mask);
                const int row = y - (p.at.y() + m.top);
                if (row < 0 || row >= m.height)
                    continue;
                const InkSpan span = masks.spans(m)[row];
                const int x = p.at.x() + m.left;
                const int begin = std::max<int>(clip_left - x, span.begin);
                const int end = std::min<int>(clip_end - x, span.end);
                if (begin >= end)
                    continue;
                blend_span<N>(line + x + begin,
                    masks.lanes(m)
                        + 4 * (std::size_t(row) * std::size_t(m.width) + std::size_t(begin)),
                    end - begin, p.src_pixel);
            }
        }
    }

    void blend_rows_sse2(
        const Target& target, const MaskCache& masks, const std::vector<Placement>& placed)
    {
        blend_rows<2>(target, masks, placed);
    }

    // The same code built for AVX2: four pixels a step, about twice as fast where the blend
    // takes most of a full grid's paint. The same arithmetic per lane, so the same pixels.
    __attribute__((target("avx2"))) void blend_rows_avx2(
        const Target& target, const MaskCache& masks, const std::vector<Placement>& placed)
    {
        blend_rows<4>(target, masks, placed);
    }

    void blend_placed(const Target& target, const MaskCache& masks, std::vector<Placement>& placed)
    {
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (placed.empty())
            return;
        if (avx2)
            blend_rows_avx2(target, masks, placed);
        else
            blend_rows_sse2(target, masks, placed);
        placed.clear();
    }

    // Places the glyphs of one run that have masks; the others are left in `rest` for QPainter.
    // Without `rest` (off the UI thread) the cache is only read: false at the first glyph that
    // has no mask yet or must go through QPainter.
    bool place_run(const Target& target, const ShapedGlyphs& g, QPointF pen, float opacity,
        std::vector<Placement>& placed, QList<quint32>* rest_ids, QList<QPointF>* rest_pos,
        std::size_t& blended)
    {
        const QColor colour = to_qcolor(g.color.opacity(opacity));
        const std::uint32_t src = colour.rgba64().premultiplied().toArgb32();
        MaskCache& masks = cache();
        const bool shared = !rest_ids;
        FontMasks* fm = shared ? masks.find_font(g.run.rawFont(), target.scale)
                               : &masks.font(g.run.rawFont(), target.scale);
        const QList<quint32> ids = g.run.glyphIndexes();
        const QList<QPointF> pos = g.run.positions();
        if (!fm || !fm->blendable) {
            if (shared)
                return false;
            masks.left_to_painter += std::size_t(ids.size());
            *rest_ids += ids;
            *rest_pos += pos;
            return true;
        }
        const double s = target.scale;
        // A glyph's ink stays within a few ems of its origin: those farther from the clip (the
        // rest of a row of which a cell or two changed) are not looked up at all.
        const double reach = 3 * std::max(1.0, g.run.rawFont().pixelSize()) * s + 2;
        const double clip_left = target.clip.left() - reach;
        const double clip_right = target.clip.right() + 1 + reach;
        const qsizetype n = std::min(ids.size(), pos.size());
        auto device_x = [&](qsizetype k) { return (pen.x() + pos[k].x()) * s; };
        // A row's glyphs go left to right but for a cell's own marks, which stay well within
        // `reach` of the cell: those a reach left of the clip are passed over by a binary search
        // and the walk ends a reach right of it, so a changed cell costs its neighbours only.
        qsizetype first = 0, last = n;
        while (first < last) {
            const qsizetype mid = first + (last - first) / 2;
            if (device_x(mid) < clip_left - reach)
                first = mid + 1;
            else
                last = mid;
        }
        for (qsizetype k = first; k < n; ++k) {
            const double dx = device_x(k);
            if (dx > clip_right + reach)
                break;
            if (dx < clip_left || dx > clip_right)
                continue;
            // The painter's placement: the device position in 1/64 pixels, truncated.
            const int vx = int(dx * 64);
            const int vy = int((pen.y() + pos[k].y()) * s * 64);
            std::uint32_t index = 0;
            if (shared) {
                const auto found = masks.find_mask(*fm, ids[k], vx & 63, vy & 63);
                if (!found)
                    return false;
                index = *found;
            } else {
                index = masks.mask(*fm, ids[k], vx & 63, vy & 63);
            }
            const Mask& m = masks.at(index);
            if (m.painter) {
                if (shared)
                    return false;
                ++masks.left_to_painter;
                rest_ids->push_back(ids[k]);
                rest_pos->push_back(pos[k]);
                continue;
            }
            ++blended;
            if (m.width > 0)
                placed.push_back({ index, QPoint(vx >> 6, vy >> 6), src });
        }
        return true;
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

namespace {

    // What the painter itself draws of a row (decorations, cell shapes, glyphs without a mask)
    // is anti-aliased; the glyphs blended from their masks are not its drawing. A row sets the
    // hint only where the painter draws, since each change of it costs the raster engine more
    // than blending a row's glyphs.
    void smooth(QPainter& p)
    {
        if (!p.testRenderHint(QPainter::Antialiasing))
            p.setRenderHint(QPainter::Antialiasing, true);
    }

} // namespace

namespace {

    // What painting a row needs of a terminal row or a line of text; only a terminal row has
    // cell shapes.
    struct RowParts {
        const std::vector<ShapedGlyphs>& runs;
        const std::vector<ShapedDecoration>& decorations;
        float ascent, descent, underline_position;
        const GridLine* grid = nullptr;

        bool has_shapes() const { return grid && !grid->shapes.empty(); }
    };

    RowParts parts_of(const GridLine& l)
    {
        return { l.runs, l.decorations, l.ascent, l.descent, l.underline_position, &l };
    }
    RowParts parts_of(const ShapedLineData& l)
    {
        return { l.runs, l.decorations, l.ascent, l.descent, l.underline_position };
    }

    void paint_through_painter(
        QPainter& p, const RowParts& row, Point origin, float line_height, float opacity)
    {
        smooth(p);
        if (row.grid)
            row.grid->paint(p, origin, line_height, opacity);
        else
            paint_glyphs(p, origin, line_height, row.ascent, row.descent, row.underline_position,
                row.runs, row.decorations, opacity);
    }

    void paint_row(QPainter& p, const RowParts& row, Point origin, float line_height, float opacity,
        const Bounds& clip)
    {
        std::optional<Target> target;
        if (current_path() == GridGlyphPath::Cache)
            target = direct_target(p, clip);
        if (!target) {
            paint_through_painter(p, row, origin, line_height, opacity);
            return;
        }
        if (target->clip.isEmpty())
            return;
        cache().trim();
        const float baseline = baseline_in(origin, line_height, row.ascent, row.descent);
        const QPointF pen(origin.x, baseline);
        if (!row.decorations.empty() || row.has_shapes())
            smooth(p);
        paint_decoration_backgrounds(p, origin, line_height, row.decorations, opacity);
        if (row.has_shapes())
            row.grid->paint_shapes(p, origin, line_height, opacity);
        static std::vector<Placement> placed;
        QList<quint32> rest_ids;
        QList<QPointF> rest_pos;
        std::size_t blended = 0;
        for (const auto& g : row.runs) {
            place_run(*target, g, pen, opacity, placed, &rest_ids, &rest_pos, blended);
            if (rest_ids.isEmpty())
                continue;
            // What QPainter draws goes over the glyphs before it, as it would glyph by glyph.
            blend_placed(*target, cache(), placed);
            QGlyphRun rest;
            rest.setRawFont(g.run.rawFont());
            rest.setGlyphIndexes(rest_ids);
            rest.setPositions(rest_pos);
            smooth(p);
            p.setPen(to_qcolor(g.color.opacity(opacity)));
            p.drawGlyphRun(pen, rest);
            rest_ids.clear();
            rest_pos.clear();
        }
        blend_placed(*target, cache(), placed);
        cache().blended += blended;
        paint_decoration_lines(
            p, origin.x, baseline, row.ascent, row.underline_position, row.decorations, opacity);
    }

    bool paint_row_shared(QPainter& p, const RowParts& row, Point origin, float line_height,
        float opacity, const Bounds& clip)
    {
        if (current_path() != GridGlyphPath::Cache)
            return false;
        const std::optional<Target> target = direct_target(p, clip);
        if (!target)
            return false;
        if (target->clip.isEmpty())
            return true;
        const float baseline = baseline_in(origin, line_height, row.ascent, row.descent);
        const QPointF pen(origin.x, baseline);
        // Every glyph is placed first: a row with a glyph the cache lacks is left unpainted.
        thread_local std::vector<Placement> placed;
        placed.clear();
        std::size_t blended = 0;
        for (const auto& g : row.runs)
            if (!place_run(*target, g, pen, opacity, placed, nullptr, nullptr, blended))
                return false;
        if (!row.decorations.empty() || row.has_shapes())
            smooth(p);
        paint_decoration_backgrounds(p, origin, line_height, row.decorations, opacity);
        if (row.has_shapes())
            row.grid->paint_shapes(p, origin, line_height, opacity);
        blend_placed(*target, cache(), placed);
        cache().blended += blended;
        paint_decoration_lines(
            p, origin.x, baseline, row.ascent, row.underline_position, row.decorations, opacity);
        return true;
    }

} // namespace

void paint_grid_row(QPainter& p, const GridLine& line, Point origin, float line_height,
    float opacity, const Bounds& clip)
{
    paint_row(p, parts_of(line), origin, line_height, opacity, clip);
}

bool paint_grid_row_shared(QPainter& p, const GridLine& line, Point origin, float line_height,
    float opacity, const Bounds& clip)
{
    return paint_row_shared(p, parts_of(line), origin, line_height, opacity, clip);
}

void paint_text_row(QPainter& p, const ShapedLineData& line, Point origin, float line_height,
    float opacity, const Bounds& clip)
{
    paint_row(p, parts_of(line), origin, line_height, opacity, clip);
}

bool paint_text_row_shared(QPainter& p, const ShapedLineData& line, Point origin, float line_height,
    float opacity, const Bounds& clip)
{
    return paint_row_shared(p, parts_of(line), origin, line_height, opacity, clip);
}

bool blends_glyphs(QPainter& p)
{
    return current_path() == GridGlyphPath::Cache && direct_target(p, Bounds {}).has_value();
}

} // namespace ui

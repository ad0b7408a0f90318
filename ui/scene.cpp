/*
 * Paints a scene, an ordered list of primitives, through a QPainter, edits that list in place and
 * answers questions about it. The painting entry points all run one loop that skips what lies
 * outside the wanted area, sets the clip and hands each primitive to the painter for its kind. The
 * scene keeps its primitives and their extents in two arrays in which one index means the same
 * primitive, so an edit must treat both alike. A shared paint can stop halfway and return false,
 * leaving its target partly painted. Rounded boxes are cached per thread; the shadow cache is a
 * plain static without a lock, so shadows are kept off helper threads.
 */
#include "ui/scene.hpp"

#include "ui/damage.hpp"
#include "ui/glyphs.hpp"
#include "ui/grid_glyphs.hpp"
#include "ui/grid_line.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

namespace ui {

namespace {

    // Traces the outline clockwise from the end of the top-left corner. Each radius is cut to half
    // the shorter side so that opposite arcs cannot overlap: a 40 by 10 box with radius 8 gets
    // arcs of radius 5.
    QPainterPath rounded_path(const Bounds& b, Corners r)
    {
        QPainterPath path;
        float x = b.left(), y = b.top(), w = b.size.width, h = b.size.height;
        float lim = std::min(w, h) / 2;
        float tl = std::min(r.top_left, lim), tr = std::min(r.top_right, lim);
        float br = std::min(r.bottom_right, lim), bl = std::min(r.bottom_left, lim);
        path.moveTo(x + tl, y);
        path.lineTo(x + w - tr, y);
        // With a radius of zero the line before has already reached the corner itself, so the arc
        // is left out and the corner stays square. The negative sweep turns clockwise, since Qt
        // counts angles counter-clockwise.
        if (tr > 0)
            path.arcTo(x + w - 2 * tr, y, 2 * tr, 2 * tr, 90, -90);
        path.lineTo(x + w, y + h - br);
        if (br > 0)
            path.arcTo(x + w - 2 * br, y + h - 2 * br, 2 * br, 2 * br, 0, -90);
        path.lineTo(x + bl, y + h);
        if (bl > 0)
            path.arcTo(x, y + h - 2 * bl, 2 * bl, 2 * bl, 270, -90);
        path.lineTo(x, y + tl);
        if (tl > 0)
            path.arcTo(x, y, 2 * tl, 2 * tl, 180, -90);
        path.closeSubpath();
        return path;
    }

    QRectF rect(const Bounds& b)
    {
        return QRectF(b.origin.x, b.origin.y, b.size.width, b.size.height);
    }

    // Sets anti-aliasing only where it changes: the raster engine works out its state again at
    // every call, which cost a frame of many plain boxes more than filling them did.
    void antialias(QPainter& p, bool on)
    {
        if (p.testRenderHint(QPainter::Antialiasing) != on)
            p.setRenderHint(QPainter::Antialiasing, on);
    }

    // A rounded box at `b` (the quad's size): its fill, then its border as the ring between
    // the outer and the inner outline.
    void paint_rounded(QPainter& p, const PaintQuad& q, const Bounds& b,
        const std::optional<QColor>& fill, const std::optional<QColor>& border)
    {
        const auto& bw = q.border_widths;
        // Borders thicker together than the box leave an inner size of zero instead of a negative
        // one, and the ring then covers the whole outer outline.
        Bounds inner { { b.left() + bw.left, b.top() + bw.top },
            { std::max(0.f, b.size.width - bw.left - bw.right),
                std::max(0.f, b.size.height - bw.top - bw.bottom) } };
        // An inner corner loses the thicker of its two adjoining borders: radius 8 between borders
        // of 1 and 3 gives 5, and a border thicker than the radius gives a square inner corner.
        Corners ir { std::max(0.f, q.radii.top_left - std::max(bw.left, bw.top)),
            std::max(0.f, q.radii.top_right - std::max(bw.right, bw.top)),
            std::max(0.f, q.radii.bottom_right - std::max(bw.right, bw.bottom)),
            std::max(0.f, q.radii.bottom_left - std::max(bw.left, bw.bottom)) };
        QPainterPath outer = rounded_path(b, q.radii);
        // Under a border the fill ends at the inner outline, so a translucent border does not show
        // the background through it. Without one the fill takes the whole outer outline.
        QPainterPath in = border ? rounded_path(inner, ir) : outer;
        if (fill) {
            p.setBrush(*fill);
            p.drawPath(in);
        }
        if (border) {
            QPainterPath ring = outer;
            ring.addPath(in);
            // Odd-even filling leaves out the area inside both outlines, which is what turns the
            // two nested paths into a ring.
            ring.setFillRule(Qt::OddEvenFill);
            p.setBrush(*border);
            p.drawPath(ring);
        }
    }

    // Rounded boxes drawn once into an image at their offset within a device pixel, then
    // copied: filling the anti-aliased outlines again cost a list of cards most of its frame,
    // and a list repeats a few sizes and colours. One cache per thread (bands paint on helper
    // threads), dropped whole past a few megabytes.
    using RoundedKey = std::tuple<float, float, float, float, float, float, float, float, float,
        float, float, float, float, float, QRgba64, QRgba64, bool, bool>;
    struct RoundedCache {
        std::map<RoundedKey, QImage> images;
        std::size_t bytes = 0;
    };
    // The limit is tested before an image is added, so the cache can pass it by one image, at most
    // 512 KiB at the pixel limit below and four bytes a pixel.
    constexpr std::size_t ROUNDED_CACHE_BYTES = 8u << 20;
    constexpr int ROUNDED_MAX_PIXELS = 1 << 17;

    // Returns false before anything is drawn when the box does not suit the cache; the caller must
    // then paint the outlines itself.
    bool paint_rounded_cached(QPainter& p, const PaintQuad& q, const std::optional<QColor>& fill,
        const std::optional<QColor>& border)
    {
        const QTransform t = p.worldTransform();
        // The cached image is copied without being transformed, so only moves and positive scales
        // can be served. Rotation, shear and mirroring go to the direct path.
        if (t.type() > QTransform::TxScale || t.m11() <= 0 || t.m22() <= 0)
            return false;
        // Splits the device position into a whole pixel and a fraction. At scale 1.5 a left edge
        // of 10.25 with no translation lands on 15.375, giving pixel 15 and fraction 0.375; a
        // width of 20 then needs ceil(0.375 + 30) = 31 pixels. Using floor keeps the fraction from
        // going negative left of the origin.
        const double x = t.m11() * q.bounds.left() + t.dx(), y = t.m22() * q.bounds.top() + t.dy();
        const double ix = std::floor(x), iy = std::floor(y);
        const auto fx = float(x - ix), fy = float(y - iy);
        const double w = std::ceil(fx + q.bounds.size.width * t.m11());
        const double h = std::ceil(fy + q.bounds.size.height * t.m22());
        if (w <= 0 || h <= 0 || w * h > ROUNDED_MAX_PIXELS)
            return false;
        const auto& r = q.radii;
        const auto& bw = q.border_widths;
        // Whatever changes the pixels has to be in the key, while the whole-pixel position stays
        // out so that equal boxes share an image. Opacity is already folded into the two colours.
        // The closing flags tell a missing colour from the placeholder stored for it.
        RoundedKey key { q.bounds.size.width, q.bounds.size.height, r.top_left, r.top_right,
            r.bottom_right, r.bottom_left, bw.top, bw.right, bw.bottom, bw.left, fx, fy,
            float(t.m11()), float(t.m22()), fill ? fill->rgba64() : QRgba64(),
            border ? border->rgba64() : QRgba64(), fill.has_value(), border.has_value() };
        thread_local RoundedCache cache;
        auto it = cache.images.find(key);
        if (it == cache.images.end()) {
            if (cache.bytes > ROUNDED_CACHE_BYTES) {
                cache.images.clear();
                cache.bytes = 0;
            }
            QImage img(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the image is moved into the map.
                QPainter ip(&img);
                ip.setRenderHint(QPainter::Antialiasing);
                ip.setPen(Qt::NoPen);
                // Repeats the target's scale and puts the box, whose origin is passed as zero, at
                // its fraction of a pixel, so the edges get the same coverage as at the real
                // position.
                ip.setTransform(QTransform(t.m11(), 0, 0, t.m22(), fx, fy));
                paint_rounded(ip, q, { { 0, 0 }, q.bounds.size }, fill, border);
            }
            cache.bytes += std::size_t(img.sizeInBytes());
            it = cache.images.emplace(key, std::move(img)).first;
        }
        // The position is already in device pixels, so the transform is lifted for the copy and
        // put back afterwards; otherwise the image would be moved and scaled a second time.
        p.setWorldTransform(QTransform());
        p.drawImage(QPoint(int(ix), int(iy)), it->second);
        p.setWorldTransform(t);
        return true;
    }

    // Square boxes become plain rectangle fills and rounded ones go through the cache. Opacity is
    // multiplied into the colours here, so the painter's own opacity is expected to be 1.
    void paint_quad(QPainter& p, const PaintQuad& q, float opacity)
    {
        const auto& bw = q.border_widths;
        // A border with widths but a transparent colour counts as none, so the background then
        // reaches the full bounds.
        bool has_border = (bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0)
            && !q.border_color.is_transparent();
        Bounds inner { { q.bounds.left() + bw.left, q.bounds.top() + bw.top },
            { std::max(0.f, q.bounds.size.width - bw.left - bw.right),
                std::max(0.f, q.bounds.size.height - bw.top - bw.bottom) } };
        if (q.radii.is_zero()) {
            // Whole-pixel boxes need no anti-aliasing, and the plain fill is much faster.
            auto whole = [](float v) { return v == std::floor(v); };
            const Bounds& qb = q.bounds;
            bool aligned = whole(qb.left()) && whole(qb.top()) && whole(qb.size.width)
                && whole(qb.size.height);
            antialias(p, !aligned);
            if (q.background && !q.background->is_transparent())
                p.fillRect(
                    rect(has_border ? inner : q.bounds), to_qcolor(q.background->opacity(opacity)));
            // The top and bottom strips take the full width and the side strips only the inner
            // height, so no corner is painted twice, which would show with a translucent colour. A
            // 100 by 40 box with borders of 1 gets side strips 38 high.
            if (has_border) {
                QColor c = to_qcolor(q.border_color.opacity(opacity));
                const Bounds& b = q.bounds;
                if (bw.top > 0)
                    p.fillRect(QRectF(b.left(), b.top(), b.size.width, bw.top), c);
                if (bw.bottom > 0)
                    p.fillRect(
                        QRectF(b.left(), b.bottom() - bw.bottom, b.size.width, bw.bottom), c);
                if (bw.left > 0)
                    p.fillRect(QRectF(b.left(), b.top() + bw.top, bw.left, inner.size.height), c);
                if (bw.right > 0)
                    p.fillRect(
                        QRectF(b.right() - bw.right, b.top() + bw.top, bw.right, inner.size.height),
                        c);
            }
            return;
        }
        antialias(p, true);
        // A text batch flushed earlier leaves its colour in the pen, which would stroke the
        // outlines drawn below.
        p.setPen(Qt::NoPen);
        const std::optional<QColor> fill = q.background && !q.background->is_transparent()
            ? std::optional(to_qcolor(q.background->opacity(opacity)))
            : std::nullopt;
        const std::optional<QColor> ring
            = has_border ? std::optional(to_qcolor(q.border_color.opacity(opacity))) : std::nullopt;
        if (!paint_rounded_cached(p, q, fill, ring))
            paint_rounded(p, q, q.bounds, fill, ring);
    }

} // namespace

// Three box blurs approximate a Gaussian of the same radius. The alpha bytes are copied out once
// and blurred in a plain array, the columns a whole row at a time so that memory is read in
// order, and the window's mean is taken by a multiplication (exact for these sums): reaching
// each pixel through the image made a large overlay's shadow cost tens of milliseconds.
void blur_alpha(QImage& img, int radius)
{
    if (radius <= 0 || img.isNull())
        return;
    const auto w = std::size_t(img.width()), h = std::size_t(img.height());
    const auto stride = std::size_t(img.bytesPerLine());
    uchar* bits = img.bits();
    std::vector<uchar> alpha(w * h);
    // Expects four bytes a pixel with alpha in the last one, as 32-bit ARGB lies in memory on a
    // little-endian machine.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            alpha[y * w + x] = bits[y * stride + x * 4 + 3];
    const auto r = std::size_t(radius);
    // floor(sum / win) as (sum * mean) >> 32: exact while sum < 2^32 / win, and sum <= 255 * win.
    const std::uint64_t win = 2 * r + 1, mean = (std::uint64_t(1) << 32) / win + 1;
    // The one added to the mean makes up for its rounding down. With radius 2 the window is 5 and
    // the mean 858993460, so a full sum of 1275 gives 255; without the added one it would give
    // 254.
    const auto divide = [mean](std::uint64_t sum) { return uchar((sum * mean) >> 32); };
    std::vector<uchar> line(w);
    // Slides a window of 2r + 1 pixels along each row. Places beyond the edge add nothing, yet the
    // sum is still divided by the full window, so the alpha fades towards the border of the image.
    auto across = [&] {
        for (std::size_t y = 0; y < h; ++y) {
            uchar* row = alpha.data() + y * w;
            // The row is overwritten while the window still has to subtract old values behind it,
            // so the sums read from a copy.
            std::copy(row, row + w, line.begin());
            std::uint64_t sum = 0;
            // Starts with pixels 0 to r, the part of pixel 0's window that lies inside the image.
            for (std::size_t i = 0; i < std::min(r + 1, w); ++i)
                sum += line[i];
            for (std::size_t i = 0; i < w; ++i) {
                row[i] = divide(sum);
                // Moves the window on for pixel i + 1: i + r + 1 comes in and i - r goes out, each
                // only where it exists. With r = 2, after pixel 4 is written, pixel 7 is added and
                // pixel 2 dropped.
                if (i + r + 1 < w)
                    sum += line[i + r + 1];
                if (i >= r)
                    sum -= line[i - r];
            }
        }
    };
    // Down the columns: one running sum per column, rows added and dropped whole.
    std::vector<std::uint64_t> sums(w);
    std::vector<uchar> source(w * h);
    auto down = [&] {
        // As with the rows, the sums must read the values from before this pass, because the
        // output replaces them in place.
        std::copy(alpha.begin(), alpha.end(), source.begin());
        std::fill(sums.begin(), sums.end(), 0);
        for (std::size_t y = 0; y < std::min(r + 1, h); ++y)
            for (std::size_t x = 0; x < w; ++x)
                sums[x] += source[y * w + x];
        for (std::size_t y = 0; y < h; ++y) {
            uchar* out = alpha.data() + y * w;
            for (std::size_t x = 0; x < w; ++x)
                out[x] = divide(sums[x]);
            if (y + r + 1 < h) {
                const uchar* add = source.data() + (y + r + 1) * w;
                for (std::size_t x = 0; x < w; ++x)
                    sums[x] += add[x];
            }
            if (y >= r) {
                const uchar* drop = source.data() + (y - r) * w;
                for (std::size_t x = 0; x < w; ++x)
                    sums[x] -= drop[x];
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        across();
        down();
    }
    // Only alpha is written back. The colour bytes keep their old values, so the caller has to
    // colour the pixels that the blur made visible.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            bits[y * stride + x * 4 + 3] = alpha[y * w + x];
}

namespace {

} // namespace

// Returns the shadow of a box of this size without its position or offset, so equal boxes anywhere
// share one image. The box sits inside a margin on each side, which the caller must subtract when
// placing it.
std::shared_ptr<const QImage> shadow_image(
    Size box, Corners radii, float blur, float spread, Hsla color)
{
    using Key = std::tuple<int, int, float, float, float, float, float, float, float, float, float,
        float>;
    static std::map<Key, std::shared_ptr<const QImage>> cache;
    // The box size is rounded to whole units, so 99.8 and 100.2 share the image made for whichever
    // came first. The other numbers are compared exactly.
    Key k { int(std::lround(box.width)), int(std::lround(box.height)), radii.top_left,
        radii.top_right, radii.bottom_right, radii.bottom_left, blur, spread, color.h, color.s,
        color.l, color.a };
    if (auto it = cache.find(k); it != cache.end())
        return it->second;
    // Dropping the whole map is harmless to a caller still holding an image, since the shared
    // pointer keeps it alive.
    if (cache.size() > 512)
        cache.clear();
    // Blur 12 gives a margin of 13. A 100 by 40 box with spread 2 is then drawn as 104 by 44 in an
    // image of 130 by 70.
    int margin = int(std::ceil(blur)) + 1;
    float w = std::max(0.f, box.width + 2 * spread), h = std::max(0.f, box.height + 2 * spread);
    auto img = std::make_shared<QImage>(
        int(std::ceil(w)) + 2 * margin, int(std::ceil(h)) + 2 * margin, QImage::Format_ARGB32);
    img->fill(Qt::transparent);
    {
        QPainter p(img.get());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The shape is drawn fully opaque so that the blur works with the whole alpha range; the
        // colour's own alpha is applied once, further down.
        p.setBrush(to_qcolor(color.alpha(1)));
        p.drawPath(rounded_path({ { float(margin), float(margin) }, { w, h } }, radii));
    }
    blur_alpha(*img, int(std::lround(blur / 2)));
    // Alpha scaled by the colour's own alpha, premultiplied for drawing.
    QImage out = img->convertToFormat(QImage::Format_ARGB32);
    QColor c = to_qcolor(color);
    // Every pixel gets the shadow's colour, because those outside the shape were transparent and
    // hold none of it, though the blur has given them alpha.
    for (int y = 0; y < out.height(); ++y) {
        auto* px = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            px[x] = qRgba(c.red(), c.green(), c.blue(), int(qAlpha(px[x]) * c.alphaF()));
    }
    auto result
        = std::make_shared<const QImage>(out.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    cache.emplace(k, result);
    return result;
}

namespace {

    // Consecutive plain text lines under one clip are drawn as one glyph run per font and colour:
    // far fewer draw calls for grids of short cells.
    class TextBatch {
    public:
        // Returns false with nothing taken when the line has no data, has decorations or is not
        // fully opaque. The flush draws bare glyphs in their stored colour, so it could show
        // neither decorations nor opacity.
        bool add(const PaintText& t, float opacity)
        {
            const auto* d = t.line.data().get();
            if (!d || !d->decorations.empty() || opacity < 1)
                return false;
            // Centres the font's height in the line: line height 20, ascent 12 and descent 4 put
            // the baseline 2 + 12 = 14 below the origin.
            float baseline
                = t.origin.y + (t.line_height - (d->ascent + d->descent)) / 2 + d->ascent;
            for (auto& g : d->runs) {
                QRawFont f = g.run.rawFont();
                auto it = std::find_if(batches_.begin(), batches_.end(),
                    [&](auto& b) { return b.color == g.color && b.font == f; });
                if (it == batches_.end())
                    it = batches_.insert(batches_.end(), Batch { f, g.color, {}, {} });
                auto ids = g.run.glyphIndexes();
                auto pos = g.run.positions();
                it->glyphs.append(ids);
                // Positions are made absolute here because one run gathers glyphs from several
                // lines and is drawn at the origin.
                for (auto& pt : pos)
                    it->positions.append(QPointF(pt.x() + t.origin.x, pt.y() + baseline));
            }
            return true;
        }
        // Has to run before the clip changes or another primitive is painted, or the held text
        // would get the wrong clip or land on top of what should cover it. With nothing held it
        // does nothing.
        void flush(QPainter& p)
        {
            for (auto& b : batches_) {
                QGlyphRun run;
                run.setRawFont(b.font);
                run.setGlyphIndexes(b.glyphs);
                run.setPositions(b.positions);
                p.setPen(to_qcolor(b.color));
                p.drawGlyphRun(QPointF(0, 0), run);
            }
            batches_.clear();
        }

    private:
        struct Batch {
            QRawFont font;
            Hsla color;
            QList<quint32> glyphs;
            QList<QPointF> positions;
        };
        std::vector<Batch> batches_;
    };

} // namespace

namespace {

    // Boxes, grid rows and text paint through a painter of their own thread and read nothing
    // shared but the glyphs' masks; shadows and images use caches of the UI thread.
    bool off_thread(const Primitive& prim)
    {
        return !std::holds_alternative<PaintShadow>(prim.item)
            && !std::holds_alternative<PaintImage>(prim.item);
    }

    // A wrapped text's rows, one line box under the other.
    template <class Paint> bool each_row(const PaintWrapped& w, Paint&& paint)
    {
        // The row's index sets its place, so a row without data is skipped but still takes up its
        // height: at line height 20, row 2 starts 40 below the origin. The first false from the
        // callback ends the walk.
        const auto& rows = w.text.rows();
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (const auto& d = rows[r].line.data();
                d && !paint(*d, Point { w.origin.x, w.origin.y + float(r) * w.line_height }))
                return false;
        return true;
    }

    // Paints in order from `first`; with `within`, only what touches it, clipped to it as well.
    // `shared` paints off the UI thread (see paint_scene_within_shared): false at the first
    // primitive it may not paint there.
    bool paint_primitives(QPainter& p, const Scene& scene, const std::optional<Bounds>& within,
        std::size_t first = 0, bool shared = false)
    {
        const std::vector<Primitive>& prims = scene.primitives();
        const std::vector<Bounds>& extents = scene.extents();
        antialias(p, true);
        if (!p.testRenderHint(QPainter::SmoothPixmapTransform))
            p.setRenderHint(QPainter::SmoothPixmapTransform);
        std::optional<Bounds> current_clip;
        Bounds clip_rect;
        // Text blended from the glyphs' masks goes line by line; through QPainter, lines under
        // one clip are drawn together.
        const bool blend_text = blends_glyphs(p);
        TextBatch batch;
        for (std::size_t i = first; i < prims.size(); ++i) {
            const Primitive& prim = prims[i];
            // Culling comes before the thread test, so a shadow or image outside the area does not
            // stop a shared paint.
            if (within && !extents[i].intersects(*within))
                continue;
            if (shared && !off_thread(prim))
                return false;
            // A box sets anti-aliasing as it needs, and a row whose glyphs are blended where the
            // painter draws (see paint_grid_row); everything else (text held for a batch too) is
            // drawn with it.
            const bool text = std::holds_alternative<PaintText>(prim.item)
                || std::holds_alternative<PaintWrapped>(prim.item);
            if (!std::holds_alternative<PaintQuad>(prim.item)
                && !std::holds_alternative<PaintGrid>(prim.item) && !(text && blend_text))
                antialias(p, true);
            // Text joins the batch only under the clip already set. Of three lines under a new
            // clip, the first falls through, sets the clip and is drawn alone, and the next two
            // are gathered.
            if (auto* t = std::get_if<PaintText>(&prim.item); t && !blend_text && current_clip
                && *current_clip == prim.clip && batch.add(*t, prim.opacity))
                continue;
            batch.flush(p);
            bool painted = true;
            if (!current_clip || !(*current_clip == prim.clip)) {
                // The narrowed rectangle goes to the painter and the glyph functions, while the
                // primitive's own clip is remembered, so that the comparison with the next
                // primitive holds with or without an area.
                clip_rect = within ? prim.clip.intersect(*within) : prim.clip;
                p.setClipRect(rect(clip_rect));
                current_clip = prim.clip;
            }
            std::visit(
                [&](const auto& item) {
                    using T = std::decay_t<decltype(item)>;
                    if constexpr (std::is_same_v<T, PaintQuad>) {
                        paint_quad(p, item, prim.opacity);
                    } else if constexpr (std::is_same_v<T, PaintShadow>) {
                        auto img = shadow_image(
                            item.bounds.size, item.radii, item.blur, item.spread, item.color);
                        // Must equal the margin used in shadow_image, or the shadow shifts. With
                        // left 50, no offset, spread 2 and blur 12, the image starts at 50 - 2 -
                        // 13 = 35.
                        int margin = int(std::ceil(item.blur)) + 1;
                        p.setOpacity(prim.opacity);
                        p.drawImage(
                            QPointF(
                                item.bounds.left() + item.offset.x - item.spread - float(margin),
                                item.bounds.top() + item.offset.y - item.spread - float(margin)),
                            *img);
                        // Quads carry opacity in their colours, so a value left on the painter
                        // would fade them a second time.
                        p.setOpacity(1);
                    } else if constexpr (std::is_same_v<T, PaintText>) {
                        const auto& d = item.line.data();
                        if (d && shared)
                            painted = paint_text_row_shared(
                                p, *d, item.origin, item.line_height, prim.opacity, clip_rect);
                        else if (d && blend_text)
                            paint_text_row(
                                p, *d, item.origin, item.line_height, prim.opacity, clip_rect);
                        else
                            item.line.paint(p, item.origin, item.line_height, prim.opacity);
                    } else if constexpr (std::is_same_v<T, PaintWrapped>) {
                        if (shared)
                            painted = each_row(item, [&](const ShapedLineData& d, Point at) {
                                return paint_text_row_shared(
                                    p, d, at, item.line_height, prim.opacity, clip_rect);
                            });
                        else if (blend_text)
                            each_row(item, [&](const ShapedLineData& d, Point at) {
                                paint_text_row(p, d, at, item.line_height, prim.opacity, clip_rect);
                                return true;
                            });
                        else
                            item.text.paint(p, item.origin, item.line_height, prim.opacity);
                    } else if constexpr (std::is_same_v<T, PaintGrid>) {
                        if (!shared)
                            paint_grid_row(p, *item.line, item.origin, item.line_height,
                                prim.opacity, clip_rect);
                        else if (!paint_grid_row_shared(p, *item.line, item.origin,
                                     item.line_height, prim.opacity, clip_rect))
                            painted = false;
                    } else if constexpr (std::is_same_v<T, PaintImage>) {
                        // Saving and restoring takes back the opacity, rotation and corner clip
                        // together, so the clip remembered by the loop still matches the
                        // painter's.
                        p.save();
                        p.setOpacity(prim.opacity);
                        if (item.rotation) {
                            // The angle is in radians and turns the image about its centre. The
                            // corner clip is set after the turn, so the rounded corners rotate
                            // with the image.
                            Point c = item.bounds.center();
                            p.translate(c.x, c.y);
                            p.rotate(*item.rotation * 180.0 / M_PI);
                            p.translate(-c.x, -c.y);
                        }
                        if (!item.radii.is_zero())
                            p.setClipPath(rounded_path(item.bounds, item.radii), Qt::IntersectClip);
                        p.drawImage(rect(item.bounds), *item.image);
                        p.restore();
                    }
                },
                prim.item);
            // Leaves at once with earlier primitives already painted and the clip still set on the
            // painter.
            if (!painted)
                return false;
        }
        // Text at the end of the scene has no later primitive to trigger its flush. The clip is
        // then lifted for whatever the caller draws next.
        batch.flush(p);
        antialias(p, true);
        p.setClipping(false);
        return true;
    }

} // namespace

void Scene::push(Primitive p)
{
    // The extent has to be taken first, since the next line moves the primitive away.
    extents_.push_back(primitive_extent(p));
    prims_.push_back(std::move(p));
}

// Needs first <= last <= from <= size, and returns the number of new primitives, so the replaced
// range now ends at first + n.
std::size_t Scene::replace_with_tail(std::size_t first, std::size_t last, std::size_t from)
{
    // [first, last) old, [last, from) kept, [from, end) new. The new ones are moved over the
    // old ones where they stand; what lies after them shifts only when the counts differ (a
    // canvas repainted with as many primitives as before moves nothing else of the scene).
    const std::size_t n = prims_.size() - from, old = last - first, common = std::min(n, old);
    auto splice = [&](auto& v) {
        const auto at = [&](std::size_t i) { return v.begin() + std::ptrdiff_t(i); };
        std::move(at(from), at(from + common), at(first));
        // More new than old: with first 2, last 5, from 10 and 15 entries, entries 10 to 12 have
        // gone to 2 to 4. The rotation brings 13 and 14 to 5 and 6 and shifts the kept ones to 7
        // to 11; the erase below then cuts the three moved-from slots at 12 to 14.
        if (n > old)
            std::rotate(at(last), at(from + common), v.end());
        v.erase(at(from + n - common), v.end());
        if (n < old)
            v.erase(at(first + n), at(last));
    };
    splice(prims_);
    splice(extents_);
    return n;
}

// Head and tail count the primitives at either end taken to be equal in both scenes. They are not
// compared here, and their sum must not exceed either scene's size, or the unsigned subtraction
// wraps.
void Scene::copy_from(const Scene& from, SceneShared shared)
{
    // A key's echo changes a row or two of a long scene: the rest stays where it is.
    auto splice = [&](auto& to, const auto& src) {
        const auto at = [](auto& v, std::size_t i) { return v.begin() + std::ptrdiff_t(i); };
        const std::size_t head = shared.head, old_n = to.size() - head - shared.tail;
        const std::size_t new_n = src.size() - head - shared.tail, common = std::min(old_n, new_n);
        std::copy(at(src, head), at(src, head + common), at(to, head));
        // With 10 entries here, 12 in the source, head 4 and tail 5, one entry is overwritten and
        // two are inserted before the tail. Equal counts reach the erase with an empty range, so
        // nothing shifts.
        if (new_n > old_n)
            to.insert(at(to, head + common), at(src, head + common), at(src, head + new_n));
        else
            to.erase(at(to, head + new_n), at(to, head + old_n));
    };
    splice(prims_, from.prims_);
    splice(extents_, from.extents_);
}

void Scene::paint(QPainter& p) const
{
    paint_primitives(p, *this, std::nullopt);
}

void paint_scene_within(const Scene& scene, QPainter& p, const Bounds& within, std::size_t first)
{
    paint_primitives(p, scene, within, first);
}

// Makes the same test as the shared paint, but ahead of time and without drawing. A true result
// does not promise that the paint succeeds, since a text or grid row may still refuse.
bool paintable_off_thread(const Scene& scene, const Bounds& within, std::size_t first)
{
    const auto& prims = scene.primitives();
    for (std::size_t i = first; i < prims.size(); ++i)
        if (!off_thread(prims[i]) && scene.extents()[i].intersects(within))
            return false;
    return true;
}

// After false the area may hold some of the primitives already, so it has to be painted again from
// its start.
bool paint_scene_within_shared(
    const Scene& scene, QPainter& p, const Bounds& within, std::size_t first)
{
    return paint_primitives(p, scene, within, first, true);
}

// Finds the topmost quad that hides everything beneath it in the area. Its index can serve as
// `first` for the paint functions, which then skip what would be covered anyway. An empty scene
// gives nothing.
std::optional<std::size_t> opaque_cover(const Scene& scene, const Bounds& within)
{
    auto contains = [](const Bounds& outer, const Bounds& inner) {
        return outer.left() <= inner.left() && outer.top() <= inner.top()
            && outer.right() >= inner.right() && outer.bottom() >= inner.bottom();
    };
    const auto& prims = scene.primitives();
    for (std::size_t i = prims.size(); i-- > 0;) {
        const auto* q = std::get_if<PaintQuad>(&prims[i].item);
        // The clip has to contain the area as well as the bounds do, because a large quad cut by
        // its clip leaves part of the area showing what lies below.
        if (!q || !q->background || q->background->a < 1 || prims[i].opacity < 1
            || !q->radii.is_zero() || !contains(q->bounds, within)
            || !contains(prims[i].clip, within))
            continue;
        // With a visible border the background fills only the inner box and the border's colour
        // may be translucent, so such a quad is passed over.
        const auto& bw = q->border_widths;
        if ((bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0)
            && !q->border_color.is_transparent())
            continue;
        return i;
    }
    return std::nullopt;
}

std::vector<std::string> Scene::texts() const
{
    std::vector<std::string> out;
    for (const auto& prim : prims_) {
        if (auto* t = std::get_if<PaintText>(&prim.item))
            out.push_back(t->line.text());
        else if (auto* w = std::get_if<PaintWrapped>(&prim.item)) {
            // Rows are joined with no separator, so a wrapped text comes out as one string.
            std::string all;
            for (auto& r : w->text.rows())
                all += r.line.text();
            out.push_back(all);
        }
    }
    return out;
}

// Returns the first match in paint order. Only plain and wrapped text is searched; text in grid
// rows is not.
std::optional<Bounds> Scene::find_text(std::string_view text) const
{
    for (std::size_t i = 0; i < prims_.size(); ++i) {
        const auto& prim = prims_[i];
        if (auto* t = std::get_if<PaintText>(&prim.item); t && t->line.text() == text)
            return Bounds { t->origin, { t->line.width(), t->line_height } };
        // A wrapped text aligned to the centre or the right is drawn a line at a time.
        if (auto* t = std::get_if<PaintText>(&prim.item);
            t && !t->line.text().empty() && text.starts_with(t->line.text())) {
            // Joins the text primitives that directly follow while each continues the string
            // exactly: "hello world" is found when "hello " is followed by "world". Another kind
            // of primitive, an empty line or a mismatch ends the attempt, and the search goes on
            // from the next primitive.
            std::size_t at = t->line.text().size();
            float left = t->origin.x, right = t->origin.x + t->line.width();
            float bottom = t->origin.y + t->line_height;
            for (std::size_t j = i + 1; j < prims_.size() && at < text.size(); ++j) {
                auto* next = std::get_if<PaintText>(&prims_[j].item);
                if (!next || next->line.text().empty()
                    || !text.substr(at).starts_with(next->line.text()))
                    break;
                at += next->line.text().size();
                left = std::min(left, next->origin.x);
                right = std::max(right, next->origin.x + next->line.width());
                bottom = std::max(bottom, next->origin.y + next->line_height);
            }
            // The box runs from the first line's top to the lowest bottom and spans the outermost
            // left and right edges, as centred lines start at different places.
            if (at == text.size())
                return Bounds { { left, t->origin.y }, { right - left, bottom - t->origin.y } };
        }
        if (auto* w = std::get_if<PaintWrapped>(&prim.item)) {
            std::string all;
            for (auto& r : w->text.rows())
                all += r.line.text();
            if (all == text)
                return Bounds { w->origin, w->text.size(w->line_height) };
        }
    }
    return std::nullopt;
}

} // namespace ui

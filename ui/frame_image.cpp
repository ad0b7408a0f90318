#include "ui/frame_image.hpp"

#include "ui/damage.hpp"
#include "ui/thread_pool.hpp"
#include "ui/window.hpp"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace ui {

namespace {

    // Rows of the area move up by c.dy (down when negative); the uncovered band keeps its old
    // pixels until it is repainted.
    void move_pixels(QImage& image, const ScrollCopy& c)
    {
        const QRect r = c.area & image.rect();
        const int n = r.height() - std::abs(c.dy);
        if (r.isEmpty() || n <= 0)
            return;
        const std::size_t bytes = std::size_t(r.width()) * 4, offset = std::size_t(r.x()) * 4;
        for (int k = 0; k < n; ++k) {
            int y = c.dy > 0 ? r.top() + k : r.bottom() - k;
            std::memmove(image.scanLine(y) + offset, image.constScanLine(y + c.dy) + offset, bytes);
        }
    }

    // A tall rectangle painted in bands of a few scan lines: the band's fill, the boxes over
    // it and the glyphs blended into it find its pixels still in the processor's cache, where
    // painting the whole rectangle layer by layer fetches each pixel from memory again.
    std::vector<QRect> bands(const QRect& r)
    {
        // 64 scan lines of a rectangle 1,024 pixels wide or wider (a quarter of a megabyte, which
        // the processor's cache holds), as many more as a narrower one takes to fill as much: a
        // rectangle of a few cells (a terminal's echo) is one band.
        constexpr qsizetype band_pixels = 64 * 1024;
        const int band_height = int(std::max<qsizetype>(64, band_pixels / std::max(1, r.width())));
        std::vector<QRect> out;
        for (int y = r.top(); y <= r.bottom(); y += band_height)
            out.emplace_back(r.left(), y, r.width(), std::min(band_height, r.bottom() + 1 - y));
        return out;
    }

    // Helpers that paint bands of a frame beside the UI thread. A few: the frame's bands are
    // short jobs, and the window's other threads (the terminals' parsers) need cores too.
    std::size_t band_helpers()
    {
        static const std::size_t n
            = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 3);
        return n;
    }
    // Less than this is painted on the UI thread alone: waking a helper costs more than it
    // saves on a small damage (a key's echo), the more so when the cores are busy.
    constexpr qsizetype share_least_pixels = 128 * 1024;

    ThreadPool& band_painters()
    {
        static ThreadPool pool(band_helpers(), "frame-bands");
        return pool;
    }

    // The jobs of one frame (bands to paint, strips to copy) that may run on any thread, taken
    // one at a time by the UI thread and the helpers. A helper that starts after the last job
    // was taken does nothing, so the UI thread waits only for the jobs under way.
    struct SharedBands {
        std::size_t count = 0;
        std::function<bool(std::size_t)> paint;
        std::vector<char> painted;
        std::atomic<std::size_t> next = 0, finished = 0;
        std::mutex mutex;
        std::condition_variable done;

        void run()
        {
            for (;;) {
                const std::size_t i = next.fetch_add(1);
                if (i >= count)
                    return;
                painted[i] = paint(i);
                if (finished.fetch_add(1) + 1 == count) {
                    std::lock_guard lock(mutex);
                    done.notify_all();
                }
            }
        }
    };

    // Runs the jobs on the UI thread and the helpers, until all are done.
    void share(const std::shared_ptr<SharedBands>& job)
    {
        ThreadPool& pool = band_painters();
        for (std::size_t k = 0; k < std::min(band_helpers(), job->count - 1); ++k)
            pool.post([job] { job->run(); });
        job->run();
        std::unique_lock lock(job->mutex);
        job->done.wait(lock, [&] { return job->finished.load() == job->count; });
    }

    struct Band {
        QRect rect; // device pixels
        Bounds within; // logical pixels
        std::optional<std::size_t> cover;
        bool shared = false;
    };

    // Fills the band unless an opaque box covers it, then paints what touches it.
    bool paint_band(const Scene& scene, QPainter& p, const Band& b, float scale, const QColor& fill,
        bool shared)
    {
        p.resetTransform();
        p.setClipping(false);
        if (!b.cover) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(b.rect, fill);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        p.scale(scale, scale);
        if (!shared) {
            paint_scene_within(scene, p, b.within, b.cover.value_or(0));
            return true;
        }
        return paint_scene_within_shared(scene, p, b.within, b.cover.value_or(0));
    }

} // namespace

// Bands of rectangles that overlap no other are painted on several threads when all they show
// is boxes and grid rows and there are enough of them to be worth the helpers' wake-up (a
// terminal's full grid costs several milliseconds of glyph blending), each through a painter
// on an image of its own over the same pixels: a painter paints one image at a time, and the
// bands' pixels do not overlap. A band that meets a glyph the mask
// cache lacks, and every other band, is painted here afterwards.
void FrameImage::paint_damage(const Scene& scene, const std::vector<QRect>& rects, float scale,
    std::optional<Hsla> background)
{
    const QColor fill = background ? to_qcolor(*background) : QColor(Qt::transparent);
    std::vector<Band> all;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        bool alone = true;
        for (std::size_t j = 0; j < rects.size() && alone; ++j)
            alone = i == j || !rects[i].intersects(rects[j]);
        for (const QRect& rect : bands(rects[i])) {
            Band b;
            b.rect = rect;
            b.within = { { float(rect.x()) / scale, float(rect.y()) / scale },
                { float(rect.width()) / scale, float(rect.height()) / scale } };
            // Under an opaque box over the whole band, neither the clearing fill nor anything
            // painted before the box shows.
            b.cover = opaque_cover(scene, b.within);
            b.shared = alone && paintable_off_thread(scene, b.within, b.cover.value_or(0));
            all.push_back(b);
        }
    }
    std::vector<std::size_t> shared;
    qsizetype shared_pixels = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].shared) {
            shared.push_back(i);
            shared_pixels += qsizetype(all[i].rect.width()) * all[i].rect.height();
        }
    std::vector<char> done(all.size(), 0);
    if (shared.size() > 1 && shared_pixels >= share_least_pixels) {
        uchar* bits = image_.bits();
        const QSize size = image_.size();
        const qsizetype stride = image_.bytesPerLine();
        const QImage::Format format = image_.format();
        auto job = std::make_shared<SharedBands>();
        job->count = shared.size();
        job->painted.assign(shared.size(), 0);
        job->paint = [&](std::size_t k) {
            QImage over(bits, size.width(), size.height(), stride, format);
            QPainter p(&over);
            return paint_band(scene, p, all[shared[k]], scale, fill, true);
        };
        share(job);
        for (std::size_t k = 0; k < shared.size(); ++k) {
            done[shared[k]] = job->painted[k];
            shared_bands_ += std::size_t(job->painted[k]);
        }
    }
    if (std::find(done.begin(), done.end(), 0) == done.end())
        return;
    if (!painter_.isActive())
        painter_.begin(&image_);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!done[i])
            paint_band(scene, painter_, all[i], scale, fill, false);
}

bool copy_pixels(const QImage& from, QImage& to, const std::vector<QRect>& rects)
{
    const bool opaque = to.format() == QImage::Format_RGB32;
    if (from.format() != QImage::Format_ARGB32_Premultiplied
        || !(opaque || to.format() == QImage::Format_ARGB32_Premultiplied))
        return false;
    // Strips of whole scan lines, a few hundred kilobytes each.
    std::vector<QRect> strips;
    for (const QRect& r : rects) {
        const QRect d = r & from.rect() & to.rect();
        const int lines = std::max(1, (256 << 10) / std::max(1, d.width() * 4));
        for (int y = d.top(); y <= d.bottom(); y += lines)
            strips.emplace_back(d.left(), y, d.width(), std::min(lines, d.bottom() + 1 - y));
    }
    if (strips.empty())
        return true;
    uchar* bits = to.bits();
    const qsizetype stride = to.bytesPerLine();
    auto copy = [&](const QRect& d) {
        const auto bytes = std::size_t(d.width()) * 4, at = std::size_t(d.x()) * 4;
        for (int y = d.top(); y <= d.bottom(); ++y) {
            uchar* out = bits + y * stride + at;
            const uchar* in = from.constScanLine(y) + at;
            if (!opaque) {
                std::memcpy(out, in, bytes);
                continue;
            }
            auto* o = reinterpret_cast<std::uint32_t*>(out);
            auto* i = reinterpret_cast<const std::uint32_t*>(in);
            for (int x = 0; x < d.width(); ++x)
                o[x] = i[x] | 0xff000000u;
        }
    };
    if (strips.size() == 1) {
        copy(strips.front());
        return true;
    }
    auto job = std::make_shared<SharedBands>();
    job->count = strips.size();
    job->painted.assign(strips.size(), 0);
    job->paint = [&](std::size_t k) {
        copy(strips[k]);
        return true;
    };
    share(job);
    return true;
}

RepaintMode repaint_mode_from_environment()
{
    const char* v = std::getenv("TORVANE_FULL_REPAINT");
    return v && *v && std::string_view(v) != "0" ? RepaintMode::Full : RepaintMode::Damage;
}

QSize FrameImage::device_size(const Window& w)
{
    const float scale = w.scale_factor();
    return { int(std::ceil(w.viewport_size().width * scale)),
        int(std::ceil(w.viewport_size().height * scale)) };
}

const std::vector<QRect>& FrameImage::update(const Window& w, std::optional<Hsla> background)
{
    const float scale = w.scale_factor();
    const QSize device = device_size(w);
    repainted_.clear();
    shared_bands_ = 0;
    if (image_.size() != device) {
        end_painter();
        image_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
        valid_ = false;
    }
    if (scale != scale_ || background != background_)
        valid_ = false;
    if (device.isEmpty())
        return repainted_;
    SceneShared shared;
    if (mode_ == RepaintMode::Full) {
        // The reference: the whole scene through one painter.
        end_painter();
        w.render_into(image_, background);
        repainted_.push_back(QRect(QPoint(0, 0), device));
    } else if (!valid_) {
        // All of it, in bands on the helpers like any damage.
        const QRect whole(QPoint(0, 0), device);
        paint_damage(w.scene(), { whole }, scale, background);
        repainted_.push_back(whole);
    } else {
        // Canvases repainted alone since the last frame changed only their part of the scene.
        SceneShared known;
        if (painted_window_ == w.serial())
            known = w.scene_shared_since(painted_frame_).value_or(SceneShared {});
        FrameDamage damage = scene_damage(painted_, w.scene(), scale, device, known);
        for (const ScrollCopy& c : damage.copies) {
            move_pixels(image_, c);
            repainted_.push_back(c.area);
        }
        if (!damage.rects.empty())
            paint_damage(w.scene(), damage.rects, scale, background);
        repainted_.insert(repainted_.end(), damage.rects.begin(), damage.rects.end());
        shared = damage.shared;
    }
    // The full-repaint path compares nothing, so it keeps no copy.
    if (mode_ == RepaintMode::Damage) {
        painted_.copy_from(w.scene(), shared);
        painted_window_ = w.serial();
        painted_frame_ = w.frame_number();
    } else {
        painted_.clear();
        painted_window_ = 0;
    }
    background_ = background;
    scale_ = scale;
    valid_ = true;
    return repainted_;
}

} // namespace ui

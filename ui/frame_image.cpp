#include "ui/frame_image.hpp"

#include "ui/damage.hpp"
#include "ui/window.hpp"

#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
        constexpr int band_height = 64;
        std::vector<QRect> out;
        for (int y = r.top(); y <= r.bottom(); y += band_height)
            out.emplace_back(r.left(), y, r.width(), std::min(band_height, r.bottom() + 1 - y));
        return out;
    }

} // namespace

RepaintMode repaint_mode_from_environment()
{
    const char* v = std::getenv("TORVANE_FULL_REPAINT");
    return v && *v && std::string_view(v) != "0" ? RepaintMode::Full : RepaintMode::Damage;
}

const std::vector<QRect>& FrameImage::update(const Window& w, std::optional<Hsla> background)
{
    const float scale = w.scale_factor();
    const QSize device(int(std::ceil(w.viewport_size().width * scale)),
        int(std::ceil(w.viewport_size().height * scale)));
    repainted_.clear();
    if (image_.size() != device) {
        image_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
        valid_ = false;
    }
    if (scale != scale_ || background != background_)
        valid_ = false;
    if (device.isEmpty())
        return repainted_;
    if (!valid_ || mode_ == RepaintMode::Full) {
        w.render_into(image_, background);
        repainted_.push_back(QRect(QPoint(0, 0), device));
    } else {
        FrameDamage damage = scene_damage(painted_, w.scene(), scale, device);
        for (const ScrollCopy& c : damage.copies) {
            move_pixels(image_, c);
            repainted_.push_back(c.area);
        }
        if (!damage.rects.empty()) {
            QPainter p(&image_);
            QColor fill = background ? to_qcolor(*background) : QColor(Qt::transparent);
            for (const QRect& r : damage.rects)
                for (const QRect& band : bands(r)) {
                    Bounds within { { float(band.x()) / scale, float(band.y()) / scale },
                        { float(band.width()) / scale, float(band.height()) / scale } };
                    // Under an opaque box over the whole band, neither the clearing fill nor
                    // anything painted before the box shows.
                    const std::optional<std::size_t> cover = opaque_cover(w.scene(), within);
                    p.resetTransform();
                    p.setClipping(false);
                    if (!cover) {
                        p.setCompositionMode(QPainter::CompositionMode_Source);
                        p.fillRect(band, fill);
                        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                    }
                    p.scale(scale, scale);
                    paint_scene_within(w.scene(), p, within, cover.value_or(0));
                }
        }
        repainted_.insert(repainted_.end(), damage.rects.begin(), damage.rects.end());
    }
    // The full-repaint path compares nothing, so it keeps no copy.
    if (mode_ == RepaintMode::Damage)
        painted_ = w.scene();
    else
        painted_.clear();
    background_ = background;
    scale_ = scale;
    valid_ = true;
    return repainted_;
}

} // namespace ui

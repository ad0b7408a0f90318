#include "ui/frame_image.hpp"

#include "ui/damage.hpp"
#include "ui/window.hpp"

#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace ui {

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
        repainted_ = scene_damage(painted_, w.scene(), scale, device);
        if (!repainted_.empty()) {
            QPainter p(&image_);
            QColor fill = background ? to_qcolor(*background) : QColor(Qt::transparent);
            for (const QRect& r : repainted_) {
                p.resetTransform();
                p.setClipping(false);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.fillRect(r, fill);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                p.scale(scale, scale);
                Bounds within { { float(r.x()) / scale, float(r.y()) / scale },
                    { float(r.width()) / scale, float(r.height()) / scale } };
                paint_scene_within(w.scene(), p, within);
            }
        }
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

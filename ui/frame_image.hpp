#pragma once

// A window's persistent image. Each frame repaints only the rectangles where the scene changed
// since the frame the image holds (see ui/damage.hpp); a frame where nothing changed paints
// nothing. The full-repaint mode repaints the whole image every frame, as a reference for
// benchmarks and for tracking down a damage fault (TORVANE_FULL_REPAINT=1 selects it).
// Threading: UI thread only; it may hand bands of a large damage to helper threads and waits for
// them.

#include "ui/scene.hpp"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <optional>
#include <vector>

namespace ui {

class Window;

enum class RepaintMode : std::uint8_t { Damage, Full };

/// Damage unless the environment sets TORVANE_FULL_REPAINT to a value other than 0.
RepaintMode repaint_mode_from_environment();

/// Copies the rectangles (device pixels) of `from`, a premultiplied 32-bit image, into `to`, an
/// image of that format or an opaque 32-bit one (whose alpha byte stays full, as QPainter's copy
/// leaves it), a large area in strips on the frame's helper threads. False, having copied
/// nothing, for other formats.
bool copy_pixels(const QImage& from, QImage& to, const std::vector<QRect>& rects);

class FrameImage {
public:
    explicit FrameImage(RepaintMode mode = repaint_mode_from_environment())
        : mode_(mode)
    {
    }

    /// Brings the image up to the window's last frame and returns the device-pixel rectangles
    /// whose pixels changed, moved or repainted (empty when nothing changed). A new size, scale
    /// or background repaints all.
    const std::vector<QRect>& update(const Window& w, std::optional<Hsla> background = white());
    const QImage& image() const { return image_; }
    /// The image's size in device pixels for the window as it is now.
    static QSize device_size(const Window& w);
    /// Paints into `image` from the next update on (memory the caller keeps alive, as a shared
    /// segment for the X server), while it has the window's size; the next update repaints it
    /// whole. A null image goes back to an image of its own.
    void set_image(QImage image)
    {
        end_painter();
        image_ = std::move(image);
        valid_ = false;
    }
    RepaintMode mode() const { return mode_; }
    void set_mode(RepaintMode m)
    {
        end_painter();
        mode_ = m, valid_ = false;
    }
    /// The next update repaints the whole image.
    void invalidate() { valid_ = false; }
    /// Bands of the last update painted on several threads together.
    std::size_t shared_bands() const { return shared_bands_; }

private:
    void end_painter()
    {
        if (painter_.isActive())
            painter_.end();
    }
    void paint_damage(const Scene& scene, const std::vector<QRect>& rects, float scale,
        std::optional<Hsla> background);

    RepaintMode mode_;
    QImage image_;
    std::size_t shared_bands_ = 0;
    // Kept on image_ from frame to frame: beginning a painter costs more than a key's echo
    // paints. Ended before the image is replaced or another painter paints it; a copy of the
    // image taken meanwhile gets pixels of its own (Qt copies an image that is being painted).
    QPainter painter_;
    Scene painted_; // the scene the image shows
    // The window and frame painted_ is, which tells what the next frame shares with it.
    std::uint64_t painted_window_ = 0, painted_frame_ = 0;
    std::optional<Hsla> background_;
    float scale_ = 0;
    bool valid_ = false;
    std::vector<QRect> repainted_;
};

} // namespace ui

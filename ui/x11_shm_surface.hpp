#pragma once

// A window's frame handed to the X server straight from the frame's own image, which lives in
// a shared memory segment the server reads from. Qt's backing store copies each frame into an
// image of its own and, before every paint, asks the server a round trip to be sure it has
// read the last one; here nothing is copied, and a frame waits for the server only when the
// server has not yet reported (MIT-SHM's completion event) that it read the frame before.
// Only on the xcb platform, with MIT-SHM and a TrueColor visual of 32-bit pixels in the
// host's byte order; create() gives nothing elsewhere (Wayland, a remote X server, another
// visual; also with TORVANE_NO_SHM set), and the window keeps Qt's backing store.
// The frames go through a connection of the surface's own, which no thread waits on: the
// completions are read by the next frame instead of waking Qt's X event thread and the UI
// thread once a frame (where no such connection can be had, Qt's carries them, seen by a
// native event filter).
// Threading: UI thread only.

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QWindow;

namespace ui {

class X11ShmSurface {
public:
    /// A surface for the (created) window, or nothing where it cannot work.
    static std::unique_ptr<X11ShmSurface> create(QWindow& window);
    ~X11ShmSurface();
    X11ShmSurface(const X11ShmSurface&) = delete;
    X11ShmSurface& operator=(const X11ShmSurface&) = delete;

    /// An image of `size` device pixels over the shared segment, premultiplied ARGB (a 24-bit
    /// visual ignores the alpha byte). A new size may move the pixels to another segment, whose
    /// pixels are undefined; a null image when no segment can be had (the caller gives up the
    /// surface).
    QImage image(QSize size);
    /// Blocks until the server has read the pixels of the last put(): only then may the image
    /// be written. Returns at once in the usual case, where the server said so already.
    void wait_until_read();
    /// Hands these rectangles of the image to the window. False when the window's visual
    /// changed under it (Qt made a new native window): the caller gives up the surface.
    bool put(const std::vector<QRect>& rects);

private:
    struct Native;
    explicit X11ShmSurface(QWindow& window, std::unique_ptr<Native> native);
    bool attach(std::size_t bytes);
    void detach();

    QWindow& window_;
    std::unique_ptr<Native> native_;
    std::uint8_t* pixels_ = nullptr;
    std::size_t capacity_ = 0; // bytes of the attached segment
    QSize size_;
    // Puts sent, and those the server reported read (counted up by the completion events,
    // which come in the order of the puts).
    std::uint64_t sent_ = 0, read_ = 0, stale_ = 0;
};

} // namespace ui

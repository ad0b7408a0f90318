#include "ui/x11_shm_surface.hpp"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <optional>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

namespace ui {

namespace {

    template <class T> struct FreeReply {
        void operator()(T* p) const { std::free(p); }
    };
    template <class T> using Reply = std::unique_ptr<T, FreeReply<T>>;

    /// Whether the window's pixels are 32-bit TrueColor in the host's byte order, laid out as
    /// premultiplied ARGB32 is (0xAARRGGBB in a little-endian word): depth 24 or 32.
    std::optional<std::uint8_t> usable_depth(xcb_connection_t* c, xcb_window_t w)
    {
        Reply<xcb_get_geometry_reply_t> geo(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        if (!geo || !attrs || (geo->depth != 24 && geo->depth != 32))
            return std::nullopt;
        const xcb_setup_t* setup = xcb_get_setup(c);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
            || std::endian::native != std::endian::little)
            return std::nullopt;
        bool bpp32 = false;
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == geo->depth)
                bpp32 = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
        if (!bpp32)
            return std::nullopt;
        for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
            for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
                for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                    if (v.data->visual_id == attrs->visual)
                        return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR
                                && v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00
                                && v.data->blue_mask == 0xff && d.data->depth == geo->depth
                            ? std::optional(geo->depth)
                            : std::nullopt;
        return std::nullopt;
    }

    /// Whether the connection is a local socket: only a server on this host sees our segments
    /// (a forwarded or remote display reaches the server over TCP).
    bool local_connection(xcb_connection_t* c)
    {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        return ::getsockname(
                   xcb_get_file_descriptor(c), reinterpret_cast<sockaddr*>(&address), &length)
            == 0
            && address.ss_family == AF_UNIX;
    }

} // namespace

struct X11ShmSurface::Native : QAbstractNativeEventFilter {
    xcb_connection_t* qt = nullptr; // Qt's connection, which owns the window
    // The connection the frames go through: one of the surface's own where it can have one,
    // else Qt's. Nobody waits on its socket, so the completion of a put wakes no thread (on
    // Qt's, it wakes Qt's X event thread and then the UI thread, once a frame); the next frame
    // reads what came in.
    xcb_connection_t* c = nullptr;
    bool own = false;
    std::uint8_t completion_event = 0; // MIT-SHM's completion event code
    xcb_window_t window = 0;
    std::uint8_t depth = 24;
    xcb_gcontext_t gc = 0;
    xcb_shm_seg_t seg = 0; // 0 while no segment is attached
    int shmid = -1;
    // The surface's count of puts read, and of completions still to come for puts it knows
    // read already (after a round trip).
    std::uint64_t* read = nullptr;
    std::uint64_t* stale = nullptr;

    ~Native()
    {
        if (own)
            xcb_disconnect(c);
    }

    bool count(const xcb_generic_event_t* e)
    {
        if ((e->response_type & 0x7f) != completion_event)
            return false;
        const auto* done = reinterpret_cast<const xcb_shm_completion_event_t*>(e);
        if (seg == 0 || done->shmseg != seg)
            return false;
        if (*stale > 0)
            --*stale;
        else
            ++*read;
        return true;
    }

    /// Counts the completions come in on the surface's own connection, until `sent` puts are
    /// read or nothing more has come (errors of its requests, a window Qt destroyed meanwhile,
    /// are dropped on the way).
    void drain(std::uint64_t sent)
    {
        if (!own)
            return;
        while (*read < sent)
            if (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                count(e);
                std::free(e);
            } else {
                break;
            }
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (own || type != "xcb_generic_event_t")
            return false;
        return count(static_cast<const xcb_generic_event_t*>(message));
    }
};

namespace {

    /// A connection of the surface's own to the server of Qt's connection `qt`, on which
    /// `window` (already known to the server) is seen with the same root; null if none.
    xcb_connection_t* own_connection(xcb_connection_t* qt, xcb_window_t window)
    {
        Reply<xcb_get_geometry_reply_t> mine(
            xcb_get_geometry_reply(qt, xcb_get_geometry(qt, window), nullptr));
        if (!mine)
            return nullptr;
        // The display Qt opened: Torvane never names another one than $DISPLAY's; a
        // connection that does not see the same window is given up.
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return nullptr;
        }
        Reply<xcb_get_geometry_reply_t> seen(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        if (!seen || seen->root != mine->root || !local_connection(c)) {
            xcb_disconnect(c);
            return nullptr;
        }
        return c;
    }

} // namespace

std::unique_ptr<X11ShmSurface> X11ShmSurface::create(QWindow& window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || window.winId() == 0)
        return nullptr;
    auto native = std::make_unique<Native>();
    native->qt = x11->connection();
    if (std::getenv("TORVANE_NO_SHM") || !local_connection(native->qt))
        return nullptr;
    native->window = xcb_window_t(window.winId());
    // A round trip on Qt's connection first: the server then knows the window Qt just made.
    auto depth = usable_depth(native->qt, native->window);
    if (!depth)
        return nullptr;
    native->depth = *depth;
    native->c = own_connection(native->qt, native->window);
    native->own = native->c != nullptr;
    if (!native->own)
        native->c = native->qt;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(native->c, &xcb_shm_id);
    if (!ext || !ext->present)
        return nullptr;
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(native->c, xcb_shm_query_version(native->c), nullptr));
    if (!version)
        return nullptr;
    native->completion_event = std::uint8_t(ext->first_event + XCB_SHM_COMPLETION);
    native->gc = xcb_generate_id(native->c);
    const std::uint32_t no_exposures = 0;
    xcb_create_gc(native->c, native->gc, native->window, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    return std::unique_ptr<X11ShmSurface>(new X11ShmSurface(window, std::move(native)));
}

X11ShmSurface::X11ShmSurface(QWindow& window, std::unique_ptr<Native> native)
    : window_(window)
    , native_(std::move(native))
{
    native_->read = &read_;
    native_->stale = &stale_;
    if (!native_->own)
        QCoreApplication::instance()->installNativeEventFilter(native_.get());
}

X11ShmSurface::~X11ShmSurface()
{
    if (!native_->own)
        QCoreApplication::instance()->removeNativeEventFilter(native_.get());
    detach();
    xcb_free_gc(native_->c, native_->gc);
    xcb_flush(native_->c);
}

void X11ShmSurface::wait_until_read()
{
    if (read_ >= sent_)
        return;
    native_->drain(sent_);
    if (read_ >= sent_)
        return;
    // Any reply comes after the server has carried out every request sent before it; the
    // completions still on their way then count for nothing.
    std::free(xcb_get_input_focus_reply(native_->c, xcb_get_input_focus(native_->c), nullptr));
    stale_ += sent_ - read_;
    read_ = sent_;
}

void X11ShmSurface::detach()
{
    if (native_->seg == 0)
        return;
    wait_until_read();
    xcb_shm_detach(native_->c, native_->seg);
    native_->seg = 0;
    stale_ = 0; // what is still on its way names the old segment, which no longer matches
    ::shmdt(pixels_);
    pixels_ = nullptr;
    capacity_ = 0;
}

bool X11ShmSurface::attach(std::size_t bytes)
{
    detach();
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* at = ::shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(native_->c);
    xcb_generic_error_t* error
        = xcb_request_check(native_->c, xcb_shm_attach_checked(native_->c, seg, id, 1));
    // Marked for removal now: the segment goes once both sides have let it go, even after a
    // crash.
    ::shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        ::shmdt(at);
        return false;
    }
    native_->seg = seg;
    pixels_ = static_cast<std::uint8_t*>(at);
    capacity_ = bytes;
    return true;
}

QImage X11ShmSurface::image(QSize size)
{
    if (size.isEmpty())
        return {};
    const std::size_t bytes = std::size_t(size.width()) * std::size_t(size.height()) * 4;
    // Room to grow by a quarter, so that a window resized by dragging keeps its segment.
    if (bytes > capacity_ && !attach(bytes + bytes / 4))
        return {};
    wait_until_read();
    size_ = size;
    return QImage(pixels_, size.width(), size.height(), qsizetype(size.width()) * 4,
        QImage::Format_ARGB32_Premultiplied);
}

bool X11ShmSurface::put(const std::vector<QRect>& rects)
{
    if (native_->seg == 0)
        return false;
    if (const auto id = xcb_window_t(window_.winId()); id != native_->window) {
        // Qt made a new native window: the same pixels suit it only with the same visual.
        // Asked on Qt's connection, whose round trip also makes the window known to the
        // server before a put on the surface's own reaches it.
        if (usable_depth(native_->qt, id) != native_->depth)
            return false;
        native_->window = id;
    }
    const QRect whole(QPoint(0, 0), size_);
    std::vector<QRect> parts;
    for (const QRect& r : rects)
        if (const QRect d = r & whole; !d.isEmpty())
            parts.push_back(d);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const QRect& d = parts[i];
        // The completion of the last rectangle says that the server read them all.
        const bool last = i + 1 == parts.size();
        xcb_shm_put_image(native_->c, native_->window, native_->gc, std::uint16_t(size_.width()),
            std::uint16_t(size_.height()), std::uint16_t(d.x()), std::uint16_t(d.y()),
            std::uint16_t(d.width()), std::uint16_t(d.height()), std::int16_t(d.x()),
            std::int16_t(d.y()), native_->depth, XCB_IMAGE_FORMAT_Z_PIXMAP, last ? 1 : 0,
            native_->seg, 0);
    }
    if (!parts.empty())
        ++sent_;
    xcb_flush(native_->c);
    return true;
}

} // namespace ui

#include "ui/qt_window.hpp"

#include "ui/clipboard_read.hpp"
#include "ui/frame_image.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/screen_fit.hpp"
#include "ui/view.hpp"
#include "ui/x11_keys.hpp"
#include "ui/x11_shm_surface.hpp"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

namespace ui {

namespace {

    /// The least time from the end of one frame to the start of the next (Qt's own update idle
    /// time).
    constexpr std::chrono::milliseconds frame_gap { 5 };
    // The frames of a run that began with input or after a quiet moment come at once for this
    // long: a key's echo arrives in a few pieces a millisecond or so apart, and holding one of
    // them back for the gap delays what the user waits for. A flood past it is paced.
    constexpr std::chrono::milliseconds free_run { 16 };

    std::vector<QtWindow*>& stack()
    {
        static std::vector<QtWindow*> windows;
        return windows;
    }

    Point to_point(QPointF p)
    {
        return { float(p.x()), float(p.y()) };
    }

    Bounds to_bounds(QRect r)
    {
        return { { float(r.x()), float(r.y()) }, { float(r.width()), float(r.height()) } };
    }

    std::optional<MouseButton> button_from_qt(Qt::MouseButton b)
    {
        switch (b) {
        case Qt::LeftButton:
            return MouseButton::Left;
        case Qt::RightButton:
            return MouseButton::Right;
        case Qt::MiddleButton:
            return MouseButton::Middle;
        default:
            return std::nullopt;
        }
    }

    Qt::CursorShape cursor_to_qt(CursorStyle c)
    {
        switch (c) {
        case CursorStyle::PointingHand:
            return Qt::PointingHandCursor;
        case CursorStyle::IBeam:
            return Qt::IBeamCursor;
        case CursorStyle::ResizeColumn:
            return Qt::SplitHCursor;
        case CursorStyle::ResizeRow:
            return Qt::SplitVCursor;
        case CursorStyle::Arrow:
            break;
        }
        return Qt::ArrowCursor;
    }

    // Rectangles of the image are in device pixels; the backing store paints in logical ones.
    QRect to_logical(const QRect& r, float scale)
    {
        return QRectF(r.x() / scale, r.y() / scale, r.width() / scale, r.height() / scale)
            .toAlignedRect();
    }

    // The rectangles of the backing store's image that `region` covers, when it is a 32-bit
    // image at the same scale whose device pixels the rectangles cover whole.
    std::optional<std::vector<QRect>> device_rects(
        QPaintDevice* device, float scale, const QRegion& region)
    {
        if (!device || device->devType() != QInternal::Image
            || static_cast<QImage*>(device)->devicePixelRatio() != double(scale))
            return std::nullopt;
        std::vector<QRect> rects;
        for (const QRect& r : region) {
            const QRectF f(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale);
            const QRect d = f.toRect();
            if (QRectF(d) != f)
                return std::nullopt;
            rects.push_back(d);
        }
        return rects;
    }

    // Copies `region` of the image to the screen, with the outlines of `outlines` over it.
    void blit(QBackingStore& store, const QImage& image, float scale, const QRegion& region,
        const std::vector<QRect>& outlines)
    {
        store.beginPaint(region);
        // Straight into the store's pixels where it can: QPainter takes over a millisecond for
        // a whole window.
        const auto rects = device_rects(store.paintDevice(), scale, region);
        const bool copied
            = rects && copy_pixels(image, *static_cast<QImage*>(store.paintDevice()), *rects);
        QPainter p(store.paintDevice());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (!copied)
            for (const QRect& r : region)
                p.drawImage(QRectF(r), image,
                    QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(QColor(255, 0, 64), 1));
        p.setBrush(Qt::NoBrush);
        for (const QRect& r : outlines)
            p.drawRect(to_logical(r, scale).adjusted(0, 0, -1, -1));
        p.end();
        store.endPaint();
        store.flush(region);
    }

} // namespace

char digit_row_shifted_digit(const Keystroke& k, std::uint32_t scan_code)
{
    if (scan_code < 10 || scan_code > 19)
        return 0;
    const char digit = "1234567890"[scan_code - 10];
    const bool typed_digit = k.key.size() == 1 && k.key[0] == digit;
    // With Shift the key typed its Shift level: a digit there is the key's.
    if (k.modifiers.shift)
        return typed_digit ? digit : 0;
    return typed_digit ? 0 : digit;
}

namespace {

    // The digit at the Shift level of a key Qt delivered: on X11 from the server's keyboard map;
    // elsewhere (Wayland) Qt offers no keyboard map, and the key's place in the digit row tells.
    char shifted_digit_of(const QKeyEvent& e, const Keystroke& k)
    {
        static const bool x11 = QGuiApplication::platformName() == "xcb";
        if (x11)
            return x11_shifted_digit(e.nativeScanCode(), e.nativeModifiers());
        return digit_row_shifted_digit(k, e.nativeScanCode());
    }

} // namespace

Modifiers modifiers_from_qt(Qt::KeyboardModifiers mods)
{
    Modifiers m;
    m.control = mods & Qt::ControlModifier;
    m.alt = mods & Qt::AltModifier;
    m.shift = mods & Qt::ShiftModifier;
    m.platform = mods & Qt::MetaModifier;
    return m;
}

std::optional<Keystroke> keystroke_from_qt(int key, Qt::KeyboardModifiers mods, const QString& text)
{
    static const std::pair<int, const char*> named[] = { { Qt::Key_Up, "up" },
        { Qt::Key_Down, "down" }, { Qt::Key_Left, "left" }, { Qt::Key_Right, "right" },
        { Qt::Key_Home, "home" }, { Qt::Key_End, "end" }, { Qt::Key_PageUp, "pageup" },
        { Qt::Key_PageDown, "pagedown" }, { Qt::Key_Tab, "tab" }, { Qt::Key_Backtab, "tab" },
        { Qt::Key_Return, "enter" }, { Qt::Key_Enter, "enter" }, { Qt::Key_Space, "space" },
        { Qt::Key_Escape, "escape" }, { Qt::Key_Delete, "delete" }, { Qt::Key_Insert, "insert" },
        { Qt::Key_Backspace, "backspace" }, { Qt::Key_Shift, "shift" },
        { Qt::Key_Control, "control" }, { Qt::Key_Alt, "alt" }, { Qt::Key_Meta, "platform" },
        { Qt::Key_Super_L, "platform" }, { Qt::Key_Super_R, "platform" } };
    Keystroke k;
    k.modifiers = modifiers_from_qt(mods);
    if (key == Qt::Key_Backtab)
        k.modifiers.shift = true;
    for (auto& [code, name] : named)
        if (code == key)
            k.key = name;
    if (k.key.empty() && key >= Qt::Key_F1 && key <= Qt::Key_F24)
        k.key = "f" + std::to_string(key - Qt::Key_F1 + 1);
    if (k.key.empty() && key >= Qt::Key_A && key <= Qt::Key_Z)
        k.key = std::string(1, char('a' + (key - Qt::Key_A)));
    if (k.key.empty() && key > 0x20 && key < 0x7f)
        k.key = std::string(1, char(key));
    if (k.key.empty() && !text.isEmpty() && text.at(0).isPrint())
        k.key = text.toLower().toStdString();
    // A Latin-1 letter with Ctrl or Alt may come without its text (Ctrl+é of AZERTY's digit row).
    if (k.key.empty() && key >= 0xc0 && key <= 0xff && key != 0xd7 && key != 0xf7)
        k.key = QString(QChar(char16_t(key))).toLower().toStdString();
    if (k.key.empty())
        return std::nullopt;
    // Control characters (Ctrl+letter) and keys with Ctrl, Alt or Super type nothing.
    if (!text.isEmpty() && text.at(0).isPrint() && !k.modifiers.control && !k.modifiers.alt
        && !k.modifiers.platform)
        k.key_char = text.toStdString();
    return k;
}

std::vector<DisplayInfo> displays()
{
    std::vector<DisplayInfo> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens())
        out.push_back({ s->name().toStdString(), to_bounds(s->geometry()),
            to_bounds(s->availableGeometry()), float(s->devicePixelRatio()), s == primary });
    return out;
}

std::vector<QtWindow*> window_stack()
{
    return stack();
}

QtWindow::QtWindow(App& app, const WindowOptions& o)
    : app_(app)
    , window_(app, o.size, 1)
    , frameless_(o.frameless)
    , backing_(this)
{
    setSurfaceType(QSurface::RasterSurface);
    if (const char* v = std::getenv("TORVANE_SHOW_DAMAGE"))
        show_damage_ = *v && std::string_view(v) != "0";
    setTitle(QString::fromStdString(o.title));
    if (!o.app_id.empty())
        QGuiApplication::setDesktopFileName(QString::fromStdString(o.app_id));
    if (frameless_)
        setFlag(Qt::FramelessWindowHint);
    resize(int(o.size.width), int(o.size.height));
    window_.set_min_size(o.min_size);
    follow_min_size();
    if (o.position)
        setPosition(int(o.position->x), int(o.position->y));
    keep_on_screen();
    watch_screens();
    stack().push_back(this);
    // Notifies of what the window drew, timers of elements (tooltips, hide tasks, the caret
    // blink) and focus changes wake the window; with none of them it sleeps.
    window_.set_wake_handler([this] { schedule(); });
    frame_timer_.setSingleShot(true);
    frame_timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frame_timer_, &QTimer::timeout, this, [this] {
        paced_ = true;
        post_frame();
    });
    animation_frame_.setSingleShot(true);
    animation_frame_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&animation_frame_, &QTimer::timeout, this, [this] { window_.refresh(); });
    create();
    take_x11_keys();
    // The outlines of TORVANE_SHOW_DAMAGE are painted over the flushed copy, which the shared
    // image has not.
    if (!show_damage_)
        shm_ = X11ShmSurface::create(*this);
    window_.set_viewport_size(o.size);
    if (o.show) {
        show();
        if (o.focus)
            requestActivate();
    }
}

QtWindow::~QtWindow()
{
    window_.set_wake_handler(nullptr);
    std::erase(stack(), this);
    // The frame's image must not outlive the shared pixels under it.
    if (shm_)
        drop_shared();
}

void QtWindow::set_root(AnyView root)
{
    window_.set_root(std::move(root));
    schedule();
}

void QtWindow::schedule()
{
    // Frames that follow each other are paced: the next starts at the earliest `frame_gap`
    // after the last one ended, which gathers a burst of changes (a flood of output) into one
    // frame. A frame that answers input (a key, a click) comes at once, even within the gap,
    // and so do the frames of the first `free_run` after input or a quiet moment (a typed
    // key's echo, in however many pieces it arrives), where Qt's own update request would hold
    // every frame back for its full idle time.
    if (frame_posted_)
        return;
    const auto due = last_present_ + frame_gap;
    const auto now = std::chrono::steady_clock::now();
    if (input_ || !in_burst_ || now >= due) {
        frame_timer_.stop();
        post_frame();
        return;
    }
    if (!frame_timer_.isActive())
        frame_timer_.start(std::chrono::ceil<std::chrono::milliseconds>(due - now));
}

void QtWindow::post_frame()
{
    // Sent as an update request, so that whoever watches the window's frames sees this one too.
    frame_posted_ = true;
    // Asked for by a posted task (a terminal's output come in), the frame is served once the
    // tasks of this pass have run, with no post of its own: Qt delivers what is posted during a
    // pass only in the next, and a post wakes the event loop once more. Should tasks keep
    // coming without a pause, the frame timer posts it after the gap.
    if (!paced_ && after_posted_tasks([self = QPointer<QtWindow>(this)] {
            if (!self || !self->frame_posted_)
                return;
            self->frame_timer_.stop();
            QEvent update(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(self, &update);
        })) {
        frame_timer_.start(frame_gap);
        return;
    }
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
}

void QtWindow::after_event()
{
    if (window_.needs_redraw())
        schedule();
    setCursor(cursor_to_qt(window_.cursor_style()));
}

void QtWindow::follow_min_size()
{
    const Size want = window_.min_size();
    if (want == min_applied_)
        return;
    min_applied_ = want;
    QSize least(int(std::ceil(want.width)), int(std::ceil(want.height)));
    QScreen* screen_now = screen();
    const QRect area = screen_now ? screen_now->availableGeometry() : QRect();
    // A minimum larger than the screen would put part of the window out of reach.
    if (screen_now)
        least = least.boundedTo(area.size().shrunkBy(frameMargins()));
    setMinimumSize(least);
    if (width() >= least.width() && height() >= least.height())
        return;
    const QSize grown = size().expandedTo(least);
    resize(grown);
    // Grown, the window moves as far as it needs to stay on the screen.
    if (screen_now) {
        const QPoint at(
            std::clamp(x(), area.left(), std::max(area.left(), area.right() + 1 - grown.width())),
            std::clamp(y(), area.top(), std::max(area.top(), area.bottom() + 1 - grown.height())));
        if (at != position())
            setPosition(at);
    }
}

void QtWindow::keep_on_screen()
{
    QScreen* s = screen();
    if (!s)
        return;
    // The minimum first: bounded anew to the screen as it is now, it lets the window shrink.
    min_applied_ = {};
    follow_min_size();
    std::vector<QRect> areas;
    for (QScreen* each : QGuiApplication::screens())
        areas.push_back(each->availableGeometry());
    const QRect frame = frameGeometry();
    if (on_screens(frame, areas))
        return;
    const QRect fitted = fit_into(frame, s->availableGeometry());
    if (fitted != frame)
        setGeometry(fitted.marginsRemoved(frameMargins()));
}

void QtWindow::watch_screens()
{
    // A screen unplugged hands its windows to another one, and a resolution change shrinks a
    // screen under its windows: either may leave a window where no screen is. A window the user
    // moved across screens stays where it was put, as long as the screens hold it.
    auto watch = [this](QScreen* s) {
        QObject::connect(s, &QScreen::availableGeometryChanged, this,
            [this](const QRect&) { check_screens_later(); });
    };
    for (QScreen* s : QGuiApplication::screens())
        watch(s);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* s) {
        watch(s);
        check_screens_later();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, this,
        [this](QScreen*) { check_screens_later(); });
    QObject::connect(
        this, &QWindow::screenChanged, this, [this](QScreen*) { check_screens_later(); });
}

void QtWindow::check_screens_later()
{
    // After the change is complete: a removed screen's windows are handed to another screen
    // only after it is announced.
    if (std::exchange(screens_check_posted_, true))
        return;
    QTimer::singleShot(0, this, [this] {
        screens_check_posted_ = false;
        keep_on_screen();
    });
}

void QtWindow::present(bool whole)
{
    follow_min_size();
    if (!isExposed())
        return;
    const float scale = float(devicePixelRatio());
    window_.set_scale_factor(scale);
    if (window_.viewport_size() != Size { float(width()), float(height()) })
        window_.set_viewport_size({ float(width()), float(height()) });
    if (window_.needs_redraw() || window_.frame_number() == 0)
        window_.draw();
    if (shm_ && present_shared(whole))
        return after_present();
    if (backing_.size() != size()) {
        backing_.resize(size());
        whole = true;
    }
    const std::vector<QRect>& changed = frame_.update(window_);
    damage_ = changed;
    ++presented_;
    QRegion flush;
    if (whole)
        flush = QRect(QPoint(0, 0), size());
    for (const QRect& r : changed)
        flush += to_logical(r, scale);
    for (const QRect& r : outlined_)
        flush += to_logical(r, scale);
    outlined_.clear();
    if (show_damage_)
        outlined_ = changed;
    if (!flush.isEmpty())
        blit(backing_, frame_.image(), scale, flush, outlined_);
    after_present();
}

bool QtWindow::present_shared(bool whole)
{
    const QSize device = FrameImage::device_size(window_);
    // A window of no pixels yet (being created or shrunk away) keeps its surface for later.
    if (device.isEmpty())
        return false;
    if (device != shm_size_) {
        QImage image = shm_->image(device);
        if (image.isNull()) {
            drop_shared();
            return false;
        }
        frame_.set_image(std::move(image));
        shm_size_ = device;
    }
    // The server may still read the last frame from the image this one paints into.
    shm_->wait_until_read();
    const std::vector<QRect>& changed = frame_.update(window_);
    damage_ = changed;
    ++presented_;
    const std::vector<QRect> all { QRect(QPoint(0, 0), device) };
    if (shm_->put(whole ? all : changed))
        return true;
    // The native window changed under the surface: this frame and the next go through the
    // backing store.
    backing_.resize(size());
    blit(backing_, frame_.image(), float(devicePixelRatio()), QRect(QPoint(0, 0), size()), {});
    drop_shared();
    return true;
}

void QtWindow::drop_shared()
{
    frame_.set_image(QImage());
    shm_.reset();
    shm_size_ = {};
}

void QtWindow::after_present()
{
    // The frame is on its way to the server: what the one before it built can go now.
    window_.release_spent_frame();
    setCursor(cursor_to_qt(window_.cursor_style()));
    last_present_ = std::chrono::steady_clock::now();
    if (auto next = window_.next_animation_frame()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - app_.now());
        animation_frame_.start(std::max(left, std::chrono::milliseconds(0)));
    } else if (window_.needs_redraw()) {
        // The pointer's hover changed under the frame just drawn.
        schedule();
    }
}

void QtWindow::exposeEvent(QExposeEvent*)
{
    present(true);
}

void QtWindow::resizeEvent(QResizeEvent*)
{
    // Without a window manager that keeps to the size hints, a request from another program can
    // make the window smaller than its minimum: it takes the minimum back, twice at most in a
    // row, so that it never fights a window manager that insists.
    const QSize least = minimumSize();
    if (width() < least.width() || height() < least.height()) {
        if (min_restores_ < 2) {
            ++min_restores_;
            resize(size().expandedTo(least));
        }
    } else {
        min_restores_ = 0;
    }
    window_.set_viewport_size({ float(width()), float(height()) });
    schedule();
}

Qt::Edges QtWindow::edges_at(QPointF p) const
{
    Qt::Edges e;
    if (!frameless_ || is_maximized())
        return e;
    if (p.x() < resize_band)
        e |= Qt::LeftEdge;
    if (p.x() >= width() - resize_band)
        e |= Qt::RightEdge;
    if (p.y() < resize_band)
        e |= Qt::TopEdge;
    if (p.y() >= height() - resize_band)
        e |= Qt::BottomEdge;
    return e;
}

void QtWindow::mousePressEvent(QMouseEvent* e)
{
    auto b = button_from_qt(e->button());
    if (!b)
        return;
    if (Qt::Edges edges = edges_at(e->position()); edges && *b == MouseButton::Left) {
        start_window_resize(edges);
        return;
    }
    pointer(MouseDownEvent { *b, to_point(e->position()), modifiers_from_qt(e->modifiers()), 1 });
}

void QtWindow::mouseReleaseEvent(QMouseEvent* e)
{
    auto b = button_from_qt(e->button());
    if (!b)
        return;
    pointer(MouseUpEvent { *b, to_point(e->position()), modifiers_from_qt(e->modifiers()), 1 });
}

void QtWindow::mouseMoveEvent(QMouseEvent* e)
{
    std::optional<MouseButton> pressed;
    if (e->buttons() & Qt::LeftButton)
        pressed = MouseButton::Left;
    else if (e->buttons() & Qt::RightButton)
        pressed = MouseButton::Right;
    else if (e->buttons() & Qt::MiddleButton)
        pressed = MouseButton::Middle;
    // An interactive move or resize swallows the release: forget the press on the next free move.
    if (!pressed)
        window_.reset_pointer_press();
    window_.dispatch_mouse(
        MouseMoveEvent { to_point(e->position()), pressed, modifiers_from_qt(e->modifiers()) });
    Qt::Edges edges = edges_at(e->position());
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges)
        setCursor(Qt::SizeVerCursor);
    else
        return after_event();
    if (window_.needs_redraw())
        schedule();
}

void QtWindow::wheelEvent(QWheelEvent* e)
{
    ScrollWheelEvent w { to_point(e->position()), {}, false, modifiers_from_qt(e->modifiers()) };
    if (!e->pixelDelta().isNull()) {
        w.delta = { float(e->pixelDelta().x()), float(e->pixelDelta().y()) };
    } else {
        w.delta = { float(e->angleDelta().x()) / 120.f, float(e->angleDelta().y()) / 120.f };
        w.lines = true;
    }
    pointer(w);
}

void QtWindow::keyPressEvent(QKeyEvent* e)
{
    auto k = keystroke_from_qt(e->key(), e->modifiers(), e->text());
    if (k)
        k->shifted_digit = shifted_digit_of(*e, *k);
    key_press(modifiers_from_qt(e->modifiers()), k, e->isAutoRepeat());
}

void QtWindow::key_press(Modifiers mods, const std::optional<Keystroke>& k, bool held)
{
    window_.dispatch_modifiers_changed(mods);
    if (k && !is_modifier_key(k->key))
        return key_down(*k, held);
    after_event();
}

void QtWindow::key_down(const Keystroke& k, bool held)
{
    // Set before the dispatch: the handlers' notifies ask for the frame from inside it.
    input_ = true;
    window_.dispatch_key_down(k, held);
    after_event();
}

void QtWindow::pointer(MouseEvent e)
{
    // A move alone is not counted: hover and drags follow the pointer at the window's pace.
    if (!std::holds_alternative<MouseMoveEvent>(e))
        input_ = true;
    window_.dispatch_mouse(e);
    after_event();
}

void QtWindow::keyReleaseEvent(QKeyEvent* e)
{
    key_release(modifiers_from_qt(e->modifiers()));
}

void QtWindow::key_release(Modifiers mods)
{
    window_.dispatch_modifiers_changed(mods);
    after_event();
}

void QtWindow::closeEvent(QCloseEvent* e)
{
    if (!window_.should_close()) {
        e->ignore();
        return;
    }
    e->accept();
}

bool QtWindow::drag_enter(QDragEnterEvent* d)
{
    drag_.reset();
    // On X11 the files of the drag are read by the clipboard reader's thread: a program that
    // answers late, or offers an endless list, never holds the window. The list of formats
    // came with the drag and asks the other program nothing.
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        if (!d->mimeData()->formats().contains(QStringLiteral("text/uri-list")))
            return false;
        d->acceptProposedAction();
        const std::uint64_t number = ++drags_;
        drag_ = ExternalDrag { number, false, false, to_point(d->position()), std::nullopt };
        QPointer<QtWindow> self(this);
        read_drag_paths([self, number](std::optional<std::vector<std::filesystem::path>> paths) {
            if (self)
                self->drag_paths_read(number, std::move(paths));
        });
        return true;
    }
    std::vector<std::filesystem::path> paths;
    for (const QUrl& u : d->mimeData()->urls())
        if (u.isLocalFile())
            paths.emplace_back(u.toLocalFile().toStdString());
    if (paths.empty())
        return false;
    d->acceptProposedAction();
    window_.external_drag_enter(std::move(paths), to_point(d->position()));
    return true;
}

void QtWindow::drag_paths_read(
    std::uint64_t number, std::optional<std::vector<std::filesystem::path>> paths)
{
    if (!drag_ || drag_->number != number)
        return;
    // No local files, or none that came: the drag is refused from now on, and a drop that
    // came meanwhile does nothing.
    if (!paths || paths->empty()) {
        if (drag_->dropped)
            drag_.reset();
        else
            drag_->refused = true;
        return;
    }
    drag_->entered = true;
    window_.external_drag_enter(std::move(*paths), drag_->position);
    if (auto at = drag_->dropped) {
        drag_.reset();
        input_ = true;
        window_.external_drop(*at);
    }
    after_event();
}

bool QtWindow::request_close()
{
    return close();
}

QObject* QtWindow::focusObject() const
{
    return const_cast<QtWindow*>(this);
}

bool QtWindow::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::UpdateRequest: {
        frame_posted_ = false;
        const auto start = std::chrono::steady_clock::now();
        // A frame answering input, or the first after a quiet moment, starts a run whose
        // frames are not held until it has lasted `free_run`.
        const bool paced = std::exchange(paced_, false);
        if (std::exchange(input_, false) || (!paced && start - last_present_ >= frame_gap))
            run_start_ = start;
        in_burst_ = start - run_start_ >= free_run;
        present(false);
        return true;
    }
    case QEvent::WindowActivate: {
        auto& s = stack();
        std::erase(s, this);
        s.insert(s.begin(), this);
        break;
    }
    case QEvent::WindowDeactivate:
        window_.dispatch_modifiers_changed({});
        break;
    case QEvent::Leave:
        window_.set_mouse_position({ -1e9f, -1e9f });
        after_event();
        break;
    case QEvent::DragEnter:
        if (!drag_enter(static_cast<QDragEnterEvent*>(e)))
            return QWindow::event(e);
        after_event();
        return true;
    case QEvent::DragMove: {
        auto* d = static_cast<QDragMoveEvent*>(e);
        if (drag_ && drag_->refused) {
            d->ignore();
            return true;
        }
        d->acceptProposedAction();
        if (drag_) {
            drag_->position = to_point(d->position());
            if (!drag_->entered)
                return true;
        }
        window_.external_drag_move(to_point(d->position()));
        after_event();
        return true;
    }
    case QEvent::DragLeave: {
        const bool entered = !drag_ || drag_->entered;
        drag_.reset();
        if (entered)
            window_.external_drag_leave();
        after_event();
        return true;
    }
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        if (drag_ && drag_->refused) {
            drag_.reset();
            d->ignore();
            return true;
        }
        d->acceptProposedAction();
        input_ = true;
        if (drag_ && !drag_->entered) {
            drag_->dropped = to_point(d->position()); // dropped once its files are read
            return true;
        }
        drag_.reset();
        window_.external_drop(to_point(d->position()));
        after_event();
        return true;
    }
    case QEvent::InputMethodQuery: {
        auto* q = static_cast<QInputMethodQueryEvent*>(e);
        InputHandler* h = window_.input_handler();
        q->setValue(Qt::ImEnabled, h != nullptr);
        if (h) {
            if (auto sel = h->selected_text_range()) {
                q->setValue(Qt::ImCursorPosition,
                    qlonglong(sel->reversed ? sel->range.start : sel->range.end));
                q->setValue(Qt::ImAnchorPosition,
                    qlonglong(sel->reversed ? sel->range.end : sel->range.start));
                if (auto r = h->bounds_for_range(sel->range))
                    q->setValue(Qt::ImCursorRectangle,
                        QRectF(r->origin.x, r->origin.y, r->size.width, r->size.height));
            }
        }
        q->accept();
        return true;
    }
    case QEvent::InputMethod: {
        auto* im = static_cast<QInputMethodEvent*>(e);
        if (InputHandler* h = window_.input_handler()) {
            input_ = true;
            app_.update([&](App&) {
                std::optional<Range16> range;
                if (im->replacementLength() != 0) {
                    if (auto sel = h->selected_text_range()) {
                        auto start = std::size_t(std::max<qsizetype>(
                            0, qsizetype(sel->range.start) + im->replacementStart()));
                        range = Range16 { start, start + std::size_t(im->replacementLength()) };
                    }
                }
                if (!im->commitString().isEmpty() || im->preeditString().isEmpty())
                    h->replace_text_in_range(range, im->commitString().toStdString());
                if (!im->preeditString().isEmpty()) {
                    std::optional<Range16> sel;
                    for (auto& a : im->attributes())
                        if (a.type == QInputMethodEvent::Cursor)
                            sel = Range16 { std::size_t(a.start), std::size_t(a.start) };
                    h->replace_and_mark_text_in_range(
                        std::nullopt, im->preeditString().toStdString(), sel);
                }
            });
        }
        after_event();
        return true;
    }
    default:
        break;
    }
    return QWindow::event(e);
}

void QtWindow::start_window_move()
{
    window_.reset_pointer_press();
    startSystemMove();
}

void QtWindow::start_window_resize(Qt::Edges edges)
{
    window_.reset_pointer_press();
    startSystemResize(edges);
}

void QtWindow::minimize_window()
{
    showMinimized();
}

void QtWindow::zoom_window()
{
    if (is_maximized())
        showNormal();
    else
        showMaximized();
}

bool QtWindow::is_maximized() const
{
    return windowStates() & Qt::WindowMaximized;
}

Bounds QtWindow::screen_bounds() const
{
    return to_bounds(frameGeometry());
}

std::optional<DisplayInfo> QtWindow::display() const
{
    QScreen* s = screen();
    if (!s)
        return std::nullopt;
    return DisplayInfo { s->name().toStdString(), to_bounds(s->geometry()),
        to_bounds(s->availableGeometry()), float(s->devicePixelRatio()),
        s == QGuiApplication::primaryScreen() };
}

} // namespace ui

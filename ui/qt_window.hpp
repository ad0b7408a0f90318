#pragma once

// A real window: a raster QWindow that hosts a ui::Window, converts Qt's input events into ours,
// presents each frame through a persistent image (repainted and flushed only where the frame
// changed; TORVANE_SHOW_DAMAGE=1 outlines that region), and offers the window operations a
// frameless window needs (move, edge resize, minimise, maximise). Open windows form an
// activation-ordered stack. Threading: UI thread only.

#include "ui/frame_image.hpp"
#include "ui/window.hpp"

#include <QBackingStore>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDragEnterEvent;
class QKeyEvent;
class QMouseEvent;

namespace ui {

class X11ShmSurface;

struct WindowOptions {
    std::string title = "Torvane";
    std::string app_id;
    Size size { 960, 600 };
    std::optional<Point> position; // screen position; the platform places it when absent
    Size min_size { 0, 0 };
    bool frameless = false; // client-side decorations
    bool show = true;
    bool focus = true;
};

struct DisplayInfo {
    std::string id;
    Bounds bounds;
    Bounds visible_bounds; // without panels and docks
    float scale_factor = 1;
    bool primary = false;
};
std::vector<DisplayInfo> displays();

/// Converts a Qt key press into our keystroke: the unshifted key name, our modifiers and the
/// text the key types. Nothing for keys we have no name for.
std::optional<Keystroke> keystroke_from_qt(
    int key, Qt::KeyboardModifiers mods, const QString& text);
Modifiers modifiers_from_qt(Qt::KeyboardModifiers mods);
/// The Shift level's digit of a key of the digit row of a PC keyboard (xkb key codes 10 to 19)
/// as its place gives it, for platforms with no keyboard map to read (Wayland): the key's digit
/// when it typed a symbol without Shift, or that digit with Shift; 0 for any other key.
char digit_row_shifted_digit(const Keystroke& k, std::uint32_t scan_code);

class QtWindow final : public QWindow {
public:
    QtWindow(App& app, const WindowOptions& options);
    ~QtWindow() override;

    ui::Window& window() { return window_; }
    void set_root(AnyView root);

    void start_window_move();
    void start_window_resize(Qt::Edges edges);
    void minimize_window();
    /// Maximises, or restores a maximised window.
    void zoom_window();
    bool is_maximized() const;
    bool is_window_active() const { return isActive(); }
    /// Outer bounds in screen pixels (logical).
    Bounds screen_bounds() const;
    std::optional<DisplayInfo> display() const;
    /// Asks the should-close handler and closes when it agrees; true when the window closed.
    bool request_close();

    /// Device-pixel rectangles the last presented frame repainted (empty when it changed nothing).
    const std::vector<QRect>& last_damage() const { return damage_; }
    std::uint64_t presented_frames() const { return presented_; }
    /// Whether frames reach the X server through shared memory (else through Qt's backing store).
    bool presents_shared() const { return shm_ != nullptr; }
    /// Benchmarks compare the damage path with a full repaint of every frame.
    void set_repaint_mode(RepaintMode m) { frame_.set_mode(m); }

    /// A key or a button, click or wheel event as the platform delivers it: dispatched and then
    /// answered by a frame at once (see schedule()). Benchmarks drive the window through these.
    void key_down(const Keystroke& k, bool held = false);
    void pointer(MouseEvent e);
    /// A key press as the platform reports it: the modifiers held, then its keystroke (nothing
    /// for a key we have no name for) and whether it repeats a held key; and a release.
    void key_press(Modifiers mods, const std::optional<Keystroke>& k, bool held);
    void key_release(Modifiers mods);

    /// Width of the band along a frameless window's edges that starts an edge resize.
    static constexpr int resize_band = 6;

protected:
    bool event(QEvent* e) override;
    void exposeEvent(QExposeEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    QObject* focusObject() const override;

private:
    void schedule();
    void post_frame();
    void after_event();
    /// Draws the frame when one is due, brings the image up to it and flushes what changed,
    /// plus the whole window when `whole` (an expose).
    void present(bool whole);
    /// present() through the shared image; false when it cannot (the surface is then gone).
    bool present_shared(bool whole);
    void drop_shared();
    /// What follows every frame presented: the pointer's shape, the next animation frame.
    void after_present();
    Qt::Edges edges_at(QPointF p) const;
    /// Gives the platform window the view's minimum size, no larger than the screen's free
    /// area, and grows the window to it.
    void follow_min_size();
    /// Brings the window wholly onto its screen's free area, smaller where it must be, when
    /// part of it lies where no screen is (its screen shrank or went), and checks again after
    /// every change of the screens.
    void keep_on_screen();
    void watch_screens();
    void check_screens_later();

    App& app_;
    ui::Window window_;
    bool frameless_;
    QBackingStore backing_;
    FrameImage frame_;
    // On X11, the frame's image shared with the server (Qt's backing store elsewhere), and the
    // size the image was taken at.
    std::unique_ptr<X11ShmSurface> shm_;
    QSize shm_size_;
    // With TORVANE_SHOW_DAMAGE: the outlines on screen, erased by the next flush.
    bool show_damage_ = false;
    std::vector<QRect> outlined_;
    std::vector<QRect> damage_;
    std::uint64_t presented_ = 0;
    // When the last frame ended, whether the next one is already posted, and the wait for the
    // next one while frames follow each other (see schedule()).
    std::chrono::steady_clock::time_point last_present_ {};
    bool frame_posted_ = false;
    // When the run of frames the last one belongs to began (with input, or after a quiet
    // moment), and whether that run has lasted long enough to be paced.
    std::chrono::steady_clock::time_point run_start_ {};
    bool in_burst_ = false;
    bool paced_ = false; // the frame posted was held back by the pacing timer
    bool input_ = false; // a key, click, wheel turn or typed text came since the last frame
    QTimer frame_timer_;
    // The minimum size given to the platform window, and how many times in a row the window
    // has taken it back after something outside made it smaller.
    Size min_applied_ {};
    int min_restores_ = 0;
    bool screens_check_posted_ = false;
    // The next animation frame, at the pace the window asks for; idle when nothing animates.
    QTimer animation_frame_;
    // A drag from another program whose files are read off the UI thread (X11): its number,
    // whether its files reached the window or it holds none, where the pointer is and where it
    // dropped.
    struct ExternalDrag {
        std::uint64_t number = 0;
        bool entered = false;
        bool refused = false;
        Point position;
        std::optional<Point> dropped;
    };
    std::optional<ExternalDrag> drag_;
    std::uint64_t drags_ = 0;
    bool drag_enter(QDragEnterEvent* d);
    void drag_paths_read(
        std::uint64_t number, std::optional<std::vector<std::filesystem::path>> paths);
};

/// Open windows, the most recently activated first (creation order until one activates).
std::vector<QtWindow*> window_stack();

} // namespace ui

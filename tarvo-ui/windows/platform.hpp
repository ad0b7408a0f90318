#pragma once

// The window platform the application runs on: it creates windows with options, knows their
// stacking order, the active window and the displays, activates and quits the application,
// and reports every window that has closed. The real one drives Qt windows; the headless one
// drives off-screen windows for tests.
// Threading: UI thread only.

#include "tarvo-base/result.hpp"
#include "ui/app.hpp"
#include "ui/geometry.hpp"
#include "ui/qt_window.hpp"
#include "ui/view.hpp"
#include "ui/window.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::windows {

/// Asked before the application quits (a global of the application): true when it asked the
/// user first instead, whose answer quits again.
struct QuitGuard {
    std::function<bool(ui::App&)> ask;
};

/// The platform's identifier of one window.
struct WindowHandle {
    std::uint64_t id = 0;
    bool operator==(const WindowHandle&) const = default;
};

struct WindowOpenOptions {
    std::string title = "Torvane";
    std::string app_id = "dev.mirelock.tarvo";
    ui::Bounds bounds { { 0, 0 }, { 960, 600 } };
    ui::Size min_size { 960, 600 };
    bool client_decorations = true;
    bool transparent_background = true;
    ui::Point window_buttons { 9, 9 };
    bool show = true;
    bool focus = true;
    std::optional<std::string> display; // none: the platform's choice
};

/// One open window of the application.
class HostWindow {
public:
    virtual ~HostWindow() = default;
    virtual WindowHandle handle() const = 0;
    virtual ui::Window& window() = 0;
    virtual void set_root(ui::AnyView root) = 0;
    /// Outer bounds in screen pixels.
    virtual ui::Bounds screen_bounds() const = 0;
    virtual std::optional<ui::DisplayInfo> display() const = 0;
    virtual bool is_active() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    /// Shows, raises and focuses the window.
    virtual void activate() = 0;
    virtual void minimize() = 0;
    /// Asks the window's should-close handler; closes when it agrees.
    virtual bool request_close() = 0;
    /// Closes the window without asking, at the end of the current update.
    virtual void remove() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;
    virtual tarvo_base::Result<HostWindow*, std::string> open_window(
        ui::App& app, const WindowOpenOptions& options)
        = 0;
    virtual HostWindow* find(WindowHandle handle) = 0;
    /// Every window of the application, front to back; empty when the platform cannot tell.
    virtual std::vector<WindowHandle> window_stack() const = 0;
    virtual std::size_t window_count() const = 0;
    virtual std::optional<WindowHandle> active_window() const = 0;
    virtual std::optional<ui::DisplayInfo> primary_display() const = 0;
    /// Brings the application to the front, ignoring other applications.
    virtual void activate_app() = 0;
    /// Ends the run after the quit hooks.
    virtual void quit(ui::App& app) = 0;
    /// Hide and show operations; X11 and Wayland offer none of them.
    virtual void hide_app() = 0;
    virtual void hide_other_apps() = 0;
    virtual void unhide_other_apps() = 0;

    /// f(app, closed window) runs after a window has closed and been removed.
    void on_window_closed(std::function<void(ui::App&, WindowHandle)> f)
    {
        closed_hooks_.push_back(std::move(f));
    }
    /// f(app) runs once when the application quits.
    void on_app_quit(std::function<void(ui::App&)> f) { quit_hooks_.push_back(std::move(f)); }

protected:
    void window_closed(ui::App& app, WindowHandle handle);
    void run_quit_hooks(ui::App& app);

private:
    std::vector<std::function<void(ui::App&, WindowHandle)>> closed_hooks_;
    std::vector<std::function<void(ui::App&)>> quit_hooks_;
    bool quit_hooks_ran_ = false;
};

/// The application's platform, held as a global.
struct PlatformGlobal {
    std::shared_ptr<Platform> platform;
};
Platform& platform(ui::App& app);
void set_platform(ui::App& app, std::shared_ptr<Platform> platform);

/// The real platform: Qt windows on the running QGuiApplication.
std::shared_ptr<Platform> qt_platform();

/// Off-screen windows with a stacking order and activation kept by the platform itself.
class HeadlessPlatform final : public Platform {
public:
    struct Options {
        bool reports_stack = true;
        std::optional<ui::DisplayInfo> primary = ui::DisplayInfo { "headless",
            { { 0, 0 }, { 1920, 1080 } }, { { 0, 0 }, { 1920, 1040 } }, 1, true };
        bool fail_open = false;
    };
    HeadlessPlatform();
    explicit HeadlessPlatform(Options options);
    ~HeadlessPlatform() override;

    tarvo_base::Result<HostWindow*, std::string> open_window(
        ui::App& app, const WindowOpenOptions& options) override;
    HostWindow* find(WindowHandle handle) override;
    std::vector<WindowHandle> window_stack() const override;
    std::size_t window_count() const override { return windows_.size(); }
    std::optional<WindowHandle> active_window() const override { return active_; }
    std::optional<ui::DisplayInfo> primary_display() const override { return options_.primary; }
    void activate_app() override { ++app_activations_; }
    void quit(ui::App& app) override;
    void hide_app() override;
    void hide_other_apps() override;
    void unhide_other_apps() override;

    Options& options() { return options_; }
    int app_activations() const { return app_activations_; }
    bool quit_requested() const { return quit_; }
    /// The user closes the window (its should-close handler decides).
    bool user_close(WindowHandle handle);
    /// Makes no window active (focus went to another application).
    void deactivate_all() { active_.reset(); }
    void redraw_all();

    class Window;
    friend class Window;

private:
    void raise(WindowHandle handle);
    void erase(ui::App& app, WindowHandle handle);

    Options options_;
    std::vector<std::unique_ptr<Window>> windows_;
    std::vector<WindowHandle> stack_; // front first
    std::optional<WindowHandle> active_;
    // The window whose frame is being drawn: removing it then would free it under its own draw.
    std::optional<WindowHandle> drawing_;
    std::uint64_t next_id_ = 1;
    int app_activations_ = 0;
    bool quit_ = false;
};

} // namespace tarvo_ui::windows

/*
 * Runs the hooks for closed windows and for quitting, and implements an off-screen platform that
 * keeps stacking, activation and visibility in plain fields. A close request passes the window's
 * should-close handler, then remove defers the erase to the end of the update. The erase takes the
 * window out of the lists and destroys it before the closed hooks run, so hooks get a handle that
 * no longer finds a window.
 */
#include "tarvo-ui/windows/platform.hpp"

#include "tarvo-ui/activity_log.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tarvo_ui::windows {

void Platform::window_closed(ui::App& app, WindowHandle handle)
{
    // A hook may add hooks; walk a copy.
    auto hooks = closed_hooks_;
    // Hooks added during the walk are not in the copy, so they first run for the next window that
    // closes.
    for (auto& hook : hooks)
        app.update([&](ui::App& a) { hook(a, handle); });
}

void Platform::run_quit_hooks(ui::App& app)
{
    // The flag is set before the hooks run, so a hook that calls quit again returns here at once
    // instead of starting them a second time.
    if (std::exchange(quit_hooks_ran_, true))
        return;
    for (auto& hook : quit_hooks_)
        hook(app);
}

Platform& platform(ui::App& app)
{
    // set_platform must have run first; only the assert checks it.
    auto* g = app.try_global<PlatformGlobal>();
    assert(g && g->platform && "the window platform is not set");
    return *g->platform;
}

void set_platform(ui::App& app, std::shared_ptr<Platform> p)
{
    app.set_global(PlatformGlobal { std::move(p) });
}

// ----- headless -----

class HeadlessPlatform::Window final : public HostWindow {
public:
    Window(HeadlessPlatform& owner, ui::App& app, WindowHandle handle,
        const WindowOpenOptions& options)
        : owner_(owner)
        , app_(app)
        , handle_(handle)
        , window_(app, options.bounds.size)
        , bounds_(options.bounds)
        , visible_(options.show)
    {
        // Without a named display, display() reports the primary one unchanged.
        if (options.display)
            display_name_ = *options.display;
    }

    WindowHandle handle() const override { return handle_; }
    ui::Window& window() override { return window_; }
    void set_root(ui::AnyView root) override
    {
        // The first frame is drawn at once; redraw_all draws later ones when the window needs it.
        window_.set_root(std::move(root));
        window_.draw();
    }
    ui::Bounds screen_bounds() const override { return bounds_; }
    std::optional<ui::DisplayInfo> display() const override
    {
        auto d = owner_.options_.primary;
        // Only the id is replaced: a named display keeps the primary's other values. Without a
        // primary the result is none, even when a name was given.
        if (d && display_name_)
            d->id = *display_name_;
        return d;
    }
    bool is_active() const override { return owner_.active_ == handle_; }
    bool is_visible() const override { return visible_; }
    bool is_minimized() const override { return minimized_; }
    void activate() override
    {
        visible_ = true;
        minimized_ = false;
        owner_.raise(handle_);
        owner_.active_ = handle_;
    }
    void minimize() override
    {
        // The window keeps its place in the stack, and no other window becomes active instead.
        minimized_ = true;
        if (owner_.active_ == handle_)
            owner_.active_.reset();
    }
    bool request_close() override
    {
        // True means that the handler agreed, not that the window is gone: it stays findable until
        // the deferred erase.
        if (!window_.should_close())
            return false;
        remove();
        return true;
    }
    void remove() override
    {
        // Repeated calls before the erase has run queue nothing more.
        if (std::exchange(removing_, true))
            return;
        // The deferred call holds the platform and the handle rather than this window, which the
        // erase destroys.
        auto* owner = &owner_;
        auto handle = handle_;
        app_.defer([owner, handle](ui::App& app) { owner->erase(app, handle); });
    }

    void set_bounds(ui::Bounds b) { bounds_ = b; }

private:
    HeadlessPlatform& owner_;
    ui::App& app_;
    WindowHandle handle_;
    ui::Window window_;
    ui::Bounds bounds_;
    std::optional<std::string> display_name_;
    bool visible_ = true;
    bool minimized_ = false;
    bool removing_ = false;
};

HeadlessPlatform::HeadlessPlatform()
    : HeadlessPlatform(Options {})
{
}
HeadlessPlatform::HeadlessPlatform(Options options)
    : options_(std::move(options))
{
}
HeadlessPlatform::~HeadlessPlatform() = default;

tarvo_base::Result<HostWindow*, std::string> HeadlessPlatform::open_window(
    ui::App& app, const WindowOpenOptions& options)
{
    if (options_.fail_open)
        return tarvo_base::fail(std::string("no display to open a window on"));
    // Handles count up from 1 and are not reused, so a handle kept after its window has closed
    // finds nothing, and neither does a default one with id 0.
    WindowHandle handle { next_id_++ };
    windows_.push_back(std::make_unique<Window>(*this, app, handle, options));
    // A new window starts at the back and comes to the front only when it is both shown and
    // focused.
    stack_.push_back(handle);
    if (options.show && options.focus) {
        raise(handle);
        active_ = handle;
    }
    // The pointer stays valid while other windows open, because the vector moves only the
    // unique_ptr; it ends with the erase.
    return static_cast<HostWindow*>(windows_.back().get());
}

HostWindow* HeadlessPlatform::find(WindowHandle handle)
{
    for (auto& w : windows_)
        if (w->handle() == handle)
            return w.get();
    return nullptr;
}

std::vector<WindowHandle> HeadlessPlatform::window_stack() const
{
    if (!options_.reports_stack)
        return {};
    return stack_;
}

void HeadlessPlatform::raise(WindowHandle handle)
{
    // Removed before it is inserted so that a handle is listed once: raising 1 in 3, 2, 1 gives 1,
    // 3, 2.
    std::erase(stack_, handle);
    stack_.insert(stack_.begin(), handle);
}

void HeadlessPlatform::erase(ui::App& app, WindowHandle handle)
{
    if (drawing_ == handle) {
        // The desktop platform keeps such a window's memory alive but destroys its surface while
        // the frame is still being presented; here it would be freed under the draw. Stop loudly.
        std::fprintf(stderr, "a window was removed while it drew its frame\n");
        std::abort();
    }
    auto it = std::find_if(
        windows_.begin(), windows_.end(), [&](auto& w) { return w->handle() == handle; });
    if (it == windows_.end())
        return;
    // Ownership is taken out first, so that find and window_count no longer see the window while
    // it is being destroyed.
    auto doomed = std::move(*it);
    windows_.erase(it);
    std::erase(stack_, handle);
    if (active_ == handle)
        active_.reset();
    doomed.reset();
    window_closed(app, handle);
}

bool HeadlessPlatform::user_close(WindowHandle handle)
{
    // False both for an unknown handle and for a handler that refuses.
    auto* w = find(handle);
    return w && w->request_close();
}

void HeadlessPlatform::redraw_all()
{
    // By handle: a window closed by another one's frame leaves the list while it is walked.
    std::vector<WindowHandle> handles;
    for (auto& w : windows_)
        handles.push_back(w->handle());
    for (auto handle : handles) {
        auto* w = find(handle);
        if (!w || !w->window().needs_redraw())
            continue;
        // Marks the window for the check in erase, and is cleared after the draw so that later
        // removals go through.
        drawing_ = handle;
        w->window().draw();
        drawing_.reset();
    }
}

void HeadlessPlatform::quit(ui::App& app)
{
    // On the first quit, quit_requested() is still false while the hooks run.
    run_quit_hooks(app);
    quit_ = true;
}

void HeadlessPlatform::hide_app()
{
    activity_log::logger("tarvo_ui")->info("hiding the application is not implemented");
}
void HeadlessPlatform::hide_other_apps()
{
    activity_log::logger("tarvo_ui")->info("hiding other applications is not implemented");
}
void HeadlessPlatform::unhide_other_apps()
{
    activity_log::logger("tarvo_ui")->info("showing all applications is not implemented");
}

} // namespace tarvo_ui::windows

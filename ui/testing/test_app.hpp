#pragma once

// Headless harness: an App on the deterministic test dispatcher with windows drawn into images.
// Windows are driven like a user would: by element id, through the same dispatch a platform
// window uses. Every simulate_* call settles the app (work, timers due, redraws) before and after.
// Needs a QGuiApplication (QT_QPA_PLATFORM=offscreen). Threading: the test thread only.

#include "ui/app.hpp"
#include "ui/platform.hpp"
#include "ui/test_dispatcher.hpp"
#include "ui/view.hpp"
#include "ui/window.hpp"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace ui {

class TestApp;

template <class E> struct entity_value;
template <class T> struct entity_value<Entity<T>> {
    using type = T;
};

class TestWindow {
public:
    TestWindow(TestApp& t, Window& w)
        : t_(&t)
        , w_(&w)
    {
    }
    Window& window() const { return *w_; }

    /// Bounds in the last frame of the element with this id (full path or last segment).
    std::optional<Bounds> find(std::string_view id) const { return w_->bounds_of(id); }
    /// Bounds of the id; fails the calling test through an assertion message when it is missing.
    Bounds bounds_of(std::string_view id) const;
    std::optional<Bounds> find_text(std::string_view text) const
    {
        return w_->scene().find_text(text);
    }

    void mouse_move(Point p, std::optional<MouseButton> pressed = std::nullopt, Modifiers m = {});
    void mouse_down(Point p, MouseButton b = MouseButton::Left, Modifiers m = {});
    void mouse_up(Point p, MouseButton b = MouseButton::Left, Modifiers m = {});
    void click_at(Point p, MouseButton b = MouseButton::Left, Modifiers m = {});
    /// Moves there, then presses and releases at the centre of the element's bounds.
    void click_on(std::string_view id, MouseButton b = MouseButton::Left, Modifiers m = {});
    /// Presses on the element, moves in `steps` equal steps to `to`, releases there.
    void simulate_drag(std::string_view from_id, Point to, int steps = 4);
    void simulate_drag(Point from, Point to, int steps = 4);
    void simulate_scroll(Point at, Point delta, bool lines = false);
    /// Space-separated chords ("ctrl-a enter"); printable keys carry their text.
    void simulate_keystrokes(std::string_view chords);
    /// Text committed through the focused input handler, as an input method would.
    void simulate_input(std::string_view text);
    /// Pre-edit text with its selection (UTF-16) through the focused input handler.
    void simulate_ime(std::string_view preedit, std::optional<Range16> selection);
    void simulate_file_drop(std::vector<std::filesystem::path> paths, Point at);
    /// Asks the should-close handler; true when the window would close.
    bool simulate_close();
    void save_png(const std::filesystem::path& path) const;

protected:
    TestApp* t_;
    Window* w_;
};

template <class V> class TestView : public TestWindow {
public:
    TestView(TestApp& t, Window& w, Entity<V> v)
        : TestWindow(t, w)
        , view_(std::move(v))
    {
    }
    const Entity<V>& view() const { return view_; }
    template <class F> decltype(auto) read(F&& f) const;
    template <class F> decltype(auto) update(F&& f);

private:
    Entity<V> view_;
};

class TestApp {
public:
    TestApp();
    ~TestApp();
    App& app() { return *app_; }
    TestDispatcher& dispatcher() { return *dispatcher_; }

    /// build(Window&, App&) -> Entity<V>: the root view of a new window of `size` logical pixels.
    template <class F> auto open_window(Size size, F&& build, float scale = 1)
    {
        auto& w = *windows_.emplace_back(std::make_unique<Window>(*app_, size, scale));
        auto view = app_->update([&](App& app) { return build(w, app); });
        w.set_root(view);
        run_until_parked();
        using V = typename entity_value<decltype(view)>::type;
        return TestView<V>(*this, w, view);
    }
    /// Runs foreground and background work and due timers, and redraws dirty windows, until idle.
    void run_until_parked();
    void advance_clock(Duration d);
    std::vector<Window*> windows() const;

private:
    std::shared_ptr<TestDispatcher> dispatcher_;
    std::unique_ptr<App> app_;
    std::vector<std::unique_ptr<Window>> windows_;
};

template <class V> template <class F> decltype(auto) TestView<V>::read(F&& f) const
{
    return f(view_.read(t_->app()));
}

template <class V> template <class F> decltype(auto) TestView<V>::update(F&& f)
{
    using R = decltype(view_.update(t_->app(), std::forward<F>(f)));
    if constexpr (std::is_void_v<R>) {
        view_.update(t_->app(), std::forward<F>(f));
        t_->run_until_parked();
    } else {
        R r = view_.update(t_->app(), std::forward<F>(f));
        t_->run_until_parked();
        return r;
    }
}

/// What the framework's clipboard holds now, read on the calling thread: how a test checks a
/// copy. Its text entry, else its image entry; nothing when it holds neither.
std::optional<ClipboardItem> clipboard_now();

} // namespace ui

#pragma once

// A main view of the program for the benchmarks that time it: painted off screen (the test
// harness, rendered to an image) or in a real window under X, unlocked over a prepared data
// folder, with ways to wait for the frame a change causes and to send keys.

#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/assets.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"
#include "ui/testing/test_app.hpp"
#include "widget-kit/kit/text_input/actions.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench_view {

using Clock = std::chrono::steady_clock;
using tarvo_ui::view::TarvoView;

inline double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

/// Prints "what  median … p95 … (min, max, samples); note" and gives the median and the p95.
inline std::pair<double, double> report(
    const std::string& what, std::vector<double> v, const char* note)
{
    if (v.empty()) {
        std::printf("%-64s failed\n", what.c_str());
        return { -1, -1 };
    }
    std::sort(v.begin(), v.end());
    const auto median = v[v.size() / 2];
    const auto p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
    std::printf("%-64s median %8.2f ms  p95 %8.2f  (min %.2f, max %.2f, %zu samples)%s%s\n",
        what.c_str(), median, p95, v.front(), v.back(), v.size(), *note ? "; " : "", note);
    return { median, p95 };
}

/// The machine's load averages over 1, 5 and 15 minutes, as "a b c".
inline std::string load_text()
{
    double load[3] = { 0, 0, 0 };
    (void)::getloadavg(load, 3);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

/// As `report` over all rounds' samples together, with the lowest and highest median of a
/// round (the spread of the rounds). A figure without samples prints nothing when `quiet`.
inline void report_rounds(const std::string& what, const std::vector<std::vector<double>>& rounds,
    const char* note, bool quiet = false)
{
    std::vector<double> all;
    double low = 1e300;
    double high = -1;
    for (auto v : rounds) {
        if (v.empty())
            continue;
        all.insert(all.end(), v.begin(), v.end());
        std::sort(v.begin(), v.end());
        low = std::min(low, v[v.size() / 2]);
        high = std::max(high, v[v.size() / 2]);
    }
    if (all.empty()) {
        if (!quiet)
            std::printf("%-64s failed\n", what.c_str());
        return;
    }
    std::sort(all.begin(), all.end());
    auto p95 = all[std::min(all.size() - 1, all.size() * 95 / 100)];
    std::printf("%-64s median %7.2f ms  p95 %7.2f  (min %.2f, max %.2f, %zu samples; round "
                "medians %.2f .. %.2f)%s%s\n",
        what.c_str(), all[all.size() / 2], p95, all.front(), all.back(), all.size(), low, high,
        *note ? "; " : "", note);
}

inline constexpr const char* BENCH_PASSWORD = "benchmark master password";

/// A data folder /tmp/torvane-<stem>-bench-XXXXXX holding the vault "Bench" (BENCH_PASSWORD),
/// removed when done.
struct BenchData {
    std::filesystem::path dir;
    explicit BenchData(const std::string& stem)
    {
        std::string templ = "/tmp/torvane-" + stem + "-bench-XXXXXX";
        dir = ::mkdtemp(templ.data());
        auto path = tarvo_core::vault::profile_path(dir, "Bench");
        std::filesystem::create_directories(path->parent_path());
        if (!tarvo_core::vault::create(*path, BENCH_PASSWORD, "bench")) {
            std::fprintf(stderr, "the vault was not made\n");
            std::abort();
        }
    }
    ~BenchData()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    BenchData(const BenchData&) = delete;
    BenchData& operator=(const BenchData&) = delete;
};

inline void prepare_app(ui::App& app)
{
    widget_kit::bundled_fonts::register_bundled_fonts(app.text_system());
    app.set_assets(std::make_shared<tarvo_ui::TarvoAssets>());
    app.bind_keys(widget_kit::kit::text_input::default_key_bindings());
}

/// A window of the main view and how to wait for its frames.
struct Driver {
    ui::App* app = nullptr;
    ui::Window* window = nullptr;
    ui::Entity<TarvoView> view;
    std::function<void()> pump; // runs the app's pending work once
    std::function<void()> settle; // runs the app until the window painted what was asked
    ui::QtWindow* platform = nullptr; // the real window on X, whose input entry points are used
    /// Lets this much of the app's time pass, its timers firing: the test clock off screen, the
    /// real one in a window.
    std::function<void(std::chrono::milliseconds)> pass {};

    template <class F> decltype(auto) update(F f)
    {
        return view.update(
            *app, [&](TarvoView& v, ui::Context<TarvoView>& cx) { return f(v, cx); });
    }
    /// Milliseconds from before `act` to the frame it causes, painted.
    double frame_after(const std::function<void()>& act)
    {
        auto t0 = Clock::now();
        act();
        settle();
        return ms_since(t0);
    }
    /// Runs the app until `done` holds (at most `bound`) and its frame is painted.
    bool until(const std::function<bool()>& done, std::chrono::seconds bound)
    {
        const auto end = Clock::now() + bound;
        while (!done()) {
            if (Clock::now() > end)
                return false;
            pump();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The frame of the change may already be painted within the last pump.
        if (window->needs_redraw())
            settle();
        return true;
    }
    /// A key as the keyboard sends it: one character, "space", or a named key.
    void key(const char* text)
    {
        auto k = *ui::Keystroke::parse(text);
        if (std::string(text).size() == 1)
            k.key_char = text;
        else if (std::string(text) == "space")
            k.key_char = " ";
        if (platform)
            platform->key_down(k);
        else
            window->dispatch_key_down(k);
    }
    void pointer(ui::MouseEvent e)
    {
        if (platform)
            platform->pointer(std::move(e));
        else
            window->dispatch_mouse(std::move(e));
    }
};

/// A left click in the middle of the element, as the pointer sends it.
inline bool click(Driver& d, std::string_view id)
{
    auto b = d.window->bounds_of(id);
    if (!b)
        return false;
    const auto p = b->center();
    d.pointer(ui::MouseMoveEvent { p, std::nullopt, {} });
    d.pointer(ui::MouseDownEvent { ui::MouseButton::Left, p, {}, 1 });
    d.pointer(ui::MouseUpEvent { ui::MouseButton::Left, p, {}, 1 });
    return true;
}

/// Opens the profile with its password in the view, as the unlock screen does.
inline void unlock(Driver& d, const std::filesystem::path& dir, const std::string& profile,
    const std::string& password)
{
    tarvo_ui::view::unlock::UnlockJob job;
    job.data_dir = dir;
    job.profile = profile;
    job.password = tarvo_base::SecretString(password);
    job.node_id = "bench";
    job.keep_unlocked = false;
    auto outcome = tarvo_ui::view::unlock::run_unlock_job(std::move(job));
    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        v.apply_unlock_outcome(std::move(outcome), profile, cx);
    });
    d.settle();
}

/// Builds the view in a window of `size` (on X when `x11`, else off screen) and runs `body`
/// with its driver. The QGuiApplication must exist.
inline void with_view(bool x11, ui::Size size, const std::string& title,
    const tarvo_ui::Launch& launch, const tarvo_ui::view::UiSession& session,
    const std::function<void(Driver&)>& body)
{
    if (x11) {
        auto dispatcher = std::make_shared<ui::QtDispatcher>(2);
        ui::App app(dispatcher);
        prepare_app(app);
        ui::WindowOptions wo;
        wo.title = title;
        wo.size = size;
        wo.frameless = true;
        auto win = std::make_unique<ui::QtWindow>(app, wo);
        auto v = app.update([&](ui::App& a) {
            return tarvo_ui::view::make_tarvo_view(a, win->window(), launch, session, std::nullopt);
        });
        win->set_root(v);
        Driver d { &app, &win->window(), v, {}, {}, win.get() };
        d.pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); };
        d.pass = [](std::chrono::milliseconds span) {
            const auto end = Clock::now() + span;
            while (Clock::now() < end) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        d.settle = [&] {
            auto before = win->window().frame_number();
            auto end = Clock::now() + std::chrono::seconds(5);
            do
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            while (Clock::now() < end
                && (!win->isExposed() || win->window().frame_number() == before));
        };
        d.settle();
        body(d);
        return;
    }
    ui::TestApp t;
    prepare_app(t.app());
    auto win = t.open_window(size, [&](ui::Window& w, ui::App& a) {
        return tarvo_ui::view::make_tarvo_view(a, w, launch, session, std::nullopt);
    });
    Driver d { &t.app(), &win.window(), win.view(), {}, {} };
    d.pump = [&] { t.run_until_parked(); };
    d.pass = [&](std::chrono::milliseconds span) {
        t.advance_clock(span);
        t.run_until_parked();
        // What the timers started on the blocking threads gets its time too.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        t.run_until_parked();
    };
    d.settle = [&] {
        t.run_until_parked();
        QImage image = win.window().render_image();
        (void)image;
    };
    body(d);
}

} // namespace bench_view

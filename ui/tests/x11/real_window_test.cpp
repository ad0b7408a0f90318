// A real window under the X server of the test servers: it opens, draws a sample view, takes
// clicks and keys sent through the X server (xdotool, XTEST), and keeps itself open when its
// should-close handler refuses. A screenshot of the screen is saved for inspection. Frames that
// repaint only what changed leave on screen what a full repaint would. While
// nothing changes the window sleeps: no timer, posted call or update request reaches the UI
// thread until a notify, an element's timer, a focus change or an animation asks for a frame,
// and a frame that answers a key is not held back by the pacing of frames in a burst.

#include "testing/server_env.hpp"

#include "ui/animation.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"
#include "ui/tests/damage_sample.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"
#include "ui/x11_keys.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

UI_ACTION(sample, NewTab)

namespace {

using namespace ui;

struct Sample {
    FocusHandle focus = FocusHandle::create();
    int clicks = 0, new_tabs = 0;
    std::string typed;
    bool allow_close = false;
    AnyElement render(Window& w, Context<Sample>& cx)
    {
        auto self = cx.weak_entity();
        auto edit = [self](App& app, auto f) {
            self.update(app, [&](Sample& s, Context<Sample>& c) {
                f(s);
                c.notify();
            });
        };
        if (!w.focused_id())
            w.focus(focus);
        return into_element(
            div()
                .id("root")
                .size_full()
                .flex()
                .flex_col()
                .gap(16)
                .p(24)
                .bg(rgba(0xf4f5f7ff))
                .track_focus(focus)
                .key_context("Sample")
                .text_color(black())
                .font_family(ui_test::mono_family)
                .text_size(18)
                .on_key_down([edit](const KeyDownEvent& e, Window&, App& app) {
                    if (e.keystroke.key_char)
                        edit(app, [&](Sample& s) { s.typed += *e.keystroke.key_char; });
                })
                .on_action<sample::NewTab>([edit](const sample::NewTab&, Window&, App& app) {
                    edit(app, [](Sample& s) { ++s.new_tabs; });
                })
                .child(div()
                           .id("sample_button")
                           .w(200)
                           .h(48)
                           .rounded(8)
                           .bg(rgba(0x2f6fedff))
                           .text_color(white())
                           .flex()
                           .items_center()
                           .justify_center()
                           .cursor_pointer()
                           .hover([](Style& s) { s.bg(rgba(0x1d4fc4ff)); })
                           .on_click([edit](const ClickEvent&, Window&, App& app) {
                               edit(app, [](Sample& s) { ++s.clicks; });
                           })
                           .child("Press " + std::to_string(clicks)))
                .child("Typed: " + typed)
                .child("New tabs: " + std::to_string(new_tabs)));
    }
};

// Made by the first test that has a display; ended before static destruction, where Qt's own
// globals may already be gone.
std::unique_ptr<QGuiApplication> qt_application;

class QtTeardown : public testing::Environment {
public:
    void TearDown() override { qt_application.reset(); }
};
[[maybe_unused]] testing::Environment* const qt_teardown
    = testing::AddGlobalTestEnvironment(new QtTeardown);

QGuiApplication& qt_app(const std::string& display)
{
    if (!qt_application) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "ui_x11_tests";
        static char* argv[] = { name, nullptr };
        qt_application = std::make_unique<QGuiApplication>(argc, argv);
    }
    return *qt_application;
}

// Runs the event loop until `done` holds or the bound passes.
template <class F>
bool pump_until(F done, std::chrono::milliseconds bound = std::chrono::milliseconds(5000))
{
    auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done())
            return true;
        QThread::msleep(5);
    }
    return done();
}

int run(const QStringList& args, QString* out = nullptr)
{
    QProcess p;
    p.start(args.front(), args.mid(1));
    if (!p.waitForFinished(10000))
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return p.exitCode();
}

TEST(RealWindow, OpensDrawsTakesInputAndHonoursShouldClose)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    qt_app(display);
    auto dispatcher = std::make_shared<QtDispatcher>(1);
    App app(dispatcher);
    ui_test::register_test_fonts(app.text_system());
    app.bind_keys({ KeyBinding("ctrl-shift-t", sample::NewTab {}) });
    auto view = app.new_entity(Sample {});
    WindowOptions options;
    options.title = "ui-x11-sample";
    options.size = { 480, 320 };
    options.position = Point { 40, 40 };
    options.min_size = { 320, 200 };
    auto win = std::make_unique<QtWindow>(app, options);
    win->set_root(view);
    win->window().on_should_close([view](Window&, App& a) { return view.read(a).allow_close; });
    ASSERT_TRUE(pump_until([&] { return win->isExposed() && win->window().frame_number() > 0; }));
    EXPECT_EQ(win->minimumSize(), QSize(320, 200));

    QString id;
    ASSERT_TRUE(pump_until([&] {
        return run({ "xdotool", "search", "--onlyvisible", "--name", "^ui-x11-sample$" }, &id) == 0
            && !id.isEmpty();
    })) << "the window is not visible on the X server";
    id = id.split('\n').front();
    ASSERT_EQ(run({ "xdotool", "windowfocus", "--sync", id }), 0);
    ASSERT_TRUE(pump_until([&] { return win->isActive(); }));
    EXPECT_EQ(window_stack().front(), win.get());

    // The button sits at (24, 24) in the window: click its middle through the X server.
    auto button = win->window().bounds_of("sample_button");
    ASSERT_TRUE(button);
    QString x = QString::number(int(button->center().x)),
            y = QString::number(int(button->center().y));
    ASSERT_EQ(run({ "xdotool", "mousemove", "--window", id, x, y, "click", "1" }), 0);
    ASSERT_TRUE(pump_until([&] { return view.read(app).clicks == 1; })) << "click not received";
    ASSERT_EQ(run({ "xdotool", "type", "--delay", "20", "hi" }), 0);
    ASSERT_EQ(run({ "xdotool", "key", "ctrl+shift+t" }), 0);
    ASSERT_TRUE(pump_until([&] {
        return view.read(app).typed == "hi" && view.read(app).new_tabs == 1;
    })) << "typed \""
        << view.read(app).typed << "\", new tabs " << view.read(app).new_tabs;
    pump_until([&] { return !win->window().needs_redraw(); }, std::chrono::milliseconds(500));
    pump_until([] { return false; }, std::chrono::milliseconds(200));

    std::filesystem::path shot = std::filesystem::path(UI_TEST_OUTPUT_DIR) / "x11_window.png";
    std::filesystem::create_directories(shot.parent_path());
    ASSERT_EQ(run({ "/usr/bin/import", "-display", QString::fromStdString(display), "-window",
                  "root", QString::fromStdString(shot.string()) }),
        0);
    EXPECT_TRUE(std::filesystem::file_size(shot) > 0);

    // A second window activated goes to the front of the stack; the first comes back when focused.
    WindowOptions second_options;
    second_options.title = "ui-x11-second";
    second_options.size = { 200, 120 };
    second_options.position = Point { 600, 40 };
    second_options.frameless = true;
    auto second = std::make_unique<QtWindow>(app, second_options);
    second->set_root(app.new_entity(Sample {}));
    QString second_id;
    ASSERT_TRUE(pump_until([&] {
        return run({ "xdotool", "search", "--onlyvisible", "--name", "^ui-x11-second$" },
                   &second_id)
            == 0
            && !second_id.isEmpty();
    }));
    ASSERT_EQ(run({ "xdotool", "windowfocus", "--sync", second_id.split('\n').front() }), 0);
    ASSERT_TRUE(pump_until([&] { return second->isActive(); }));
    EXPECT_EQ(window_stack(), (std::vector<QtWindow*> { second.get(), win.get() }));
    ASSERT_EQ(run({ "xdotool", "windowfocus", "--sync", id }), 0);
    ASSERT_TRUE(pump_until([&] { return win->isActive(); }));
    EXPECT_EQ(window_stack(), (std::vector<QtWindow*> { win.get(), second.get() }));
    second.reset();
    EXPECT_EQ(window_stack(), std::vector<QtWindow*> { win.get() });

    // The handler refuses: the window stays; once it agrees, the window closes.
    EXPECT_FALSE(win->request_close());
    pump_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(win->isVisible());
    view.update(app, [](Sample& s, Context<Sample>&) { s.allow_close = true; });
    EXPECT_TRUE(win->request_close());
    EXPECT_FALSE(win->isVisible());
    win.reset();
}

struct SampleSteps {
    std::shared_ptr<ScrollHandle> scroll = ScrollHandle::create();
    damage_sample::Look look;
    AnyElement render(Window&, Context<SampleSteps>&)
    {
        return damage_sample::sample(scroll, look);
    }
};

TEST(RealWindow, PartialFramesOnScreenEqualAFullRepaint)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    qt_app(display);
    auto dispatcher = std::make_shared<QtDispatcher>(1);
    App app(dispatcher);
    ui_test::register_test_fonts(app.text_system());
    auto view = app.new_entity(SampleSteps {});
    WindowOptions options;
    options.title = "ui-x11-damage";
    options.size = { 480, 400 };
    options.position = Point { 700, 300 };
    options.focus = false;
    auto win = std::make_unique<QtWindow>(app, options);
    win->set_root(view);
    ASSERT_TRUE(pump_until([&] { return win->isExposed() && win->window().frame_number() > 0; }));
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    QString id;
    ASSERT_TRUE(pump_until([&] {
        return run({ "xdotool", "search", "--onlyvisible", "--name", "^ui-x11-damage$" }, &id) == 0
            && !id.isEmpty();
    }));
    id = id.split('\n').front();

    const std::vector<std::function<void(damage_sample::Look&)>> steps = {
        [](damage_sample::Look& l) { l.caret = false; },
        [](damage_sample::Look& l) { l.field = "abcd"; },
        [](damage_sample::Look& l) { l.caret = true; },
        [](damage_sample::Look& l) { l.scrolled = 1; },
        [](damage_sample::Look& l) { l.cell = "changed"; },
        [](damage_sample::Look& l) { l.scrolled = 3; },
        [](damage_sample::Look& l) { l.field = "ab"; },
    };
    int partial = 0;
    const QRect whole(0, 0, 480, 400);
    for (const auto& step : steps) {
        auto presented = win->presented_frames();
        view.update(app, [&](SampleSteps& s, Context<SampleSteps>& cx) {
            step(s.look);
            cx.notify();
        });
        ASSERT_TRUE(pump_until([&] { return win->presented_frames() > presented; }));
        const auto& damage = win->last_damage();
        EXPECT_FALSE(damage.empty());
        if (!(damage.size() == 1 && damage.front() == whole))
            ++partial;
    }
    EXPECT_GE(partial, int(steps.size()) - 1) << "frames that repainted only a part";
    pump_until([] { return false; }, std::chrono::milliseconds(200));

    std::filesystem::path shot
        = std::filesystem::path(UI_TEST_OUTPUT_DIR) / "x11_partial_frames.png";
    std::filesystem::create_directories(shot.parent_path());
    ASSERT_EQ(run({ "/usr/bin/import", "-display", QString::fromStdString(display), "-window", id,
                  QString::fromStdString(shot.string()) }),
        0);
    QImage on_screen(QString::fromStdString(shot.string()));
    ASSERT_EQ(on_screen.size(), QSize(480, 400));
    QImage full = win->window().render_image();
    long diff = damage_sample::differing_pixels(on_screen, full);
    EXPECT_LT(diff, 480L * 400 / 500) << "pixels that differ from a full repaint: " << diff;
    win.reset();
}

// The System V shared memory segments this process made that still exist.
static int own_segments()
{
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line); // the header
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
        if (fields >> key >> id >> perms >> size >> cpid && cpid == long(::getpid()))
            ++n;
    }
    return n;
}

// Frames handed to the X server through shared memory, and through Qt's backing store where
// the surface is turned off, show on screen what a full repaint draws, across resizes that
// keep the segment and ones that need a bigger one; once the window closes, no segment of
// this process is left.
TEST(RealWindow, FramesOnScreenFollowResizesAndLeaveNoSharedSegment)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    qt_app(display);
    auto dispatcher = std::make_shared<QtDispatcher>(1);
    App app(dispatcher);
    ui_test::register_test_fonts(app.text_system());
    for (const bool shared : { true, false }) {
        SCOPED_TRACE(shared ? "shared memory" : "backing store");
        if (shared)
            unsetenv("TORVANE_NO_SHM");
        else
            setenv("TORVANE_NO_SHM", "1", 1);
        const int segments_before = own_segments();
        auto view = app.new_entity(SampleSteps {});
        WindowOptions options;
        options.title = "ui-x11-resize";
        options.size = { 480, 400 };
        options.position = Point { 60, 300 };
        options.focus = false;
        auto win = std::make_unique<QtWindow>(app, options);
        win->set_root(view);
        ASSERT_TRUE(
            pump_until([&] { return win->isExposed() && win->window().frame_number() > 0; }));
        EXPECT_EQ(win->presents_shared(), shared);
        QString id;
        ASSERT_TRUE(pump_until([&] {
            return run({ "xdotool", "search", "--onlyvisible", "--name", "^ui-x11-resize$" }, &id)
                == 0
                && !id.isEmpty();
        }));
        id = id.split('\n').front();
        // Larger than the first segment, back within it, then a change that repaints a part.
        const std::vector<QSize> sizes = { { 640, 480 }, { 500, 420 }, { 300, 240 } };
        int step = 0;
        for (const QSize size : sizes) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            win->resize(size);
            ASSERT_TRUE(pump_until([&] {
                return win->window().viewport_size().width == float(size.width())
                    && win->window().viewport_size().height == float(size.height())
                    && !win->window().needs_redraw();
            }));
            auto presented = win->presented_frames();
            view.update(app, [&](SampleSteps& st, Context<SampleSteps>& cx) {
                st.look.field = std::string(std::size_t(++step), 'x');
                cx.notify();
            });
            ASSERT_TRUE(pump_until([&] { return win->presented_frames() > presented; }));
            pump_until([] { return false; }, std::chrono::milliseconds(200));
            std::filesystem::path shot
                = std::filesystem::path(UI_TEST_OUTPUT_DIR) / "x11_resized.png";
            std::filesystem::create_directories(shot.parent_path());
            ASSERT_EQ(run({ "/usr/bin/import", "-display", QString::fromStdString(display),
                          "-window", id, QString::fromStdString(shot.string()) }),
                0);
            QImage on_screen(QString::fromStdString(shot.string()));
            ASSERT_EQ(on_screen.size(), size);
            const long diff
                = damage_sample::differing_pixels(on_screen, win->window().render_image());
            EXPECT_LT(diff, long(size.width()) * size.height() / 500)
                << "pixels that differ from a full repaint: " << diff;
        }
        EXPECT_EQ(win->presents_shared(), shared);
        win.reset();
        EXPECT_TRUE(pump_until([&] { return own_segments() == segments_before; }))
            << own_segments() - segments_before << " segments left";
    }
    unsetenv("TORVANE_NO_SHM");
}

// Everything that wakes the UI thread: timers, posted calls and requests to paint.
class WakeCounter final : public QObject {
public:
    WakeCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~WakeCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int take() { return std::exchange(wakes_, 0); }
    int take_timers() { return std::exchange(timers_, 0); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Timer:
            ++timers_;
            ++wakes_;
            break;
        case QEvent::MetaCall:
        case QEvent::UpdateRequest:
        case QEvent::Paint:
            ++wakes_;
            break;
        default:
            break;
        }
        return false;
    }

private:
    int wakes_ = 0;
    int timers_ = 0;
};

struct Still {
    int count = 0;
    int keys = 0;
    bool animate = false;
    AnyElement render(Window&, Context<Still>& cx)
    {
        auto self = cx.weak_entity();
        auto root = div()
                        .id("still")
                        .key_context("Still")
                        .on_key_down([self](const KeyDownEvent&, Window&, App& app) {
                            self.update(app, [](Still& s, Context<Still>& c) {
                                ++s.keys;
                                c.notify();
                            });
                        })
                        .size_full()
                        .p(16)
                        .bg(white())
                        .text_color(black())
                        .font_family(ui_test::mono_family)
                        .text_size(16)
                        .child("count " + std::to_string(count))
                        .child("keys " + std::to_string(keys));
        if (animate)
            root = std::move(root).child(with_animation("slide",
                Animation { std::chrono::milliseconds(400) }, div().h(8).bg(black()),
                [](Div d, float t) { return std::move(d).w(400 * t); }));
        return into_element(std::move(root));
    }
};

class IdleWindow : public testing::Test {
protected:
    void open(const std::string& display)
    {
        qt_app(display);
        wakes = std::make_unique<WakeCounter>();
        dispatcher = std::make_shared<QtDispatcher>(1);
        app = std::make_unique<App>(dispatcher);
        ui_test::register_test_fonts(app->text_system());
        view = app->new_entity(Still {});
        WindowOptions options;
        options.title = "ui-x11-idle";
        options.size = { 320, 160 };
        options.position = Point { 40, 420 };
        options.focus = false;
        win = std::make_unique<QtWindow>(*app, options);
        win->set_root(*view);
        ASSERT_TRUE(pump_until([&] { return win->isExposed() && frames() > 0; }));
        settle();
    }
    void TearDown() override
    {
        win.reset();
        view.reset();
        app.reset();
        wakes.reset();
    }
    std::uint64_t frames() { return win->window().frame_number(); }
    // Lets the first frames, the expose and the window manager's events pass.
    void settle()
    {
        pump_until([&] { return !win->window().needs_redraw(); }, std::chrono::milliseconds(1000));
        pump_until([] { return false; }, std::chrono::milliseconds(300));
    }
    void notify()
    {
        view->update(*app, [](Still& s, Context<Still>& cx) {
            ++s.count;
            cx.notify();
        });
    }
    // Runs the event loop without a pause until the window presented another frame.
    bool presented_after(std::uint64_t presented)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (win->presented_frames() == presented && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return win->presented_frames() > presented;
    }
    // Wakes of the UI thread over a span in which nothing happens.
    int idle_wakes(std::chrono::milliseconds span)
    {
        wakes->take();
        pump_until([] { return false; }, span);
        return wakes->take();
    }

    std::shared_ptr<QtDispatcher> dispatcher;
    std::unique_ptr<App> app;
    std::optional<Entity<Still>> view;
    std::unique_ptr<QtWindow> win;
    std::unique_ptr<WakeCounter> wakes;
};

TEST_F(IdleWindow, SleepsUntilANotifyATimerOrAFocusChangeAsksForAFrame)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    ASSERT_NO_FATAL_FAILURE(open(display));
    auto drawn = frames();
    EXPECT_EQ(idle_wakes(std::chrono::milliseconds(600)), 0);
    EXPECT_EQ(frames(), drawn);

    // A notify from a background thread, posted to the UI thread as the views do.
    std::atomic<bool> sent = false;
    dispatcher->post_background([&] {
        dispatcher->post([&] {
            view->update(*app, [](Still& s, Context<Still>& cx) {
                s.count = 1;
                cx.notify();
            });
        });
        sent = true;
    });
    ASSERT_TRUE(pump_until([&] { return frames() > drawn; })) << "a notify drew nothing";
    EXPECT_TRUE(win->window().scene().find_text("count 1"));
    settle();

    // An element's timer: the frame comes at its deadline, not before.
    drawn = frames();
    auto asked = std::chrono::steady_clock::now();
    win->window().refresh_after(std::chrono::milliseconds(300));
    ASSERT_TRUE(pump_until([&] { return frames() > drawn; })) << "the timer drew nothing";
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(290));
    settle();

    // Focus moved by a task rather than by input.
    drawn = frames();
    auto handle = win->window().focus_handle();
    dispatcher->post([&] { win->window().focus(handle); });
    ASSERT_TRUE(pump_until([&] { return frames() > drawn; })) << "a focus change drew nothing";
    settle();
    EXPECT_EQ(idle_wakes(std::chrono::milliseconds(400)), 0);
    EXPECT_TRUE(sent);
}

// Frames asked for one right behind the other (a flood of output) are paced by a timer once
// they have followed each other for a while; the first frames after a quiet moment or a key
// (the echo of what the key sent, in however many pieces it comes) are not held back, and a
// key that changes what is shown is answered by a frame at once even in a burst. The key goes
// through the window's own key handler without the X server, whose round trip would end the
// burst.
TEST_F(IdleWindow, AKeyIsAnsweredAtOnceWhileFramesThatFollowEachOtherArePaced)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    ASSERT_NO_FATAL_FAILURE(open(display));
    // Frames one right behind the other, each asked for as soon as the last one is shown; the
    // timers the pacing took.
    auto back_to_back = [&](int count) {
        wakes->take_timers();
        for (int i = 0; i < count; ++i) {
            const auto presented = win->presented_frames();
            notify();
            if (!presented_after(presented))
                return -1;
        }
        return wakes->take_timers();
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(back_to_back(4), 0) << "frames after a quiet moment waited";
        // Past the free run the frames are paced.
        const auto began = std::chrono::steady_clock::now();
        int paced = 0;
        while (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(60))
            paced += back_to_back(1);
        EXPECT_GT(paced, 0) << "a burst of frames was never paced";
        auto presented = win->presented_frames();
        notify();
        wakes->take_timers();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QCoreApplication::sendEvent(win.get(), &press);
        ASSERT_TRUE(presented_after(presented));
        EXPECT_EQ(wakes->take_timers(), 0) << "the key's frame waited for the pacing timer";
        EXPECT_TRUE(win->window().scene().find_text("keys " + std::to_string(round + 1)));
        EXPECT_EQ(back_to_back(3), 0) << "the frames after the key's waited";
        settle();
    }
}

// The X events that reach Qt's connection (and wake its X event thread and the UI thread).
class XEventCounter final : public QAbstractNativeEventFilter {
public:
    XEventCounter() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~XEventCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    int take() { return std::exchange(events_, 0); }

protected:
    bool nativeEventFilter(const QByteArray& type, void*, qintptr*) override
    {
        if (type == "xcb_generic_event_t")
            ++events_;
        return false;
    }

private:
    int events_ = 0;
};

// A frame handed over through shared memory brings nothing back to Qt's connection: the
// server's word that it read the frame is taken up by the next frame, and the frames that
// follow each other wait for nothing.
TEST_F(IdleWindow, SharedFramesBringNoEventToTheUiThread)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    ASSERT_NO_FATAL_FAILURE(open(display));
    ASSERT_TRUE(win->presents_shared());
    XEventCounter events;
    const auto drawn = frames();
    for (int i = 0; i < 20; ++i) {
        const auto presented = win->presented_frames();
        notify();
        ASSERT_TRUE(presented_after(presented)) << "frame " << i << " was not presented";
        pump_until([] { return false; }, std::chrono::milliseconds(20));
    }
    EXPECT_EQ(frames() - drawn, 20u);
    EXPECT_EQ(events.take(), 0) << "X events came in for frames alone";
    EXPECT_TRUE(win->window().scene().find_text("count 20"));
    EXPECT_TRUE(win->presents_shared());
}

// Records what reaches a focused element: each key down with its text and held flag, and each
// change of the modifiers.
struct KeyLog {
    FocusHandle focus = FocusHandle::create();
    std::vector<std::string> log;
    AnyElement render(Window& w, Context<KeyLog>& cx)
    {
        auto self = cx.weak_entity();
        auto add = [self](App& app, std::string line) {
            self.update(app, [&](KeyLog& k, Context<KeyLog>&) { k.log.push_back(line); });
        };
        if (!w.focused_id())
            w.focus(focus);
        return into_element(
            div()
                .id("keys")
                .size_full()
                .track_focus(focus)
                .on_key_down([add](const KeyDownEvent& e, Window&, App& app) {
                    const Modifiers& m = e.keystroke.modifiers;
                    add(app,
                        std::string(m.control ? "ctrl-" : "") + (m.alt ? "alt-" : "")
                            + (m.shift ? "shift-" : "") + (m.platform ? "super-" : "")
                            + e.keystroke.key + " [" + e.keystroke.key_char.value_or("-") + "]"
                            + (e.is_held ? " held" : ""));
                })
                .on_modifiers_changed([add](const ModifiersChangedEvent& e, Window&, App& app) {
                    add(app,
                        e.modifiers.shift       ? "mods shift"
                            : e.modifiers.any() ? "mods other"
                                                : "mods none");
                }));
    }
};

// The keys a window takes from the X server's events ahead of Qt reach its elements as Qt's
// own key path delivers them: the same keystrokes, texts and modifier changes, in the same
// order with the keys left to Qt (Control and Alt chords, keypad keys, a dead key and the
// key after it, a key whose symbol the test remaps on the server).
TEST(RealWindow, KeysTakenFromTheServerAreTheKeysQtDelivers)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    qt_app(display);
    auto dispatcher = std::make_shared<QtDispatcher>(1);
    App app(dispatcher);
    auto view = app.new_entity(KeyLog {});
    WindowOptions options;
    options.title = "ui-x11-keys";
    options.size = { 200, 120 };
    options.position = Point { 60, 60 };
    auto win = std::make_unique<QtWindow>(app, options);
    win->set_root(view);
    QString id;
    ASSERT_TRUE(pump_until([&] {
        return run({ "xdotool", "search", "--onlyvisible", "--name", "^ui-x11-keys$" }, &id) == 0
            && !id.isEmpty();
    }));
    ASSERT_EQ(run({ "xdotool", "windowfocus", "--sync", id.split('\n').front() }), 0);
    ASSERT_TRUE(pump_until([&] { return win->isActive(); }));

    const QStringList keys { "m", "shift+m", "1", "shift+1", "bracketleft", "shift+grave", "space",
        "BackSpace", "Return", "Tab", "shift+Tab", "Escape", "Delete", "Insert", "Up", "shift+Left",
        "Home", "Next", "F5", "shift+F2", "ctrl+c", "alt+x", "ctrl+shift+Up", "KP_1", "KP_Enter",
        "dead_acute", "e", "z", "eacute", "Shift_L", "x", "y", "w", "v", "q" };
    // Typed while the loop runs, each key comes on its own; typed while it is busy, they come
    // in one batch, where the keys taken must not overtake those Qt holds in its queue.
    enum class Pace { Live, Batch };
    auto type_all = [&](bool taken, Pace pace) {
        set_x11_keys_enabled(taken);
        view.update(app, [](KeyLog& k, Context<KeyLog>&) { k.log.clear(); });
        const auto before = x11_keys_taken();
        QStringList args { "key", "--delay", "30" };
        args += keys;
        if (pace == Pace::Batch) {
            EXPECT_EQ(run(QStringList { "xdotool" } + args), 0);
        } else {
            QProcess xdotool;
            xdotool.start("xdotool", args);
            EXPECT_TRUE(pump_until([&] { return xdotool.state() == QProcess::NotRunning; },
                std::chrono::milliseconds(10000)));
            EXPECT_EQ(xdotool.exitCode(), 0);
        }
        // The last key is "q": wait for it.
        EXPECT_TRUE(pump_until([&] {
            const auto& log = view.read(app).log;
            return !log.empty() && log.back().starts_with("q ");
        })) << "the keys did not all arrive";
        pump_until([] { return false; }, std::chrono::milliseconds(100));
        std::string lines;
        for (const auto& line : view.read(app).log)
            lines += line + "\n";
        return std::pair { lines, x11_keys_taken() - before };
    };
    const auto [by_qt, none] = type_all(false, Pace::Live);
    const auto [taken, count] = type_all(true, Pace::Live);
    const auto [batch_by_qt, batch_none] = type_all(false, Pace::Batch);
    const auto [batch, batch_count] = type_all(true, Pace::Batch);
    set_x11_keys_enabled(true);
    EXPECT_EQ(none + batch_none, 0u);
    EXPECT_EQ(taken, by_qt);
    EXPECT_EQ(batch, batch_by_qt);
    // Press and release of m, M, 1, !, [, ~, space, BackSpace, Return, Tab, Backtab, Escape,
    // Delete, Insert, Up, shift+Left, Home, Next, F5, shift+F2 (the X server's map has F2 in
    // both columns), v and q; not the chords, keypad keys, the dead key and the six keys after
    // it (a compose sequence), the remapped eacute or Shift alone.
    EXPECT_EQ(count, 2u * 22);
    EXPECT_LT(batch_count, count);
    for (const char* line : { "shift-m [M]\n", "shift-tab [-]\n", "ctrl-c [-]\n", "v [v]\n" })
        EXPECT_NE(taken.find(line), std::string::npos) << line;

    // A key taken here still tells the window manager that the user is typing, as Qt does.
    const QString wid = id.split('\n').front();
    auto user_time = [&] {
        QString out;
        run({ "xprop", "-id", wid, "_NET_WM_USER_TIME_WINDOW" }, &out);
        QString window = wid;
        if (out.contains("window id # "))
            window = out.section("window id # ", 1).trimmed();
        run({ "xprop", "-id", window, "_NET_WM_USER_TIME" }, &out);
        return out.section(" = ", 1).trimmed();
    };
    pump_until([] { return false; }, std::chrono::milliseconds(1100));
    const QString before_key = user_time();
    QProcess one;
    one.start("xdotool", { "key", "n" });
    EXPECT_TRUE(pump_until([&] {
        const auto& log = view.read(app).log;
        return !log.empty() && log.back().starts_with("n ");
    }));
    one.waitForFinished();
    EXPECT_TRUE(pump_until([&] { return user_time() != before_key; }))
        << "the user time stayed " << before_key.toStdString();
}

// A frame asked for by a posted task is drawn once the tasks queued with it have run; tasks
// that follow each other without a pause still let frames through at the frames' pace.
TEST_F(IdleWindow, TasksThatFollowEachOtherWithoutAPauseLetFramesThrough)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    ASSERT_NO_FATAL_FAILURE(open(display));
    bool stop = false;
    int runs = 0;
    std::function<void()> next = [&] {
        ++runs;
        notify();
        // Queued before this one ends: the queue is never empty at the end of a task.
        if (!stop)
            dispatcher->post(next);
    };
    const auto drawn = frames();
    dispatcher->post(next);
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    const auto during = frames() - drawn;
    stop = true;
    settle();
    EXPECT_GT(runs, 100);
    EXPECT_GE(during, 5u) << runs << " tasks ran";
    EXPECT_TRUE(win->window().scene().find_text("count " + std::to_string(runs)));
}

TEST_F(IdleWindow, AnAnimationDrawsPacedFramesUntilItEnds)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    ASSERT_NO_FATAL_FAILURE(open(display));
    auto before = frames();
    auto started = std::chrono::steady_clock::now();
    view->update(*app, [](Still& s, Context<Still>& cx) {
        s.animate = true;
        cx.notify();
    });
    ASSERT_TRUE(pump_until([&] {
        return frames() > before && !win->window().animation_requested();
    })) << "the animation never ended";
    auto took = std::chrono::steady_clock::now() - started;
    auto drawn = frames() - before;
    // Frames come at the animation pace (a loaded machine draws fewer, never more).
    auto paced = std::uint64_t(took / Window::animation_interval) + 2;
    EXPECT_GE(drawn, 3u) << "the animation did not move";
    EXPECT_LE(drawn, paced) << drawn << " frames in "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                            << " ms";
    settle();
    EXPECT_EQ(idle_wakes(std::chrono::milliseconds(400)), 0);
}

} // namespace

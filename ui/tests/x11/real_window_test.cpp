// A real window under the X server of the test servers: it opens, draws a sample view, takes
// clicks and keys sent through the X server (xdotool, XTEST), and keeps itself open when its
// should-close handler refuses. A screenshot of the screen is saved for inspection.

#include "testing/server_env.hpp"

#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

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

} // namespace

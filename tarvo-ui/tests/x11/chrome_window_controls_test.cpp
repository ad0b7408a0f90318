// The title strip of a real frameless window under the X server of the test servers: clicks
// sent through the X server reach its buttons; the maximise button maximises and restores the
// window and swaps its icon, the minimise button iconifies it, the close button asks first and
// closes the window only when allowed, and a press and drag on the bare strip asks for an
// interactive move. The test X server runs no window manager, so the move is requested but
// nobody performs it (nor resizes a maximised window); the test checks the requests and the
// window's reported state, not its place on the screen.

#include "testing/server_env.hpp"

#include "tarvo-ui/tests/chrome_fixture.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/status_bar.hpp"
#include "tarvo-ui/view/chrome/title_strip.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"
#include "ui/ui.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace ui;
using namespace tarvo_ui::view::chrome;

struct Chrome {
    widget_kit::theme::AppTheme theme;
    bool drag_armed = false;
    bool allow_close = false;
    int asked = 0, moves_started = 0;
    std::shared_ptr<WindowControls> controls;

    AnyElement render(Window& w, Context<Chrome>& cx)
    {
        if (!controls)
            controls = platform_controls(w);
        auto weak = cx.weak_entity();
        TitleStripActions a;
        a.redraw = [weak](Window&, App& app) {
            weak.update(app, [](Chrome&, Context<Chrome>& c) { c.notify(); });
        };
        a.set_drag_armed = [weak](App& app, bool armed, bool redraw) {
            weak.update(app, [&](Chrome& s, Context<Chrome>& c) {
                s.drag_armed = armed;
                if (redraw)
                    c.notify();
            });
        };
        a.take_drag_armed = [weak](App& app) {
            return weak
                .update(app,
                    [](Chrome& s, Context<Chrome>&) {
                        const bool was = std::exchange(s.drag_armed, false);
                        if (was)
                            ++s.moves_started;
                        return was;
                    })
                .value_or(false);
        };
        a.should_close = [weak](Window&, App& app) {
            return weak
                .update(app,
                    [](Chrome& s, Context<Chrome>&) {
                        ++s.asked;
                        return s.allow_close;
                    })
                .value_or(false);
        };
        TitleStripData d;
        d.vault = "Personal";
        a.controls = controls;
        const bool maximized = controls && controls->is_maximized();
        StatusBarData bar;
        bar.vault = "Personal";
        return into_element(
            div()
                .size_full()
                .flex()
                .flex_col()
                .bg(tarvo_ui::view::components::col(theme.surface.canvas))
                .child(render_title_strip(tarvo_ui::view::components::Look { theme, {} }, d, a,
                    into_element(div()), maximized))
                .child(div().flex_1())
                .child(render_status_bar(tarvo_ui::view::components::Look { theme, {} }, bar, {})));
    }
};

std::unique_ptr<QGuiApplication> qt_application;

class QtTeardown : public testing::Environment {
public:
    void TearDown() override { qt_application.reset(); }
};
[[maybe_unused]] testing::Environment* const qt_teardown
    = testing::AddGlobalTestEnvironment(new QtTeardown);

// Made for this test and ended with it (other window tests of the binary make their own);
// an application another test left running is used as it is.
void qt_app(const std::string& display)
{
    if (qt_application || QCoreApplication::instance())
        return;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "tarvo_ui_x11_tests";
    static char* argv[] = { name, nullptr };
    qt_application = std::make_unique<QGuiApplication>(argc, argv);
}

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

QStringList at(const QString& id, Point p)
{
    return { "xdotool", "mousemove", "--window", id, QString::number(int(p.x)),
        QString::number(int(p.y)) };
}

Point centre(QtWindow& win, const char* id)
{
    auto b = win.window().bounds_of(id);
    EXPECT_TRUE(b) << id;
    return b ? b->center() : Point {};
}

TEST(ChromeWindowControls, TitleStripDrivesTheRealWindow)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    qt_app(display);
    struct EndQt {
        ~EndQt() { qt_application.reset(); }
    } end_qt;
    auto dispatcher = std::make_shared<QtDispatcher>(1);
    App app(dispatcher);
    chrome_test::prepare(app);
    Chrome chrome;
    chrome.theme = tarvo_ui::theme::bundle(true, tarvo_ui::theme::SystemAppearance::Dark);
    auto view = app.new_entity(std::move(chrome));
    WindowOptions options;
    options.title = "tarvo-chrome-x11";
    options.size = { 960, 600 };
    options.position = Point { 30, 30 };
    options.frameless = true;
    auto win = std::make_unique<QtWindow>(app, options);
    win->set_root(view);
    win->window().on_should_close([](Window&, App&) { return true; });
    ASSERT_TRUE(pump_until([&] { return win->isExposed() && win->window().frame_number() > 0; }));

    QString id;
    ASSERT_TRUE(pump_until([&] {
        return run({ "xdotool", "search", "--onlyvisible", "--name", "^tarvo-chrome-x11$" }, &id)
            == 0
            && !id.isEmpty();
    }));
    id = id.split('\n').front();
    run({ "xdotool", "windowfocus", "--sync", id });

    // Maximise, then restore: the icon follows the window's state.
    auto click = [&](const char* element) {
        auto args = at(id, centre(*win, element));
        args << "click"
             << "1";
        return run(args);
    };
    ASSERT_EQ(click("win_max"), 0);
    ASSERT_TRUE(pump_until([&] { return win->is_maximized(); })) << "the window was not maximised";
    std::filesystem::path dir = std::filesystem::path(TARVO_UI_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(dir);
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    run({ "/usr/bin/import", "-display", QString::fromStdString(display), "-window", "root",
        QString::fromStdString((dir / "chrome_x11_maximised.png").string()) });
    ASSERT_EQ(click("win_max"), 0);
    ASSERT_TRUE(pump_until([&] { return !win->is_maximized(); })) << "the window was not restored";

    // A press and drag on the bare strip arms the move and asks for it on the first motion.
    const auto area = win->window().bounds_of("tab_area");
    ASSERT_TRUE(area);
    const Point free { area->origin.x + area->size.width - 30, 20 };
    auto press = at(id, free);
    press << "mousedown"
          << "1";
    ASSERT_EQ(run(press), 0);
    ASSERT_TRUE(pump_until([&] { return view.read(app).drag_armed; }));
    ASSERT_EQ(run(at(id, { free.x + 40, free.y + 10 })), 0);
    ASSERT_TRUE(pump_until([&] { return view.read(app).moves_started == 1; }))
        << "no move was asked for";
    ASSERT_EQ(run({ "xdotool", "mouseup", "1" }), 0);
    pump_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(view.read(app).drag_armed);
    // A press on a button never arms the move.
    auto on_button = at(id, centre(*win, "settings_btn"));
    on_button << "mousedown"
              << "1";
    ASSERT_EQ(run(on_button), 0);
    pump_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(view.read(app).drag_armed);
    ASSERT_EQ(run({ "xdotool", "mouseup", "1" }), 0);

    // Close: declined keeps the window, allowed closes it.
    ASSERT_EQ(click("win_close"), 0);
    ASSERT_TRUE(pump_until([&] { return view.read(app).asked == 1; }));
    pump_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(win->isVisible());

    // Minimise iconifies the window; the X server reports it unmapped.
    ASSERT_EQ(click("win_min"), 0);
    ASSERT_TRUE(pump_until([&] { return (win->windowStates() & Qt::WindowMinimized) != 0; }))
        << "the window was not minimised";
    win->showNormal();
    ASSERT_TRUE(pump_until([&] { return win->isExposed(); }));
    run({ "xdotool", "windowfocus", "--sync", id });
    pump_until([&] { return win->window().frame_number() > 0 && !win->window().needs_redraw(); },
        std::chrono::milliseconds(500));

    view.update(app, [](Chrome& s, Context<Chrome>&) { s.allow_close = true; });
    ASSERT_EQ(click("win_close"), 0);
    ASSERT_TRUE(pump_until([&] { return !win->isVisible(); })) << "the window did not close";
    EXPECT_EQ(view.read(app).asked, 2);
    win.reset();
}

} // namespace

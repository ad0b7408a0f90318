// The real window platform under the test servers' X server: a main window opens with its
// options (size, position, minimum size, hidden), the platform knows its stack and the active
// window, and a window closed by the desktop is removed and reported to the closed hooks.
// Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "tarvo-ui/startup/ui_entry.hpp"
#include "tarvo-ui/windows/opening.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/ui.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
namespace windows = tarvo_ui::windows;

// One application object serves the whole process, since Qt allows a single QGuiApplication at a
// time. QtTeardown releases it after the last test instead of leaving it to static destruction.
std::unique_ptr<QGuiApplication> qt_application;

class QtTeardown : public testing::Environment {
public:
    void TearDown() override { qt_application.reset(); }
};
// Registration has to happen before the tests start, so it runs as the initialiser of a global.
// GoogleTest takes ownership of the environment and deletes it, and the pointer is otherwise not
// needed.
[[maybe_unused]] testing::Environment* const qt_teardown
    = testing::AddGlobalTestEnvironment(new QtTeardown);

// The first call decides the display; a later call returns at once, whatever name it is given.
void qt_app(const std::string& display)
{
    if (qt_application)
        return;
    // Both variables must be set before the application is constructed, because Qt chooses its
    // platform plugin and connects to the display there.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // QGuiApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "tarvo_ui_x11_tests";
    static char* argv[] = { name, nullptr };
    qt_application = std::make_unique<QGuiApplication>(argc, argv);
}

// Runs the Qt event loop in short slices and tests the condition after each one, with a last test
// once the time is up. A condition that is always false turns it into a plain wait that still
// handles events.
template <class F> bool pump_until(F done, std::chrono::milliseconds bound = 5000ms)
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

// Returns an empty string when the tool fails or finds nothing, so callers can poll it. Qt window
// events are not handled while it waits.
QString xdotool(const QStringList& args)
{
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct Blank {
    ui::AnyElement render(ui::Window&, ui::Context<Blank>&)
    {
        return ui::into_element(ui::div().size_full().bg(ui::rgba(0x203040ff)));
    }
};

TEST(QtPlatform, OpensMainWindowsWithTheirOptionsAndReportsClosedOnes)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    qt_app(display);
    ui::App app(std::make_shared<ui::QtDispatcher>(1));
    auto platform = windows::qt_platform();
    windows::set_platform(app, platform);
    std::vector<std::uint64_t> closed;
    platform->on_window_closed([&](ui::App&, windows::WindowHandle w) { closed.push_back(w.id); });

    auto primary = platform->primary_display();
    ASSERT_TRUE(primary);
    tarvo_state::session::UiSession session;
    // The width is raised from 800 to 960 while the height of 640 is kept, which is what the
    // geometry checks below expect.
    session.window_width = 800; // below the minimum: 960
    session.window_height = 640;
    auto bounds = tarvo_ui::windows::main_window_bounds(session, primary);
    auto first = platform->open_window(
        app, tarvo_ui::windows::main_window_options(bounds, std::nullopt, false));
    ASSERT_TRUE(first) << first.error();
    (*first)->set_root(app.new_entity(Blank {}));
    ASSERT_TRUE(pump_until(
        [&] { return (*first)->is_visible() && (*first)->window().frame_number() > 0; }));

    QString id;
    // The search runs while this test has one window open, so the id belongs to the first window.
    // Splitting an empty result still gives one empty entry, so front() is valid.
    ASSERT_TRUE(pump_until([&] {
        id = xdotool({ "search", "--onlyvisible", "--name", "^Torvane$" }).split('\n').front();
        return !id.isEmpty();
    }));
    QString geometry;
    ASSERT_TRUE(pump_until([&] {
        geometry = xdotool({ "getwindowgeometry", "--shell", id });
        return geometry.contains("WIDTH=960") && geometry.contains("HEIGHT=640");
    })) << geometry.toStdString();
    auto visible = primary->visible_bounds;
    // The window is expected centred in the visible area: with an origin of 0 and a width of 1280,
    // X is (1280 - 960) / 2 = 160. The newline in the pattern stops 160 from matching 1600.
    EXPECT_TRUE(geometry.contains(
        QString("X=%1\n").arg(int(visible.origin.x + (visible.size.width - 960) / 2))))
        << geometry.toStdString();
    EXPECT_TRUE(geometry.contains(
        QString("Y=%1\n").arg(int(visible.origin.y + (visible.size.height - 640) / 2))))
        << geometry.toStdString();

    // A hidden second window exists but is not shown until it is activated.
    auto hidden = platform->open_window(
        app, tarvo_ui::windows::main_window_options(bounds, std::nullopt, true));
    ASSERT_TRUE(hidden);
    // The result is ignored on purpose: the wait gives a window shown by mistake time to appear.
    pump_until([] { return false; }, 200ms);
    EXPECT_FALSE((*hidden)->is_visible());
    EXPECT_EQ(platform->window_count(), 2u);
    (*hidden)->activate();
    ASSERT_TRUE(pump_until([&] { return (*hidden)->is_visible(); }));

    // Activating the second window may have moved the focus, so it is put back on the first before
    // the active window and the front of the stack are compared.
    ASSERT_EQ(QProcess::execute("xdotool", { "windowfocus", "--sync", id }), 0);
    ASSERT_TRUE(pump_until([&] { return platform->active_window() == (*first)->handle(); }));
    EXPECT_EQ(platform->window_stack().front(), (*first)->handle());

    // A close its view refuses keeps the window; one it allows removes it and the hook hears of it.
    bool allow = false;
    (*first)->window().on_should_close([&](ui::Window&, ui::App&) { return allow; });
    EXPECT_FALSE((*first)->request_close());
    // Events are handled for a while so that a close carried out late, despite the refusal, would
    // show up in the checks below.
    pump_until([] { return false; }, 300ms);
    EXPECT_TRUE(closed.empty());
    EXPECT_TRUE((*first)->is_visible());
    allow = true;
    auto first_id = (*first)->handle().id;
    EXPECT_TRUE((*first)->request_close());
    // The hook's report is awaited separately from the accepted request. The comparison with a
    // one-element list also fails on a duplicate report or one for the hidden window.
    ASSERT_TRUE(pump_until([&] { return !closed.empty(); }))
        << "the closed window was not reported";
    EXPECT_EQ(closed, (std::vector<std::uint64_t> { first_id }));
    EXPECT_EQ(platform->window_count(), 1u);
    EXPECT_EQ(platform->find(windows::WindowHandle { first_id }), nullptr);

    // The platform is taken out of the app while both are still alive.
    windows::set_platform(app, nullptr);
}

} // namespace

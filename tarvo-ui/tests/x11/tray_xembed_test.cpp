// The tray item in an XEmbed tray (trayer on the test X server, no session bus): the icon docks
// in trayer's window, a right click on it opens the menu, and choosing "Quit Torvane" through
// the X server quits.

#include "testing/server_env.hpp"

#include "tarvo-state/link/links.hpp"
#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/tests/x11/qt_pump.hpp"
#include "tarvo-ui/tray/tray.hpp"
#include "tarvo-ui/tray_state.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/ui.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QThread>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarvo_ui::LaunchRequest;

using tarvo_x11_test::pump_until;

// Runs the command and blocks until it ends, at most 10 seconds, without this process handling its
// own Qt events meanwhile. The result is -1 when the program cannot start or does not finish in
// time.
int run(const QStringList& args)
{
    QProcess p;
    p.start(args.front(), args.mid(1));
    return p.waitForFinished(10000) ? p.exitCode() : -1;
}

// Whether some client owns the system tray selection of screen 0.
bool tray_owned(const std::string& display)
{
    // A plain xcb connection of its own, because the test calls this before any QApplication
    // exists. xcb_connect returns a connection object even on failure, so the error path must
    // disconnect too.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const char* name = "_NET_SYSTEM_TRAY_S0";
    // The 0 lets the server create the atom when it does not exist yet, so a server that never had
    // a tray still answers, and the owner query then reports none.
    auto* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    bool owned = false;
    if (atom) {
        auto* owner
            = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_NONE;
        // xcb replies are malloc'ed and belong to the caller; free accepts the null of a failed
        // owner query.
        std::free(owner);
        std::free(atom);
    }
    xcb_disconnect(c);
    return owned;
}

TEST(TrayXembed, TheIconDocksInTrayerAndItsMenuQuits)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    // Both variables must be set before the QApplication is built, which picks its platform plugin
    // and display then; trayer inherits DISPLAY as well.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus: Qt takes the XEmbed tray.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Another test's tray may own the screen's selection: this test needs its own trayer.
    if (tray_owned(display))
        GTEST_SKIP() << "another tray runs on this X server";
    QProcess trayer;
    // A bar 32 pixels high in the top left corner, which is what lets the test click at the fixed
    // point 14,14 further down.
    trayer.start("trayer",
        { "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120", "--height",
            "32", "--SetDockType", "false" });
    ASSERT_TRUE(trayer.waitForStarted());
    // A started process does not own the tray selection yet, so the test polls until the selection
    // has an owner.
    ASSERT_TRUE(pump_until([&] { return tray_owned(display); })) << "trayer did not start";

    std::random_device rd;
    auto dir = fs::temp_directory_path() / ("tvtrayx" + std::to_string(rd()));
    fs::create_directories(dir);
    setenv("TORVANE_DATA_DIR", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // QApplication keeps references to argc and argv for its whole life, hence the static storage.
    static int argc = 1;
    static char name[] = "tarvo_ui_x11_tests";
    static char* argv[] = { name, nullptr };
    QApplication qt(argc, argv);
    // Static so that the lambdas below can use it without a capture; the assignment after it
    // clears the count when the test is repeated in one process.
    static int quits = 0;
    quits = 0;
    {
        // What this block creates is destroyed at its end, while the QApplication declared outside
        // still exists and before trayer is killed.
        auto dispatcher = std::make_shared<ui::QtDispatcher>(1);
        ui::App app(dispatcher);
        auto platform = std::make_shared<tarvo_ui::windows::HeadlessPlatform>();
        tarvo_ui::windows::set_platform(app, platform);
        auto quit_sub
            = app.on_action<torvane::Quit>([](const torvane::Quit&, ui::App&) { ++quits; });
        auto [tx, rx] = tarvo_base::channel<LaunchRequest>();
        tarvo_ui::Launch launch { { LaunchRequest::Show {} }, dir, std::nullopt, tx, false };
        tarvo_state::links::LinkStore store;
        store.apps.push_back({ "client-1", "Mirelock", "ab", "Home", 1 });
        // Written to the directory that launch names, before the tray is synced with that launch.
        ASSERT_TRUE(tarvo_state::links::LinkStore::save(store, dir).has_value());

        // Checked apart from the sync, so that a failure here points at the tray host and not at
        // the tray item.
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
        app.update([&](ui::App& a) { tarvo_ui::tray::sync(a, launch); });
        EXPECT_TRUE(app.default_global<tarvo_ui::TrayState>().running);
        QMenu* menu = tarvo_ui::tray::menu(app);
        ASSERT_NE(menu, nullptr);

        // trayer docks at the top left; its first icon sits at its left end.
        pump_until([] { return false; }, 500ms);
        ASSERT_TRUE(pump_until(
            [&] {
                // Button 3 is the right button. The click is sent again on each attempt, as one
                // that comes before the icon is docked opens nothing; with 800 ms per attempt, the
                // 8 seconds allow about ten.
                run({ "xdotool", "mousemove", "14", "14", "click", "3" });
                return pump_until([&] { return menu->isVisible(); }, 800ms);
            },
            8000ms))
            << "a right click on the docked icon opened no menu";
        // Takes the root window because the menu is a window of its own. The exit code is not
        // looked at: a missing screenshot does not fail the test.
        run({ "import", "-window", "root",
            QString::fromStdString(std::string(TARVO_UI_TEST_OUTPUT_DIR) + "/tray_menu.png") });
        QAction* quit = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == "Quit Torvane")
                quit = a;
        ASSERT_NE(quit, nullptr);
        // actionGeometry is relative to the menu, while xdotool without a window argument moves in
        // screen coordinates.
        const QPoint at = menu->mapToGlobal(menu->actionGeometry(quit).center());
        // A real pointer click exercises the menu's own input handling, which QAction::trigger
        // would bypass.
        run({ "xdotool", "mousemove", QString::number(at.x()), QString::number(at.y()), "click",
            "1" });
        EXPECT_TRUE(pump_until([] { return quits == 1; })) << "Quit was not chosen";
        tarvo_ui::windows::set_platform(app, nullptr);
    }
    // Waiting after the kill lets the process really end, so that its tray selection is released
    // before another test asks for it.
    trayer.kill();
    trayer.waitForFinished(2000);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("TORVANE_DATA_DIR");
    fs::remove_all(dir);
}

} // namespace

// The torvane program end to end under the test servers' X server, as a new user starts it:
// its window opens centred at its saved size (at least 960 by 600, scaled with the zoom) and keeps
// that minimum, the zoom keys reach the view, closing the last window ends it, a second launch
// reaches and reveals the running window, the quit key ends it, and an override in shortcuts.json
// rebinds the quit key after a restart. Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using namespace torvane_x11;

/// A value of `xdotool getwindowgeometry --shell` ("WIDTH", "X", ...); -99999 when missing.
int geometry_value(const std::string& shell, const std::string& name)
{
    auto at = shell.find(name + "=");
    return at == std::string::npos ? -99999 : std::stoi(shell.substr(at + name.size() + 1));
}

TEST_F(WindowTest, FirstStartOpensTheWindowCentredAndClosingItEndsTheApplication)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    // A saved size smaller than the minimum in one dimension.
    std::ofstream(data_ / "session.json") << R"({"window_width": 1000, "window_height": 500})";
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();

    auto [status, shell] = sh(x("xdotool getwindowgeometry --shell " + window));
    ASSERT_EQ(status, 0);
    auto value = [&](const std::string& name) { return geometry_value(shell, name); };
    auto [screen_status, screen] = sh(x("xdotool getdisplaygeometry"));
    ASSERT_EQ(screen_status, 0);
    int screen_w = std::stoi(screen), screen_h = std::stoi(screen.substr(screen.find(' ') + 1));
    EXPECT_EQ(value("WIDTH"), 1000);
    EXPECT_EQ(value("HEIGHT"), 600);
    EXPECT_EQ(value("X"), (screen_w - 1000) / 2);
    EXPECT_EQ(value("Y"), (screen_h - 600) / 2);
    screenshot("torvane_first_start.png");

    // The zoom key reaches the view, which saves the new zoom in its preferences.
    key(window, "ctrl+equal");
    EXPECT_TRUE(eventually([&] {
        return read_file(data_ / "session.json").find("\"ui_scale_percent\": 110")
            != std::string::npos;
    })) << read_file(data_ / "session.json");

    // No second window over a locked vault; closing the only window ends the application.
    key(window, "ctrl+shift+n");
    std::this_thread::sleep_for(700ms);
    auto [found, ids] = sh(x("xdotool search --onlyvisible --name '^Torvane$'"));
    EXPECT_EQ(found, 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n'), 0) << "a window opened over a locked vault";
    expect_exit_by(window, "ctrl+alt+shift+w");
    EXPECT_FALSE(fs::exists(data_ / "ipc.sock"));
}

// The window's minimum size grows with the interface zoom (960 by 600 at 100 %, no larger than
// the screen), a resize by another program below it is taken back, and at its minimum the New
// host form takes what is typed into it. Judged by the window's geometry as the X server has
// it and by the vault file.
TEST_F(WindowTest, TheMinimumSizeGrowsWithTheZoomAndHoldsAgainstAResizeFromOutside)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const std::string password = "correct horse";
    std::ofstream(data_ / "session.json") << R"({"window_width": 400, "window_height": 300, )"
                                          << R"("ui_scale_percent": 125, "keep_unlocked": false})";
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    auto size = [&]() -> std::pair<int, int> {
        auto shell = sh(x("xdotool getwindowgeometry --shell " + window)).second;
        return { geometry_value(shell, "WIDTH"), geometry_value(shell, "HEIGHT") };
    };
    auto [screen_status, screen] = sh(x("xdotool getdisplaygeometry"));
    ASSERT_EQ(screen_status, 0);
    const int screen_w = std::stoi(screen),
              screen_h = std::stoi(screen.substr(screen.find(' ') + 1));
    ASSERT_GE(screen_w, 1200);
    ASSERT_GE(screen_h, 750);
    // A resize to 400 by 300 from outside; the window settles at `expected`.
    auto squeezed_to = [&](std::pair<int, int> expected) {
        EXPECT_EQ(sh(x("xdotool windowsize " + window + " 400 300")).first, 0);
        return eventually([&] { return size() == expected; }, 5s);
    };
    EXPECT_EQ(size(), std::make_pair(1200, 750)) << "960 by 600 at 125 %";
    EXPECT_TRUE(squeezed_to({ 1200, 750 })) << size().first << "x" << size().second;

    key(window, "ctrl+minus"); // 110 %
    EXPECT_TRUE(eventually([&] {
        return read_file(data_ / "session.json").find("\"ui_scale_percent\": 110")
            != std::string::npos;
    }));
    EXPECT_TRUE(squeezed_to({ 1056, 660 })) << size().first << "x" << size().second;
    // At 200 % the minimum would be larger than the screen: the screen bounds it.
    for (int step = 0; step < 4; ++step)
        key(window, "ctrl+equal");
    EXPECT_TRUE(eventually([&] {
        auto [w, h] = size();
        return w == std::min(1920, screen_w) && h == std::min(1200, screen_h);
    })) << size().first
        << "x" << size().second;
    key(window, "ctrl+0");
    EXPECT_TRUE(squeezed_to({ 960, 600 })) << size().first << "x" << size().second;
    screenshot("torvane_minimum_unlock.png");

    // At the minimum, a vault is made and a host added from the keyboard alone.
    type(window, password);
    key(window, "Tab");
    type(window, password);
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
        << instance_->err();
    std::this_thread::sleep_for(500ms);
    key(window, "ctrl+1");
    key(window, "ctrl+shift+h");
    std::this_thread::sleep_for(400ms);
    type(window, "10.8.8.8");
    key(window, "Tab");
    type(window, "at-the-minimum");
    screenshot("torvane_minimum_new_host.png");
    key(window, "Return");
    std::this_thread::sleep_for(800ms);
    expect_exit_by(window, "ctrl+shift+q");

    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    ASSERT_TRUE(path.has_value());
    auto vault = tarvo_core::vault::open_inner(*path, password, "test-node", false);
    ASSERT_TRUE(vault.has_value()) << vault.error().message();
    auto hosts = tarvo_core::model::hosts(**vault);
    ASSERT_TRUE(hosts.has_value());
    ASSERT_EQ(hosts->size(), 1u);
    EXPECT_EQ(hosts->front().addr, "10.8.8.8");
    EXPECT_EQ(hosts->front().name, "at-the-minimum");
}

TEST_F(WindowTest, ASecondLaunchReachesTheHiddenWindowAndRevealsIt)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start({ "--background" });
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "ipc.sock", 10s));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(visible_window().empty()) << "a background start shows no window";

    auto folder = dir_ / "project";
    fs::create_directories(folder);
    auto second = torvane_test::run({ TORVANE_BINARY, "open", "--cwd", folder.string() }, env());
    EXPECT_EQ(second.status, 0) << second.err;
    auto window = wait_for_window();
    EXPECT_FALSE(window.empty()) << "the request did not reach the window";
    screenshot("torvane_revealed.png");

    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(WindowTest, AnOverrideInShortcutsJsonRebindsQuitAfterARestart)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    std::ofstream(data_ / "shortcuts.json")
        << R"({"schema": 1, "bindings": {"quit": "ctrl-alt-q"}})";
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    key(window, "ctrl+shift+q");
    std::this_thread::sleep_for(700ms);
    // Still running: a second launch hands its request over and ends at once, where it would
    // otherwise have opened a window of its own and stayed.
    auto probe = torvane_test::run({ TORVANE_BINARY, "open", "--title", "probe" }, env(), 10s);
    EXPECT_EQ(probe.status, 0) << "the default quit key still quits";
    EXPECT_FALSE(probe.timed_out);
    expect_exit_by(window, "ctrl+alt+q");
}

TEST_F(WindowTest, ASystemWideChordRevealsABackgroundStartAndOpensThePalette)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    // Chords of their own: other tests' windows on this X server grab the defaults.
    std::ofstream(data_ / "shortcuts.json") << R"({"schema": 1, "bindings": )"
                                            << R"({"show-app": "ctrl-alt-shift-f7", )"
                                            << R"("quick-connect": "ctrl-alt-shift-f8"}})";
    start({ "--background" });
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "ipc.sock", 10s));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(visible_window().empty()) << "a background start shows no window";

    // Pressed with no Torvane window focused (none is shown), Caps Lock on.
    ASSERT_EQ(sh(x("xdotool key Caps_Lock key ctrl+alt+shift+F7 key Caps_Lock")).first, 0);
    EXPECT_TRUE(instance_->wait_for_err("system-wide chord: show-app", 10s)) << instance_->err();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "the chord did not reveal the window";
    screenshot("torvane_hotkey_revealed.png");

    ASSERT_EQ(sh(x("xdotool key ctrl+alt+shift+F8")).first, 0);
    EXPECT_TRUE(instance_->wait_for_err("system-wide chord: quick-connect", 10s));
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace

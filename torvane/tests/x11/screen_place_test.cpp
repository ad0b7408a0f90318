// The window stays on a screen, judged by its geometry as the X server has it: at a desktop
// scale of 2 it opens within a 1600 by 1000 screen, and it comes back onto a screen when the
// monitor it stands on is unplugged or the screen's resolution shrinks. Each case runs on X
// servers of its own, whose screens it changes with xrandr: an Xvfb of 1600 by 1000 (its
// monitors, as Qt reads them, set with --setmonitor) and an Xephyr in it (its screen resized).
// Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/x11_session.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace {

using namespace torvane_x11;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool within(int left, int top, int right, int bottom) const
    {
        return x >= left && y >= top && x + width <= right && y + height <= bottom;
    }
};

std::ostream& operator<<(std::ostream& out, const Geometry& g)
{
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

class ScreenPlace : public WindowTest {
protected:
    void TearDown() override
    {
        instance_.reset();
        // Last started, first stopped: an Xephyr goes before the Xvfb it draws on.
        while (!servers_.empty()) {
            servers_.back()->signal(SIGTERM);
            servers_.back()->wait(5s);
            servers_.pop_back();
        }
        WindowTest::TearDown();
    }

    /// Starts an X server that picks a free display number itself; its ":N", or empty.
    std::string start_server(std::vector<std::string> args, const std::string& host = {})
    {
        args.insert(args.begin() + 1, { "-displayfd", "1", "-nolisten", "tcp", "-noreset" });
        torvane_test::Options o;
        o.env["PATH"] = "/usr/bin:/bin";
        if (!host.empty())
            o.env["DISPLAY"] = host;
        servers_.push_back(std::make_unique<torvane_test::Child>(args, o));
        if (!servers_.back()->wait_for_out("\n", 15s))
            return {};
        std::string number = servers_.back()->out();
        number.erase(number.find('\n'));
        return ":" + number;
    }

    Geometry geometry(const std::string& window)
    {
        auto [status, shell] = sh(x("xdotool getwindowgeometry --shell " + window));
        Geometry g;
        std::istringstream lines(status == 0 ? shell : std::string());
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string name = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (name == "X")
                g.x = value;
            else if (name == "Y")
                g.y = value;
            else if (name == "WIDTH")
                g.width = value;
            else if (name == "HEIGHT")
                g.height = value;
        }
        return g;
    }

    /// The program's window on `display`, opened with this session.json.
    std::string open_on(const std::string& display, const std::string& session)
    {
        display_ = display;
        std::ofstream(data_ / "session.json") << session;
        start();
        return wait_for_window();
    }

    std::vector<std::unique_ptr<torvane_test::Child>> servers_;
};

// At a desktop scale of 2 a 1600 by 1000 screen has 800 by 500 of the window's pixels: the
// saved 1440 by 900 (and the minimum of 960 by 600) would open it 2880 by 1800 device pixels
// large at (-640, -400), its title strip and sidebar out of reach.
TEST_F(ScreenPlace, AtDesktopScaleTwoTheWindowOpensOnTheScreen)
{
    TORVANE_SERVER_ENV(shared_display, "TEST_DISPLAY");
    const auto display = start_server({ "/usr/bin/Xvfb", "-screen", "0", "1600x1000x24" });
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    extra_env_["QT_SCALE_FACTOR"] = "2";
    const auto window = open_on(display, R"({"window_width": 1440, "window_height": 900})");
    ASSERT_FALSE(window.empty()) << instance_->err();
    Geometry g;
    EXPECT_TRUE(eventually([&] { return (g = geometry(window)).width > 0; }));
    screenshot("screen_place_scale_2.png");
    EXPECT_TRUE(g.within(0, 0, 1600, 1000)) << g;
    EXPECT_EQ(g.width, 1600) << g;
    EXPECT_EQ(g.height, 1000) << g;
    expect_exit_by(window, "ctrl+shift+q");
}

// Two monitors side by side; the window stands across both, and stays there while they are. The
// right one is unplugged: the window comes back whole onto the left one.
TEST_F(ScreenPlace, AWindowOnAMonitorThatGoesComesBackOntoTheOneLeft)
{
    TORVANE_SERVER_ENV(shared_display, "TEST_DISPLAY");
    const auto display = start_server({ "/usr/bin/Xvfb", "-screen", "0", "1600x1000x24" });
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    display_ = display;
    ASSERT_EQ(sh(x("xrandr --setmonitor left 1000/250x1000/250+0+0 screen")).first, 0);
    ASSERT_EQ(sh(x("xrandr --setmonitor right 600/150x1000/250+1000+0 none")).first, 0);
    const auto window = open_on(display, R"({"window_width": 960, "window_height": 600})");
    ASSERT_FALSE(window.empty()) << instance_->err();
    EXPECT_TRUE(eventually([&] { return geometry(window).width == 960; })) << geometry(window);
    ASSERT_EQ(sh(x("xdotool windowmove --sync " + window + " 600 100")).first, 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(geometry(window).x, 600) << "moved while the monitors held it";

    ASSERT_EQ(sh(x("xrandr --delmonitor right")).first, 0);
    Geometry g;
    EXPECT_TRUE(eventually([&] { return (g = geometry(window)).within(0, 0, 1000, 1000); }, 5s))
        << g;
    EXPECT_EQ(g.width, 960) << g;
    EXPECT_EQ(g.height, 600) << g;
    EXPECT_EQ(g.y, 100) << "moved only as far as it had to: " << g;
    screenshot("screen_place_monitor_gone.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// The screen's resolution goes from 1600 by 1000 to 1024 by 768 under a window of 1440 by 900
// whose minimum at 125 % is 1200 by 750: the window shrinks to the screen and stays on it.
TEST_F(ScreenPlace, AScreenThatShrinksKeepsTheWindowOnIt)
{
    TORVANE_SERVER_ENV(shared_display, "TEST_DISPLAY");
    const auto host = start_server({ "/usr/bin/Xvfb", "-screen", "0", "1600x1000x24" });
    ASSERT_FALSE(host.empty()) << "Xvfb did not start";
    const auto display
        = start_server({ "/usr/bin/Xephyr", "-screen", "1600x1000", "-resizeable" }, host);
    ASSERT_FALSE(display.empty()) << "Xephyr did not start";
    const auto window = open_on(
        display, R"({"window_width": 1440, "window_height": 900, "ui_scale_percent": 125})");
    ASSERT_FALSE(window.empty()) << instance_->err();
    EXPECT_TRUE(eventually([&] { return geometry(window).width == 1440; })) << geometry(window);

    ASSERT_EQ(sh(x("xrandr -s 1024x768")).first, 0);
    Geometry g;
    EXPECT_TRUE(eventually([&] { return (g = geometry(window)).within(0, 0, 1024, 768); }, 5s))
        << g;
    EXPECT_EQ(g.width, 1024) << g;
    EXPECT_EQ(g.height, 768) << g;
    screenshot("screen_place_screen_shrunk.png");
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace

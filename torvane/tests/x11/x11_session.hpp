#pragma once

// The torvane program under the test servers' X server, as a user drives it: a fresh data
// directory and home, the program started with them, its visible window found by title, keys
// and text sent through the X server, and screenshots of the whole screen.

#include "torvane/tests/instance_ready.hpp"
#include "torvane/tests/run_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace torvane_x11 {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using torvane_test::Child;

// Runs a command and returns its status and standard output (trimmed).
inline std::pair<int, std::string> sh(const std::string& command)
{
    std::string out;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p)
        return { -1, out };
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    int status = ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, out };
}

template <class F> bool eventually(F done, std::chrono::milliseconds bound = 10s)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

inline std::string read_file(const fs::path& p)
{
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The screen as RGB pixels (a PPM read through ImageMagick's import).
struct Screen {
    int width = 0;
    int height = 0;
    std::string rgb;

    /// The pixel's colour as 0xRRGGBB.
    std::uint32_t at(int x, int y) const
    {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return (std::uint32_t(std::uint8_t(rgb[i])) << 16)
            | (std::uint32_t(std::uint8_t(rgb[i + 1])) << 8) | std::uint8_t(rgb[i + 2]);
    }
    /// The box of the pixels whose colour `matches` holds, in the rows from `top` down to above
    /// `bottom` (all when negative); none when fewer than `least` match.
    template <class Match>
    std::optional<std::array<int, 4>> box_where(
        Match matches, int least = 1, int top = 0, int bottom = -1) const
    {
        int x0 = width, y0 = height, x1 = -1, y1 = -1, count = 0;
        const int end = bottom < 0 ? height : std::min(bottom, height);
        for (int y = std::max(top, 0); y < end; ++y)
            for (int x = 0; x < width; ++x)
                if (matches(at(x, y))) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y);
                    x1 = std::max(x1, x), y1 = std::max(y1, y);
                    ++count;
                }
        if (count < least)
            return std::nullopt;
        return std::array<int, 4> { x0, y0, x1, y1 };
    }
    /// The box of the pixels of exactly this colour.
    std::optional<std::array<int, 4>> box_of(std::uint32_t colour, int least = 1) const
    {
        return box_where([colour](std::uint32_t c) { return c == colour; }, least);
    }
};

/// The whole screen of an X display; empty when it cannot be read.
inline Screen read_screen(const std::string& display)
{
    Screen s;
    FILE* p = ::popen(
        ("DISPLAY=" + display + " import -window root -depth 8 ppm:- 2>/dev/null").c_str(), "r");
    if (!p)
        return s;
    std::string all;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        all.append(buf, n);
    ::pclose(p);
    // "P6\n<w> <h>\n255\n" then the pixels.
    std::istringstream head(all);
    std::string magic;
    int max = 0;
    head >> magic >> s.width >> s.height >> max;
    if (magic != "P6" || max != 255)
        return {};
    s.rgb = all.substr(std::size_t(head.tellg()) + 1);
    if (s.rgb.size() < std::size_t(s.width) * std::size_t(s.height) * 3)
        return {};
    return s;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = torvane_test::temp_dir("tvx11");
        data_ = dir_ / "data";
        fs::create_directories(data_);
    }
    void TearDown() override
    {
        instance_.reset();
        torvane_test::remove_temp_dir(dir_);
    }

    torvane_test::Options env() const
    {
        torvane_test::Options o { { { "TORVANE_DATA_DIR", data_.string() }, { "DISPLAY", display_ },
            { "HOME", dir_.string() }, { "TORVANE_LOG", "info" }, { "QT_QPA_PLATFORM", "xcb" } } };
        for (const auto& [k, v] : extra_env_)
            o.env[k] = v;
        o.cwd = cwd_;
        o.unlimited_core = unlimited_core_;
        return o;
    }
    void start(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), TORVANE_BINARY);
        // A debugger or tracer to run the program under, for a failure looked into by hand.
        if (const char* wrapper = std::getenv("TORVANE_TEST_WRAPPER"); wrapper && *wrapper)
            args.insert(args.begin(), wrapper);
        instance_ = std::make_unique<Child>(args, env());
        ASSERT_TRUE(torvane_test::wait_for_answer(data_, 15s)) << instance_->err();
    }
    std::string x(const std::string& command) { return "DISPLAY=" + display_ + " " + command; }
    // The ids of the visible windows titled exactly "Torvane", and the first of them.
    std::vector<std::string> visible_windows()
    {
        auto [status, out] = sh(x("xdotool search --onlyvisible --name '^Torvane$'"));
        std::vector<std::string> ids;
        std::istringstream lines(status == 0 ? out : std::string());
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                ids.push_back(line);
        return ids;
    }
    std::string visible_window()
    {
        auto ids = visible_windows();
        return ids.empty() ? std::string() : ids.front();
    }
    std::string wait_for_window()
    {
        std::string id;
        eventually([&] { return !(id = visible_window()).empty(); });
        return id;
    }
    void key(const std::string& window, const std::string& chord)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool key --clearmodifiers " + chord)).first, 0);
    }
    // Text typed through the X server, a character at a time.
    void type(const std::string& window, const std::string& text)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool type --delay 15 '" + text + "'")).first, 0);
    }
    /// Presses the chord in the window; the program then ends with status 0 within 10 s.
    void expect_exit_by(const std::string& window, const std::string& chord)
    {
        key(window, chord);
        auto ended = instance_->wait(10s);
        EXPECT_FALSE(ended.timed_out);
        EXPECT_EQ(ended.status, 0) << instance_->err();
    }
    /// The box on the screen of the pixels of exactly this colour (such as a dialog's primary
    /// button); none when fewer than `least` match. Only rows from `top` down to above `bottom`
    /// (all when negative) are looked at.
    std::optional<std::array<int, 4>> screen_box_of(
        std::uint32_t colour, int least = 200, int top = 0, int bottom = -1)
    {
        return screen_box_where(
            [colour](std::uint32_t c) { return c == colour; }, least, top, bottom);
    }
    /// The same for the pixels whose colour (0xRRGGBB) `matches` holds, such as the
    /// smoothed pixels of a text drawn in one colour.
    template <class Match>
    std::optional<std::array<int, 4>> screen_box_where(
        Match matches, int least = 200, int top = 0, int bottom = -1)
    {
        return grab_screen().box_where(matches, least, top, bottom);
    }
    /// The whole screen of the test display; empty when it cannot be read.
    Screen grab_screen() { return read_screen(display_); }
    /// The window's top-left corner on the screen.
    std::pair<int, int> window_origin(const std::string& window)
    {
        auto [status, out] = sh(x("xdotool getwindowgeometry --shell " + window));
        int left = 0, top = 0;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("X="))
                left = std::atoi(line.c_str() + 2);
            else if (line.starts_with("Y="))
                top = std::atoi(line.c_str() + 2);
        }
        return { left, top };
    }
    /// Clicks the middle of a box on the screen, then moves the pointer out of the way.
    void click_box(const std::array<int, 4>& box)
    {
        const int cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
        ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy)
                         + " click 1 mousemove 0 0"))
                      .first,
            0);
    }
    void screenshot(const std::string& name)
    {
        auto out = fs::path(TORVANE_TEST_OUTPUT_DIR) / name;
        fs::create_directories(out.parent_path());
        sh(x("import -window root " + out.string()));
    }

    std::map<std::string, std::string> extra_env_;
    std::optional<fs::path> cwd_; // where the program starts; the test's own folder when none
    bool unlimited_core_ = false;
    std::string display_;
    fs::path dir_;
    fs::path data_;
    std::unique_ptr<Child> instance_;
};

} // namespace torvane_x11

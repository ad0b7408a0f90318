#pragma once

// The torvane program under the test servers' X server, as a user drives it: a fresh data
// directory and home, the program started with them, its visible window found by title, keys
// and text sent through the X server, and screenshots of the whole screen.

#include "torvane/tests/run_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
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
        fs::remove_all(dir_);
    }

    torvane_test::Options env() const
    {
        torvane_test::Options o { { { "TORVANE_DATA_DIR", data_.string() }, { "DISPLAY", display_ },
            { "HOME", dir_.string() }, { "TORVANE_LOG", "info" }, { "QT_QPA_PLATFORM", "xcb" } } };
        for (const auto& [k, v] : extra_env_)
            o.env[k] = v;
        return o;
    }
    void start(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), TORVANE_BINARY);
        instance_ = std::make_unique<Child>(args, env());
        ASSERT_TRUE(instance_->wait_for_err("launch request: ", 15s)) << instance_->err();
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
    void screenshot(const std::string& name)
    {
        auto out = fs::path(TORVANE_TEST_OUTPUT_DIR) / name;
        fs::create_directories(out.parent_path());
        sh(x("import -window root " + out.string()));
    }

    std::map<std::string, std::string> extra_env_;
    std::string display_;
    fs::path dir_;
    fs::path data_;
    std::unique_ptr<Child> instance_;
};

} // namespace torvane_x11

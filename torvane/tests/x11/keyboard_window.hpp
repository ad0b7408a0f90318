#pragma once
// A window test driven from the keyboard in the dark or the light theme (the test's parameter),
// from a fresh data folder whose session opens a 1180x740 window with the snippet panel closed
// and a local shell of bash: the primary button found by its fill, screenshots named by the test,
// and a new vault created from the unlock screen.

#include "torvane/tests/x11/x11_session.hpp"

#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace torvane_x11 {

inline const std::string KEYBOARD_PASSWORD = "correct horse";

class KeyboardWindow : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    /// `shots`: the prefix of the screenshots' file names.
    explicit KeyboardWindow(std::string shots)
        : shots_(std::move(shots))
    {
    }
    void SetUp() override
    {
        WindowTest::SetUp();
        extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" } };
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
            << R"("snippet_panel_open": false, "window_theme": ")" << GetParam() << R"("})";
        ::chmod(dir_.c_str(), 0777); // the remote shell writes here as the test user
    }
    void settle(std::chrono::milliseconds d = 300ms) { std::this_thread::sleep_for(d); }
    void shot(const std::string& name)
    {
        settle();
        screenshot(shots_ + "_" + GetParam() + "_" + name + ".png");
    }
    std::uint32_t primary_fill() const
    {
        return std::string(GetParam()) == "light" ? 0x2283e8 : 0x1f5f8b;
    }
    /// The box of the primary button (or "Connect again") on the screen once one shows.
    std::optional<std::array<int, 4>> primary_box(std::chrono::milliseconds bound = 20s)
    {
        std::optional<std::array<int, 4>> box;
        eventually(
            [&] { return (box = grab_screen().box_of(primary_fill(), 200)).has_value(); }, bound);
        return box;
    }
    /// Creates the vault from the unlock screen with KEYBOARD_PASSWORD typed twice.
    void new_vault(const std::string& window)
    {
        type(window, KEYBOARD_PASSWORD);
        key(window, "Tab");
        type(window, KEYBOARD_PASSWORD);
        key(window, "Return");
        ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
            << instance_->err();
        settle(500ms);
    }

private:
    std::string shots_;
};

} // namespace torvane_x11

#pragma once

// The fixture of the SSH tab journeys: a torvane window on a fresh data folder, in the theme
// the test is given, logged in to a server from the command line; its primary buttons found by
// their colour, the program's TCP connections read with ss.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/question_pause.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <sys/stat.h>

namespace torvane_x11 {

class SshJourneys : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" } };
        std::ofstream(data_ / "session.json")
            << "{\"window_width\": 1180, \"window_height\": 740, \"window_theme\": \"" << GetParam()
            << "\", \"keep_unlocked\": false}";
        ::chmod(dir_.c_str(), 0777); // the remote shell writes here as the test user
    }
    std::uint32_t primary_fill() const
    {
        return std::string(GetParam()) == "light" ? 0x2283e8 : 0x1f5f8b;
    }
    std::optional<std::array<int, 4>> wait_for_button(
        std::optional<std::array<int, 4>> besides, std::chrono::milliseconds bound = 20s)
    {
        std::optional<std::array<int, 4>> box;
        eventually(
            [&] {
                box = grab_screen().box_of(primary_fill(), 200);
                return box.has_value() && box != besides;
            },
            bound);
        return box != besides ? box : std::nullopt;
    }
    void shot(const std::string& name)
    {
        std::this_thread::sleep_for(300ms);
        screenshot(std::string("ssh_journey_") + GetParam() + "_" + name + ".png");
    }
    /// The program's established TCP connections to the test sshd.
    std::size_t ssh_connections(const std::string& port)
    {
        auto [status, out] = sh("ss -Htnp state established dst 127.0.0.1:" + port
            + " | grep -c 'pid=" + std::to_string(instance_->pid()) + ",'");
        return out.empty() ? 0 : std::size_t(std::stoul(out));
    }
    /// Opens the program on a fresh data folder, creates its vault, connects to the test sshd
    /// from the command line, accepts its host key and logs in with the password: `window` is
    /// the window's id, its tab at the remote prompt.
    void create_vault_and_log_in(const std::string& display, const std::string& port,
        const std::string& password, std::string& window, const std::string& user = "sshtest")
    {
        display_ = display;
        start();
        window = wait_for_window();
        ASSERT_FALSE(window.empty()) << instance_->err();
        type(window, "correct horse");
        key(window, "Tab");
        type(window, "correct horse");
        const auto create_button = grab_screen().box_of(primary_fill(), 200);
        key(window, "Return");
        ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s));
        ASSERT_TRUE(eventually(
            [&] { return grab_screen().box_of(primary_fill(), 200) != create_button; }, 10s));
        std::this_thread::sleep_for(300ms);
        ASSERT_NO_FATAL_FAILURE(log_in(window, user + "@127.0.0.1:" + port, password, true));
    }
    /// Connects to `target` from the command line, accepts its host key when `new_key` (the
    /// button is clicked: a question about trust takes no key at once) and logs in with the
    /// password.
    void log_in(const std::string& window, const std::string& target, const std::string& password,
        bool new_key)
    {
        // Asked once the typing has rested, the new tab shows in place of the one typed into.
        let_the_keys_rest();
        const auto page_button = grab_screen().box_of(primary_fill(), 200);
        auto ran = torvane_test::run({ TORVANE_BINARY, "connect", target }, env(), 20s);
        ASSERT_EQ(ran.status, 0) << ran.err;
        if (new_key) {
            auto accept = wait_for_button(page_button);
            ASSERT_TRUE(accept) << instance_->err();
            click_box(*accept);
        }
        ASSERT_TRUE(eventually([&] {
            auto b = grab_screen().box_of(primary_fill(), 200);
            return b && (*b)[2] - (*b)[0] < 100;
        })) << "the password dialog";
        let_the_keys_rest();
        type(window, password);
        auto cont = wait_for_button(std::nullopt);
        ASSERT_TRUE(cont);
        click_box(*cont);
        ASSERT_TRUE(eventually([&] { return !grab_screen().box_of(primary_fill(), 200); }, 20s));
    }
    /// Types a line into the focused terminal and waits until the file it writes says `want`.
    bool run_remote(const std::string& window, const std::string& line, const fs::path& out,
        const std::string& want)
    {
        type(window, line);
        key(window, "Return");
        return eventually([&] { return read_file(out).find(want) != std::string::npos; }, 15s);
    }
};

} // namespace torvane_x11

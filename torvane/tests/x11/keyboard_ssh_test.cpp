// A new user at the keyboard with a password host of the test sshd, in the dark and the light
// theme: the vault is created, the host typed into its form without a password, the host key
// accepted with Tab, Tab, Return and the password given with Tab, Tab, Space, the mouse untouched;
// after the vault is locked and unlocked a command typed at once runs in the shell; the
// terminal's cells grow at 175 % and shrink at 80 % interface zoom as the rest of the window does;
// Ctrl+Shift+D splits the tab beside a copy of itself, whose password is given the same way.
// Judged from the files the remote shell writes and the screen's pixels; screenshots of each step
// are saved. Skipped without the test servers.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/keyboard_window.hpp"
#include "torvane/tests/x11/question_pause.hpp"

namespace {

using namespace torvane_x11;

class KeyboardSsh : public KeyboardWindow {
protected:
    KeyboardSsh()
        : KeyboardWindow("keyboard_ssh")
    {
    }
    /// The width of the primary button on the screen once one shows, else 0.
    int primary_width(std::chrono::milliseconds bound = 20s)
    {
        const auto box = primary_box(bound);
        return box ? (*box)[2] - (*box)[0] : 0;
    }
    /// Types a command into the focused terminal; true once the file it writes holds `want`.
    bool shell_writes(const std::string& window, const std::string& name, const std::string& want)
    {
        const auto file = dir_ / name;
        type(window, "echo " + want + " > " + file.string());
        key(window, "Return");
        return eventually([&] { return read_file(file).find(want) != std::string::npos; }, 15s);
    }
    /// The window's top-left corner and width on the screen.
    std::array<int, 3> geometry(const std::string& window)
    {
        auto [status, out] = sh(x("xdotool getwindowgeometry --shell " + window));
        std::array<int, 3> g { 0, 0, 0 };
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("X="))
                g[0] = std::atoi(line.c_str() + 2);
            else if (line.starts_with("Y="))
                g[1] = std::atoi(line.c_str() + 2);
            else if (line.starts_with("WIDTH="))
                g[2] = std::atoi(line.c_str() + 6);
        }
        return g;
    }
    /// The width of the widest run of red pixels (the background of `printf '\e[41m'`) in the
    /// left 600 pixels of the window below its title strip; 0 when there is none.
    int red_run(const std::array<int, 3>& g)
    {
        const Screen s = grab_screen();
        int widest = 0;
        for (int y = g[1] + 80; y < std::min(s.height, g[1] + 600); ++y) {
            int run = 0;
            for (int px = g[0]; px < std::min(s.width, g[0] + 600); ++px) {
                const std::uint32_t c = s.at(px, y);
                const int r = int(c >> 16), gr = int((c >> 8) & 0xff), b = int(c & 0xff);
                run = (r > 150 && r - gr > 60 && r - b > 50) ? run + 1 : 0;
                widest = std::max(widest, run);
            }
        }
        return widest;
    }
    /// Waits for the password dialog's narrow "Continue" (the host-key dialog's button is
    /// `accept` wide), then types the password, Tab, Tab, Space.
    void give_password(const std::string& window, const std::string& password, int accept,
        const std::string& step = {})
    {
        ASSERT_TRUE(eventually([&] {
            const int w = primary_width(1s);
            return w > 0 && w < accept;
        })) << instance_->err();
        let_the_keys_rest();
        type(window, password);
        key(window, "Tab Tab");
        if (!step.empty())
            shot(step);
        key(window, "space");
        ASSERT_TRUE(eventually([&] { return primary_width(200ms) == 0; }, 20s))
            << "the dialog goes once the password is given\n"
            << instance_->err();
        settle(1s);
    }
    /// A new vault, a host "sshd" of the test sshd typed into its form without a password, and
    /// its tab opened and logged into from the keyboard; the host-key button's width.
    int new_user_connects(
        const std::string& window, const std::string& port, const std::string& password, bool shots)
    {
        new_vault(window);
        key(window, "ctrl+shift+h");
        settle();
        type(window, "127.0.0.1");
        key(window, "Tab");
        type(window, "sshd");
        key(window, "Tab Tab Tab");
        type(window, port);
        key(window, "Tab Tab");
        type(window, "sshtest");
        key(window, "Return");
        settle(500ms);
        key(window, "ctrl+f");
        type(window, "sshd");
        key(window, "Return");
        // The host-key dialog: Tab, Tab reaches "Accept and connect", Return presses it.
        const int accept = primary_width();
        EXPECT_GT(accept, 0) << instance_->err();
        // The question takes the keys once they have rested for a second.
        let_the_keys_rest();
        key(window, "Tab Tab");
        if (shots)
            shot("1_host_key_accept_focused");
        key(window, "Return");
        give_password(window, password, accept, shots ? "2_password_continue_focused" : "");
        return accept;
    }
};

TEST_P(KeyboardSsh, APasswordHostIsAnsweredFromTheKeyboardAndTheShellTakesKeysAfterAnUnlock)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    new_user_connects(window, port, password, true);
    ASSERT_TRUE(shell_writes(window, "logged-in", "logged-in")) << instance_->err();
    shot("3_shell");

    // Locked from the vault menu and unlocked: the shell shows again and takes the next keys.
    const auto g = geometry(window);
    key(window, "ctrl+alt+shift+v");
    settle();
    ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string(g[0] + g[2] - 283) + " "
                     + std::to_string(g[1] + 303) + " click 1 mousemove 0 0"))
                  .first,
        0);
    settle(800ms);
    shot("4_locked");
    type(window, KEYBOARD_PASSWORD);
    key(window, "Return");
    settle(1500ms);
    EXPECT_TRUE(shell_writes(window, "after-unlock", "typed-at-once"))
        << "the keys right after the unlock reach the shell\n"
        << instance_->err();
    shot("5_unlocked");
}

TEST_P(KeyboardSsh, TerminalTextFollowsTheZoomAndCtrlShiftDSplitsTheTabBesideItsCopy)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    const int accept = new_user_connects(window, port, password, false);
    ASSERT_TRUE(shell_writes(window, "first", "first-tab"));
    type(window, "clear; printf \"\\033[41m%10s\\033[0m\\n\" \"\"");
    key(window, "Return");
    settle(800ms);

    // Ten red cells: wider at 175 %, narrower at 80 %, like every length of the window. The
    // window grows (and moves to stay on the screen) with the minimum size of a larger zoom, so
    // its place is read again each time.
    shot("6_zoom_100");
    const int at_100 = red_run(geometry(window));
    ASSERT_GT(at_100, 30);
    key(window, "ctrl+equal ctrl+equal ctrl+equal ctrl+equal"); // 110, 125, 150, 175
    settle(800ms);
    shot("7_zoom_175");
    const int at_175 = red_run(geometry(window));
    key(window, "ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus"); // 80
    settle(800ms);
    shot("8_zoom_80");
    const int at_80 = red_run(geometry(window));
    EXPECT_NEAR(double(at_175) / at_100, 1.75, 0.12) << at_100 << " → " << at_175;
    EXPECT_NEAR(double(at_80) / at_100, 0.8, 0.08) << at_100 << " → " << at_80;
    key(window, "ctrl+0");
    settle();

    // Ctrl+Shift+D: the tab and a copy of it in a new workspace; the copy logs in by itself.
    key(window, "ctrl+shift+d");
    give_password(window, password, accept);
    EXPECT_TRUE(shell_writes(window, "copy", "the-copy")) << instance_->err();
    key(window, "ctrl+equal ctrl+equal ctrl+equal ctrl+equal");
    settle(800ms);
    shot("9_workspace_175");
    EXPECT_NEAR(double(red_run(geometry(window))) / at_100, 1.75, 0.12) << "the first pane's cells";
}

INSTANTIATE_TEST_SUITE_P(Themes, KeyboardSsh, ::testing::Values("dark", "light"),
    [](const auto& param_info) { return std::string(param_info.param); });

} // namespace

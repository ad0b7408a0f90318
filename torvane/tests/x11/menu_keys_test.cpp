// The keyboard in the torvane program itself, driven through the X server, in the dark and the
// light theme, from a fresh data folder. With a command typed but not run in a local shell, the
// vault menu (Ctrl+Alt+Shift+V) takes Down, Up, Tab, Escape, End and Return: "Lock vault" locks
// the vault and none of those keys reached the shell, whose line runs only at the Return typed
// after the unlock. A login to the test sshd that was cancelled shows "Connect again", which Tab
// focuses and Return presses; the password asked again logs in. Judged from the files the shells
// write and the screen's pixels; screenshots of each step are saved. Skipped without the test
// servers.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/keyboard_window.hpp"
#include "torvane/tests/x11/question_pause.hpp"

namespace {

using namespace torvane_x11;

class MenuKeys : public KeyboardWindow {
protected:
    MenuKeys()
        : KeyboardWindow("menu_keys")
    {
    }
};

TEST_P(MenuKeys, TheVaultMenuTakesTheKeysAndLocksTheVaultFromTheKeyboard)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    new_vault(window);
    key(window, "ctrl+shift+t");
    settle(1500ms);
    const auto leak = dir_ / "leak";
    type(window, "echo typed > " + leak.string());
    settle();

    // Opened and closed with Escape; opened again, End highlights "Lock vault" and Return
    // picks it.
    key(window, "ctrl+alt+shift+v");
    shot("1_menu_open");
    key(window, "Down Down Up Tab");
    shot("2_menu_highlight");
    key(window, "Escape");
    shot("3_menu_closed");
    key(window, "ctrl+alt+shift+v");
    settle();
    key(window, "End");
    shot("4_lock_highlighted");
    key(window, "Return");
    ASSERT_TRUE(primary_box()) << "the unlock screen shows\n" << instance_->err();
    shot("5_locked");
    settle(500ms);
    EXPECT_FALSE(fs::exists(leak)) << "a key in the menu reached the shell";

    type(window, KEYBOARD_PASSWORD);
    key(window, "Return");
    settle(1500ms);
    EXPECT_FALSE(fs::exists(leak));
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return read_file(leak).find("typed") != std::string::npos; }, 15s))
        << "the line typed before the menu runs whole\n"
        << instance_->err();
    shot("6_shell_ran");
}

TEST_P(MenuKeys, ConnectAgainIsATabStopAfterACancelledLogin)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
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
    const auto accept = primary_box();
    ASSERT_TRUE(accept) << "the host-key dialog\n" << instance_->err();
    let_the_keys_rest();
    key(window, "Tab Tab Return");
    // The password dialog (its Continue is narrower than the host-key button): Escape cancels
    // the login, and "Connect again" shows in the tab's banner above where the dialog was.
    auto width = [](const std::array<int, 4>& b) { return b[2] - b[0]; };
    std::optional<std::array<int, 4>> dialog;
    ASSERT_TRUE(eventually(
        [&] {
            dialog = primary_box(200ms);
            return dialog && width(*dialog) < width(*accept);
        },
        20s))
        << instance_->err();
    let_the_keys_rest();
    key(window, "Escape");
    std::optional<std::array<int, 4>> again;
    ASSERT_TRUE(eventually(
        [&] {
            again = primary_box(200ms);
            return again && (*again)[1] < (*dialog)[1] - 50;
        },
        20s))
        << "Connect again\n"
        << instance_->err();
    settle(500ms);
    const auto before = grab_screen();
    key(window, "Tab");
    shot("7_connect_again_focused");
    // The focus ring stands around the button: pixels right outside it change.
    const auto after = grab_screen();
    bool ring = false;
    for (int x = (*again)[0]; x <= (*again)[2]; ++x)
        for (int y : { (*again)[1] - 2, (*again)[3] + 2 })
            ring = ring || before.at(x, y) != after.at(x, y);
    EXPECT_TRUE(ring) << "Tab puts the focus ring on Connect again";
    key(window, "Return");
    // The password is asked again (the host key is known now): typed, Tab, Tab, Space.
    ASSERT_TRUE(eventually(
        [&] {
            const auto box = primary_box(200ms);
            return box && (*box)[1] > (*again)[1] + 50;
        },
        20s))
        << "Return on Connect again starts a new attempt\n"
        << instance_->err();
    let_the_keys_rest();
    type(window, password);
    key(window, "Tab Tab");
    key(window, "space");
    settle(2s);
    const auto file = dir_ / "after-retry";
    type(window, "echo connected-again > " + file.string());
    key(window, "Return");
    EXPECT_TRUE(eventually(
        [&] { return read_file(file).find("connected-again") != std::string::npos; }, 15s))
        << "Return on Connect again logged in again\n"
        << instance_->err();
    shot("8_connected_again");
}

INSTANTIATE_TEST_SUITE_P(Themes, MenuKeys, ::testing::Values("dark", "light"));

} // namespace

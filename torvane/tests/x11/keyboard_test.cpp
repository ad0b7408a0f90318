// The torvane program driven from the keyboard alone, as a new user would: the create-vault form
// is filled with the password, Tab, the password and Return; the shortcuts of the table that the
// built parts handle then act in the real window: the vault pages, the activity bar, the zoom, a
// local terminal tab opened, typed into, searched, cleared, stepped away from and back, closed
// and reopened, a second window opened and closed, the quit key, and tabs out of the strip's
// sight reached by its mark and by keys. Screenshots of the steps are saved for inspection.
// Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/x11_session.hpp"

#include <tuple>

namespace {

using namespace torvane_x11;

class KeyboardTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The local tabs run a plain, quiet bash.
        extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" } };
        std::ofstream(dir_ / ".bash_profile") << "PS1='$ '\nunset PROMPT_COMMAND\n";
        // A window that fits the test display, so the screenshots show all of it.
        std::ofstream(data_ / "session.json") << R"({"window_width": 1180, "window_height": 740})";
    }
    // The shells the program runs for its local tabs.
    std::size_t shells()
    {
        auto [status, out]
            = sh("pgrep -P " + std::to_string(instance_->pid()) + " -x bash | wc -l");
        return status == 0 ? std::size_t(std::stoul(out)) : 0;
    }
    /// Starts the program, creates the vault "Personal" from the keyboard and opens a local
    /// tab whose shell is ready for keys; `window` is the program's window.
    void open_a_shell_in_a_new_vault(std::string& window)
    {
        start();
        window = wait_for_window();
        ASSERT_FALSE(window.empty()) << instance_->err();
        type(window, "correct horse");
        key(window, "Tab");
        type(window, "correct horse");
        key(window, "Return");
        ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
            << instance_->err();
        key(window, "ctrl+shift+t");
        ASSERT_TRUE(eventually([&] { return shells() == 1; })) << instance_->err();
        std::this_thread::sleep_for(500ms);
    }
    bool session_holds(const std::string& text)
    {
        return eventually(
            [&] { return read_file(data_ / "session.json").find(text) != std::string::npos; });
    }
};

// A user who goes to Settings and back to the terminal typing at once: the keys sent right behind
// the chord that opens Settings never reach the hidden shell, and with a control of the page
// focused, those right behind the chord that shows the tab again, before the window has drawn
// it, all reach the shell, every time (the text arrives whole in the file it writes).
TEST_F(KeyboardTest, KeysTypedRightAfterGoingToSettingsAndBackReachOnlyWhatIsShown)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    std::string window;
    open_a_shell_in_a_new_vault(window);
    if (HasFatalFailure())
        return;

    for (int round = 0; round < 3; ++round) {
        // Text typed right behind the chord that opens Settings is not the hidden shell's.
        const auto leak = dir_ / ("typed-on-settings-" + std::to_string(round));
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool key --clearmodifiers ctrl+comma type --delay 5 'echo leaked > "
                         + leak.string() + "'"))
                      .first,
            0);
        key(window, "Return");
        std::this_thread::sleep_for(300ms);
        // A field or button of the page holds the focus when the user leaves it.
        for (int stop = 0; stop <= round; ++stop)
            key(window, "Tab");
        if (round == 0)
            screenshot("keyboard_settings_before_typing.png");
        const auto marker = dir_ / ("typed-after-settings-" + std::to_string(round));
        const std::string text = "abcdefghijklmnopqrstuvwxyz" + std::to_string(round);
        // The tab strip's previous stop from the vault pages is the tab.
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool key --clearmodifiers ctrl+Prior type --delay 5 'echo " + text
                         + " > " + marker.string() + "'"))
                      .first,
            0);
        key(window, "Return");
        EXPECT_TRUE(eventually([&] { return read_file(marker) == text + "\n"; }))
            << "round " << round << ": the file holds '" << read_file(marker) << "'";
        EXPECT_FALSE(fs::exists(leak)) << "round " << round << ": Settings' keys reached the shell";
    }
    std::this_thread::sleep_for(200ms);
    screenshot("keyboard_typed_after_settings.png");
}

TEST_F(KeyboardTest, ANewUserCreatesAVaultAndUsesTheShortcutsFromTheKeyboard)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();

    // No vault yet: the create form, its name filled in and the password field focused.
    type(window, "correct horse");
    key(window, "Tab");
    type(window, "correct horse");
    screenshot("keyboard_1_create_form.png");
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
        << "Tab moved to CONFIRM, so both fields hold the password\n"
        << instance_->err();
    ASSERT_TRUE(session_holds("\"last_profile\": \"Personal\"")) << instance_->err();
    std::this_thread::sleep_for(300ms);
    screenshot("keyboard_2_vault_frame.png");

    // The vault pages, the activity bar and the zoom.
    key(window, "ctrl+2");
    std::this_thread::sleep_for(200ms);
    screenshot("keyboard_3_databases_page.png");
    key(window, "ctrl+comma");
    key(window, "ctrl+1");
    key(window, "ctrl+shift+j");
    EXPECT_TRUE(session_holds("\"activity_open\": true"));
    key(window, "ctrl+equal");
    EXPECT_TRUE(session_holds("\"ui_scale_percent\": 110"));
    std::this_thread::sleep_for(200ms);
    screenshot("keyboard_4_zoom_and_activity.png");
    key(window, "ctrl+0");
    EXPECT_TRUE(session_holds("\"ui_scale_percent\": 100"));
    key(window, "ctrl+shift+j");
    EXPECT_TRUE(session_holds("\"activity_open\": false"));

    // A local terminal tab: opened, typed into through the window's router.
    ASSERT_EQ(shells(), 0u);
    key(window, "ctrl+shift+t");
    ASSERT_TRUE(eventually([&] { return shells() == 1; })) << instance_->err();
    auto marker = dir_ / "typed-in-the-tab";
    std::this_thread::sleep_for(500ms);
    type(window, "echo seen > " + marker.string());
    key(window, "Return");
    EXPECT_TRUE(torvane_test::wait_for_file(marker, 10s)) << "the keys reach the focused shell";
    type(window, "echo findme");
    key(window, "Return");
    key(window, "ctrl+shift+f");
    std::this_thread::sleep_for(200ms);
    type(window, "findme");
    std::this_thread::sleep_for(300ms);
    screenshot("keyboard_5_find_in_terminal.png");
    key(window, "Escape");
    key(window, "ctrl+shift+k");

    // Along the tab strip: the vault pages, the file browser, the tab again.
    key(window, "ctrl+Next");
    std::this_thread::sleep_for(200ms);
    screenshot("keyboard_6_next_stop_vault.png");
    key(window, "ctrl+Next");
    key(window, "ctrl+Next");
    std::this_thread::sleep_for(200ms);
    screenshot("keyboard_7_back_on_the_tab.png");

    // Closed, reopened and closed again; the shell goes with its tab.
    key(window, "ctrl+shift+w");
    EXPECT_TRUE(eventually([&] { return shells() == 0; })) << "Ctrl+Shift+W closes the tab";
    key(window, "ctrl+alt+shift+t");
    EXPECT_TRUE(eventually([&] { return shells() == 1; })) << "the closed tab reopens";
    key(window, "ctrl+shift+w");
    EXPECT_TRUE(eventually([&] { return shells() == 0; }));

    // A second window over the open vault, closed with its own key.
    key(window, "ctrl+shift+n");
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 2; }));
    std::this_thread::sleep_for(300ms);
    screenshot("keyboard_8_second_window.png");
    auto ids = visible_windows();
    auto second = ids.front() == window ? ids.back() : ids.front();
    key(second, "ctrl+alt+shift+w");
    EXPECT_TRUE(eventually([&] { return visible_windows().size() == 1; }))
        << "a window without connections closes at once";

    // The quit key ends the program.
    expect_exit_by(window, "ctrl+shift+q");
}

// The X server's layout as a test left it is put back when the test ends, however it ends.
class LayoutOnDisplay {
public:
    LayoutOnDisplay(std::string display, const std::string& layout)
        : display_(std::move(display))
    {
        ok_ = sh("DISPLAY=" + display_ + " setxkbmap " + layout).first == 0;
    }
    ~LayoutOnDisplay() { sh("DISPLAY=" + display_ + " setxkbmap us"); }
    bool ok() const { return ok_; }

private:
    std::string display_;
    bool ok_ = false;
};

// With the French (AZERTY) layout set while the program runs, whose digit row types & é " … and
// the digits with Shift: Ctrl with the key of 1 ("&") shows Hosts, Ctrl with the key of 2 ("é")
// Databases, Ctrl+Shift with the key of 3 the Keychain (judged by the sidebar's lit row); none of
// the keys reaches the shell of the tab behind, whose cat writes only what is typed once the tab
// shows again.
TEST_F(KeyboardTest, DigitChordsFireOnAFrenchLayoutAndReachNoShell)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    std::string window;
    open_a_shell_in_a_new_vault(window);
    if (HasFatalFailure())
        return;
    const auto typed = dir_ / "typed";
    type(window, "cat > " + typed.string());
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return fs::exists(typed); })) << instance_->err();

    LayoutOnDisplay french(display_, "fr");
    ASSERT_TRUE(french.ok());
    std::this_thread::sleep_for(300ms);
    // The vault sidebar's lit row (Hosts, Databases, Keychain, … 34 px apart) tells the page.
    auto lit_row = [&] {
        const Screen screen = grab_screen();
        for (int row = 0; row < 7 && screen.width > 200; ++row)
            if (screen.at(200, 102 + 34 * row) == 0x141d27) // the shown entry's fill
                return row;
        return -1;
    };
    const std::tuple<const char*, int, const char*> chords[] = {
        { "ctrl+ampersand", 0, "keyboard_fr_1_hosts.png" },
        { "ctrl+eacute", 1, "keyboard_fr_2_databases.png" },
        { "ctrl+shift+quotedbl", 2, "keyboard_fr_3_keychain.png" },
        { "ctrl+ampersand", 0, "keyboard_fr_4_hosts_again.png" },
    };
    for (const auto& [chord, row, shot] : chords) {
        key(window, chord);
        EXPECT_TRUE(eventually([&] { return lit_row() == row; }))
            << chord << " shows the sidebar's row " << lit_row();
        screenshot(shot);
    }
    // Along the tab strip back to the tab: the file browser, then the tab.
    key(window, "ctrl+Next");
    key(window, "ctrl+Next");
    std::this_thread::sleep_for(300ms);
    type(window, "fin");
    key(window, "Return");
    key(window, "ctrl+d");
    EXPECT_TRUE(eventually([&] { return shells() == 1 && read_file(typed) == "fin\n"; }))
        << "the shell got '" << read_file(typed) << "'";
    screenshot("keyboard_fr_5_back_on_the_tab.png");
}

} // namespace

// A program in a local tab that asks for the device attributes millions of times in raw mode and
// reads nothing: the window still takes keys while it runs, and once it has ended the shell reads
// none of the answers it left, so the next command typed runs as typed.
TEST_F(KeyboardTest, AnswersAProgramLeftUnreadAreNeverTypedIntoTheShell)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    std::string window;
    open_a_shell_in_a_new_vault(window);
    if (HasFatalFailure())
        return;
    const auto flooded = dir_ / "flooded";
    const auto flooder = dir_ / "flood.py";
    std::ofstream(flooder) << "import tty, os, time\n"
                              "tty.setraw(0)\n"
                              "t = time.time() + 4\n"
                              "while time.time() < t:\n"
                              "    os.write(1, 20000 * b'\\x1b[c')\n"
                              "time.sleep(2)\n"
                              "open('"
                           << flooded.string() << "', 'w')\n";
    type(window, "python3 " + flooder.string());
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(flooded, 60s)) << instance_->err();
    std::this_thread::sleep_for(300ms);
    const auto marker = dir_ / "after-the-flood";
    type(window, "echo ok-$((6*7)) > " + marker.string());
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(marker, 10s)) << instance_->err();
    EXPECT_TRUE(eventually([&] { return read_file(marker) == "ok-42\n"; }, 5s))
        << "the shell ran: " << read_file(marker);
    screenshot("keyboard_after_the_answer_flood.png");
}

// Twelve local tabs in a window of the smallest size: the strip holds a few, marks the ones out
// of sight at its ends, and a click on the left mark brings one more into view each time, until
// the first tab can be clicked; Ctrl+Tab then reaches the last one, hidden at the other end. Each
// shell knows its tab's number, and the one that answers in a file says which tab was reached.
TEST_F(KeyboardTest, TabsOutOfSightAreReachedByTheStripsMarkAndByKeys)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    std::ofstream(data_ / "session.json") << R"({"window_width": 960, "window_height": 600})";
    std::string window;
    open_a_shell_in_a_new_vault(window);
    if (HasFatalFailure())
        return;
    constexpr int TABS = 12;
    type(window, "T=1");
    key(window, "Return");
    for (int tab = 2; tab <= TABS; ++tab) {
        key(window, "ctrl+shift+t");
        ASSERT_TRUE(eventually([&] { return shells() == std::size_t(tab); })) << tab;
        std::this_thread::sleep_for(300ms);
        type(window, "T=" + std::to_string(tab));
        key(window, "Return");
    }
    screenshot("keyboard_strip_marks_last_shown.png");
    // Asks the shown tab's shell for its number.
    auto shown_tab = [&](const std::string& name) {
        const auto file = dir_ / name;
        type(window, "echo $T > " + file.string());
        key(window, "Return");
        EXPECT_TRUE(torvane_test::wait_for_file(file, 10s));
        std::string said;
        eventually([&] { return !(said = read_file(file)).empty(); }, 5s);
        return said;
    };
    // In the window's own pixels at 100 %: the left mark follows the SFTP tab, and the first
    // tab in view follows the mark.
    auto click_at = [&](int left, int top) {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(left) + " "
                         + std::to_string(top) + " click 1"))
                      .first,
            0);
        std::this_thread::sleep_for(150ms);
    };
    constexpr int STRIP_Y = 22, LEFT_MARK_X = 166, FIRST_TAB_X = 230;
    // More clicks than tabs out of sight: a mark with nothing left to show takes no click.
    for (int click = 0; click < TABS; ++click)
        click_at(LEFT_MARK_X, STRIP_Y);
    screenshot("keyboard_strip_marks_first_in_view.png");
    click_at(FIRST_TAB_X, STRIP_Y);
    sh(x("xdotool mousemove 0 0"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(shown_tab("reached-by-the-mark"), "1\n");

    for (int step = 1; step < TABS; ++step)
        key(window, "ctrl+Tab");
    std::this_thread::sleep_for(300ms);
    screenshot("keyboard_strip_marks_last_by_keys.png");
    EXPECT_EQ(shown_tab("reached-by-keys"), std::to_string(TABS) + "\n");
}

// The Keychain and Snippets pages in the torvane program itself, driven through the X server as
// a user would: Ed25519 and RSA keys generated from the form (the copied public key read back
// with xclip and checked by ssh-keygen), an ECDSA key imported through Qt's file dialog, the reveal
// refused while Touch ID guards it, a FIDO2 enrolment with the real ssh-keygen and no
// authenticator, a snippet written in the inspector, run on two hosts whose key questions are
// asked in turn, commands imported from zsh, bash and fish
// histories, a card dragged onto another category (the Zemry file records it) and the move undone.
// Screenshots in the dark and the light theme are saved for inspection. Skipped without
// TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/x11_session.hpp"

#include <sys/stat.h>

namespace {

using namespace torvane_x11;

class KeychainSnippetsWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        tmp_ = dir_ / "tmp";
        fs::create_directories(tmp_);
        extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" },
            { "TMPDIR", tmp_.string() } };
    }
    void theme(const std::string& appearance)
    {
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "window_theme": ")" << appearance
            << R"("})";
    }
    /// A new vault "Personal" made from the keyboard.
    std::string create_vault()
    {
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        // A first start maps the window before its input field takes keys.
        settle(1s);
        type(window, PASSWORD);
        key(window, "Tab");
        type(window, PASSWORD);
        key(window, "Return");
        EXPECT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
            << instance_->err();
        settle(800ms);
        return window;
    }
    void click(const std::string& window, int x0, int y0)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x0) + " "
                         + std::to_string(y0) + " click 1"))
                      .first,
            0);
        settle();
    }
    /// Waits until the program has drawn what the last input asked for.
    void settle(std::chrono::milliseconds d = 400ms) { std::this_thread::sleep_for(d); }
    /// What the clipboard holds once it starts with `prefix`; empty after 10 s.
    std::string clipboard_starting(const std::string& prefix)
    {
        std::string text;
        eventually([&] {
            text = sh(x("xclip -o -selection clipboard")).second;
            return text.starts_with(prefix);
        });
        return text.starts_with(prefix) ? text : std::string();
    }
    /// ssh-keygen's listing of a public key line.
    std::string listing(const std::string& line)
    {
        auto file = dir_ / "copied.pub";
        std::ofstream(file) << line << "\n";
        return sh("ssh-keygen -l -f " + file.string()).second;
    }
    void write_histories()
    {
        std::ofstream(dir_ / ".zsh_history") << ": 1700000000:0;git status\n: 1700000001:0;ls\n"
                                             << ": 1700000002:0;git status\n"
                                             << ": 1700000003:0;docker compose up -d\n"
                                             << ": 1700000004:0;sudo systemctl restart nginx\n";
        std::ofstream(dir_ / ".bash_history")
            << "git status\ncd /tmp\nkubectl get pods\ndocker compose up -d\ngit status\n";
        fs::create_directories(dir_ / ".local/share/fish");
        std::ofstream(dir_ / ".local/share/fish/fish_history")
            << "- cmd: git status\n  when: 1700000005\n- cmd: df -h\n  when: 1700000006\n";
    }
    /// The histories written, the theme chosen and a new vault made: the window.
    std::string begin(const std::string& appearance)
    {
        theme(appearance);
        write_histories();
        return create_vault();
    }
    /// Whether the program's log holds the text at least `times` times within 10 s.
    bool logged_times(const std::string& text, std::size_t times)
    {
        return eventually([&] {
            (void)instance_->wait_for_err("\x01", 30ms); // reads what the program wrote so far
            const auto& err = instance_->err();
            std::size_t n = 0;
            for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
                ++n;
            return n >= times;
        });
    }
    fs::path zemry_file() const { return data_ / "profiles" / "Personal.zemry.json"; }

    static constexpr const char* PASSWORD = "correct horse";
    fs::path tmp_;
};

// Positions in the 1180 by 740 window at 100 %.
constexpr int NEW_MENU_X = 331, NEW_MENU_Y = 109, GENERATE_X = 374, GENERATE_Y = 149,
              IMPORT_ITEM_Y = 183;
constexpr int RSA_X = 1019, RSA_Y = 320, PASS_X = 1000, PASS_Y = 414, CONFIRM_Y = 454;
constexpr int CTA_X = 1010, CTA_Y = 683, COPY_X = 1123, COPY_Y = 395, RSA_COPY_Y = 573;
constexpr int EYE_X = 1132, EYE_Y = 417, FIDO2_X = 466, FIDO2_Y = 109;
constexpr int NEW_SNIPPET_X = 272, HISTORY_X = 374, TOOLBAR_Y = 65;
constexpr int SCRIPT_X = 1010, SCRIPT_Y = 270, SAVE_X = 1140, SAVE_Y = 685;
constexpr int ROW_X = 510, FIRST_ROW_Y = 220, SECOND_ROW_Y = 252, IMPORT_X = 925, IMPORT_Y = 610;
constexpr int GIT_CARD_X = 348, GIT_CARD_Y = 350, DATABASES_X = 526, DATABASES_Y = 538;
constexpr int UNDO_X = 777, UNDO_Y = 117;

TEST_F(KeychainSnippetsWindow, KeysAreGeneratedImportedCopiedAndGuardedAndFido2NeedsAnAuthenticator)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = begin("dark");
    key(window, "ctrl+3");
    settle();
    screenshot("keychain_1_empty.png");

    click(window, NEW_MENU_X, NEW_MENU_Y);
    click(window, GENERATE_X, GENERATE_Y);
    type(window, "deploy");
    key(window, "Return");
    settle(800ms);
    screenshot("keychain_2_ed25519_inspector.png");
    click(window, COPY_X, COPY_Y);
    auto ed = clipboard_starting("ssh-ed25519 ");
    EXPECT_TRUE(ed.ends_with(" deploy")) << ed;
    EXPECT_NE(listing(ed).find("256 SHA256:"), std::string::npos) << listing(ed);
    EXPECT_NE(listing(ed).find("(ED25519)"), std::string::npos);

    // RSA with a passphrase: the form shows it is busy while the window keeps drawing.
    click(window, NEW_MENU_X, NEW_MENU_Y);
    click(window, GENERATE_X, GENERATE_Y);
    type(window, "build rsa");
    click(window, RSA_X, RSA_Y);
    click(window, PASS_X, PASS_Y);
    type(window, "pass word");
    click(window, PASS_X, CONFIRM_Y);
    type(window, "pass word");
    ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(CTA_X) + " "
                     + std::to_string(CTA_Y) + " click 1"))
                  .first,
        0);
    screenshot("keychain_3_generating_rsa.png");
    // The inspector's Copy appears once the key is made, which takes a while on a busy machine.
    std::string rsa;
    eventually(
        [&] {
            click(window, COPY_X, RSA_COPY_Y);
            rsa = sh(x("xclip -o -selection clipboard")).second;
            return rsa.starts_with("ssh-rsa ");
        },
        60s);
    screenshot("keychain_4_rsa_inspector.png");
    EXPECT_NE(listing(rsa).find("3072 SHA256:"), std::string::npos) << listing(rsa);

    // The passphrase is not revealed while Touch ID guards it (the default).
    click(window, EYE_X, EYE_Y);
    screenshot("keychain_5_reveal_refused.png");

    // "Import key file…": the path typed into Qt's dialog fills the form; the stored key's
    // public line is the one ssh-keygen wrote.
    ASSERT_EQ(
        sh("ssh-keygen -q -t ecdsa -b 256 -N '' -C imported -f " + (dir_ / "id_ecdsa").string())
            .first,
        0);
    click(window, NEW_MENU_X, NEW_MENU_Y);
    click(window, GENERATE_X, IMPORT_ITEM_Y);
    std::string dialog;
    ASSERT_TRUE(eventually([&] {
        dialog = sh(x("xdotool search --onlyvisible --name '^Open$'")).second;
        return !dialog.empty();
    })) << "no file dialog";
    type(dialog.substr(0, dialog.find('\n')), (dir_ / "id_ecdsa").string());
    key(dialog.substr(0, dialog.find('\n')), "Return");
    settle(800ms);
    screenshot("keychain_5b_imported_form.png");
    click(window, CTA_X, CTA_Y);
    settle();
    click(window, COPY_X, COPY_Y);
    EXPECT_EQ(clipboard_starting("ecdsa-sha2-nistp256 "),
        read_file(dir_ / "id_ecdsa.pub").substr(0, read_file(dir_ / "id_ecdsa.pub").find('\n')));

    // FIDO2 with the real ssh-keygen and no authenticator: refused, and nothing left behind.
    click(window, FIDO2_X, FIDO2_Y);
    type(window, "yubi");
    screenshot("keychain_6_fido2_form.png");
    click(window, CTA_X, CTA_Y);
    settle(3s);
    screenshot("keychain_7_fido2_no_device.png");
    for (const auto& entry : fs::directory_iterator(tmp_))
        EXPECT_FALSE(entry.path().filename().string().starts_with("torvane-sk-")) << entry.path();
    EXPECT_EQ(instance_->err().find("pass word"), std::string::npos) << "a passphrase is logged";
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(KeychainSnippetsWindow, SnippetsAreWrittenImportedFromHistoryMovedAndMovedBack)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = begin("dark");
    key(window, "ctrl+5");
    settle();
    screenshot("snippets_1_empty.png");

    click(window, NEW_SNIPPET_X, TOOLBAR_Y);
    type(window, "Disk usage");
    click(window, SCRIPT_X, SCRIPT_Y);
    type(window, "df -h");
    key(window, "Return");
    type(window, "du -sh /var/log");
    click(window, SAVE_X, SAVE_Y);
    screenshot("snippets_2_saved.png");

    // zsh, bash and fish: git status five times, docker compose twice.
    click(window, HISTORY_X, TOOLBAR_Y);
    settle();
    screenshot("snippets_3_history_dialog.png");
    click(window, ROW_X, FIRST_ROW_Y);
    click(window, ROW_X, SECOND_ROW_Y);
    click(window, IMPORT_X, IMPORT_Y);
    screenshot("snippets_4_imported.png");

    // The imported git status card dragged onto Databases, which shows only while dragging.
    auto move_to = [&](int px, int py) {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(px) + " "
                         + std::to_string(py)))
                      .first,
            0);
        settle(60ms);
    };
    move_to(GIT_CARD_X, GIT_CARD_Y);
    ASSERT_EQ(sh(x("xdotool mousedown 1")).first, 0);
    for (int i = 1; i <= 5; ++i)
        move_to(GIT_CARD_X + 10 * i, GIT_CARD_Y + 5 * i);
    for (int i = 1; i <= 5; ++i)
        move_to(GIT_CARD_X + 50 + (DATABASES_X - GIT_CARD_X - 50) * i / 5,
            GIT_CARD_Y + 25 + (DATABASES_Y - GIT_CARD_Y - 25) * i / 5);
    screenshot("snippets_5_dragging.png");
    ASSERT_EQ(sh(x("xdotool mouseup 1")).first, 0);
    EXPECT_TRUE(eventually([&] {
        return read_file(zemry_file()).find("\"Db\"") != std::string::npos;
    })) << read_file(zemry_file());
    move_to(600, 650);
    screenshot("snippets_6_moved.png");

    click(window, UNDO_X, UNDO_Y);
    EXPECT_TRUE(eventually([&] {
        return read_file(zemry_file()).find("\"Db\"") == std::string::npos;
    })) << read_file(zemry_file());
    screenshot("snippets_7_moves_undone.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// Positions of the Run journey: the first candidate host, Run, the host-key dialog's accept.
constexpr int CANDIDATE_X = 887, CANDIDATE_Y = 596, RUN_X = 1112, RUN_Y = 685;
constexpr int ACCEPT_X = 758, ACCEPT_Y = 463, SNIPPET_CARD_X = 346, SNIPPET_CARD_Y = 240;

TEST_F(KeychainSnippetsWindow, RunTypesTheScriptIntoATabOfEveryTargetHost)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    // The remote shell writes here as the test user.
    ::chmod(dir_.c_str(), 0777);
    const auto marker = dir_ / "marker";
    auto window = begin("dark");
    // Two saved hosts of the test sshd, from the host form (address, label, port, user,
    // password).
    for (const char* name : { "alpha", "bravo" }) {
        key(window, "ctrl+shift+h");
        settle();
        type(window, "127.0.0.1");
        key(window, "Tab");
        type(window, name);
        key(window, "Tab Tab Tab");
        type(window, port);
        key(window, "Tab Tab");
        type(window, "sshtest");
        key(window, "Tab");
        type(window, password);
        key(window, "Return");
        settle(800ms);
    }
    key(window, "Escape");
    key(window, "ctrl+5");
    settle();
    click(window, NEW_SNIPPET_X, TOOLBAR_Y);
    type(window, "mark");
    click(window, SCRIPT_X, SCRIPT_Y);
    type(window, "echo \"ran as $(id -un)\" >> " + marker.string());
    click(window, SAVE_X, SAVE_Y);

    // One target: its tab opens, the host key is accepted, and the shell runs the script.
    click(window, CANDIDATE_X, CANDIDATE_Y);
    click(window, RUN_X, RUN_Y);
    settle(1500ms);
    screenshot("snippets_8_run_host_key.png");
    click(window, ACCEPT_X, ACCEPT_Y);
    EXPECT_TRUE(eventually([&] { return read_file(marker) == "ran as sshtest\n"; }, 20s))
        << read_file(marker) << instance_->err();

    // Two targets: the connected tab gets the text at once, the second host a new tab.
    click(window, CANDIDATE_X, CANDIDATE_Y);
    click(window, RUN_X, RUN_Y);
    EXPECT_TRUE(eventually(
        [&] { return read_file(marker) == "ran as sshtest\nran as sshtest\nran as sshtest\n"; },
        20s))
        << read_file(marker) << instance_->err();
    screenshot("snippets_9_ran_on_two_hosts.png");
    EXPECT_TRUE(logged_times("SSH tab asked for host ", 2));
    expect_exit_by(window, "ctrl+shift+q");
}

// Two hosts of two servers never met before, both targets of one run: each host's key question
// is asked in turn (the second waits while the first shows, and none times out unseen), and
// the script runs once on each, as the file the two shells write says.
TEST_F(KeychainSnippetsWindow, RunOnTwoNewHostsAsksBothHostKeysInTurnAndRunsOnEach)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(jump_port, "TEST_SSH_JUMP_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    ::chmod(dir_.c_str(), 0777); // the remote shells write here as the test user
    const auto marker = dir_ / "marker";
    auto window = begin("dark");
    for (const auto& [name, on] :
        { std::pair { "web-a", port }, std::pair { "web-b", jump_port } }) {
        key(window, "ctrl+shift+h");
        settle();
        type(window, "127.0.0.1");
        key(window, "Tab");
        type(window, name);
        key(window, "Tab Tab Tab");
        type(window, on);
        key(window, "Tab Tab");
        type(window, "sshtest");
        key(window, "Tab");
        type(window, password);
        key(window, "Return");
        settle(800ms);
    }
    key(window, "Escape");
    key(window, "ctrl+5");
    settle();
    click(window, NEW_SNIPPET_X, TOOLBAR_Y);
    type(window, "mark");
    click(window, SCRIPT_X, SCRIPT_Y);
    // The server's port ends $SSH_CONNECTION: the line says which host ran it.
    type(window, "echo \"ran on ${SSH_CONNECTION##* }\" >> " + marker.string());
    click(window, CANDIDATE_X, CANDIDATE_Y);
    click(window, CANDIDATE_X, CANDIDATE_Y);
    click(window, SAVE_X, SAVE_Y);
    click(window, RUN_X, RUN_Y);

    // The first question; the second waits and nothing runs until a key is accepted.
    settle(1500ms);
    screenshot("snippets_10_first_host_key.png");
    EXPECT_EQ(read_file(marker), "");
    click(window, ACCEPT_X, ACCEPT_Y);
    EXPECT_TRUE(
        eventually([&] { return read_file(marker).find("ran on") != std::string::npos; }, 20s))
        << instance_->err();
    settle(1500ms);
    screenshot("snippets_11_second_host_key.png");
    const auto first = read_file(marker);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << first;
    click(window, ACCEPT_X, ACCEPT_Y);
    const auto both = [&] {
        const auto text = read_file(marker);
        return text.find("ran on " + port + "\n") != std::string::npos
            && text.find("ran on " + jump_port + "\n") != std::string::npos;
    };
    EXPECT_TRUE(eventually(both, 20s)) << read_file(marker) << instance_->err();
    settle(1s);
    const auto text = read_file(marker);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "one line per host: " << text;
    screenshot("snippets_12_ran_on_both.png");
    EXPECT_TRUE(logged_times("SSH tab asked for host ", 2));
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(KeychainSnippetsWindow, BothPagesInTheLightTheme)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = begin("light");
    key(window, "ctrl+3");
    settle();
    click(window, NEW_MENU_X, NEW_MENU_Y);
    click(window, GENERATE_X, GENERATE_Y);
    type(window, "deploy");
    key(window, "Return");
    settle(800ms);
    screenshot("keychain_light_inspector.png");
    click(window, FIDO2_X, FIDO2_Y);
    screenshot("keychain_light_fido2_form.png");
    key(window, "ctrl+5");
    settle();
    click(window, NEW_SNIPPET_X, TOOLBAR_Y);
    type(window, "Disk usage");
    click(window, SCRIPT_X, SCRIPT_Y);
    type(window, "df -h");
    click(window, SAVE_X, SAVE_Y);
    screenshot("snippets_light_page.png");
    click(window, HISTORY_X, TOOLBAR_Y);
    settle();
    screenshot("snippets_light_history.png");
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace

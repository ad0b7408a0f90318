// The terminal side panel, the recording of typed commands and the inline autocomplete in the
// real torvane window, driven through the X server in a local bash tab and an SSH tab of the test
// sshd: Ctrl+Shift+S opens the panel; commands typed (one completed by the shell's Tab) are
// recorded, while a password prompt, a line the shell does not echo and a full-screen program's
// input are not; the History tab lists them; "ec" opens the popup under the cursor, Down and
// Enter put a snippet on the prompt without running it; the snippet filter runs one with
// Return; Ctrl+F opens the panel's find; a theme row recolours the terminal; the switch turns the
// popup off and session.json keeps it. After quitting, the vault file holds the recorded rows
// with their hosts. Dark and light; screenshots of each step. Skipped without the test servers.

#include "testing/server_env.hpp"
#include "testing/ssh_hosts_vault.hpp"

#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <set>
#include <sys/stat.h>

namespace {

using namespace torvane_x11;
namespace model = tarvo_core::model;

const std::string PASSWORD = "correct horse";

// Places in the 1180 by 740 window at (50, 30) on the screen, with the side panel open.
constexpr int SNIPPETS_TAB_X = 955, HISTORY_TAB_X = 985, THEME_TAB_X = 1015, PANEL_TABS_Y = 133;
constexpr int AC_SWITCH_X = 1183, AC_SWITCH_Y = 220;
constexpr int AC_DISABLED_X = 1097, AC_DISABLED_Y = 402;
constexpr int FIRST_HISTORY_ROW_X = 1080, FIRST_HISTORY_ROW_Y = 276;
constexpr int FLEXOKI_ROW_X = 1080, FLEXOKI_ROW_Y = 684;
// The first snippet row of the panel beside a workspace (under the workspace header), from the
// window's corner.
constexpr int SNIPPET_ROW_DX = 960, SNIPPET_ROW_DY = 338;

class SidePanelWindow : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void settle(std::chrono::milliseconds d = 300ms) { std::this_thread::sleep_for(d); }
    void click(int x, int y)
    {
        ASSERT_EQ(sh(x_cmd("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)
                         + " click 1 mousemove 0 0"))
                      .first,
            0);
    }
    std::string x_cmd(const std::string& c) { return x(c); }
    /// A click into the terminal gives it the keys again, as after a click in the panel.
    void click_terminal() { click(480, 560); }
    /// Types a line and Enter at the shell's pace, so that its echo is on the screen.
    void line(const std::string& window, const std::string& text)
    {
        type(window, text);
        settle(250ms);
        key(window, "Return");
        settle(250ms);
    }
    std::pair<int, int> window_origin(const std::string& window)
    {
        auto [status, out] = sh(x_cmd("xdotool getwindowgeometry --shell " + window));
        int wx = 0, wy = 0;
        std::istringstream lines(out);
        for (std::string l; std::getline(lines, l);) {
            if (l.starts_with("X="))
                wx = std::atoi(l.c_str() + 2);
            if (l.starts_with("Y="))
                wy = std::atoi(l.c_str() + 2);
        }
        return { wx, wy };
    }
    bool file_holds(
        const fs::path& file, const std::string& word, std::chrono::milliseconds bound = 10s)
    {
        return eventually([&] { return read_file(file).find(word) != std::string::npos; }, bound);
    }
};

TEST_P(SidePanelWindow, CommandsAreRecordedSuggestedAndPutBackFromThePanel)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(sudo_password, "TEST_PASSWORD");
    display_ = display;
    const std::string theme = GetParam();
    const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
    extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" } };
    std::ofstream(dir_ / ".bashrc") << "PS1='$ '\nunset PROMPT_COMMAND\n";
    std::ofstream(data_ / "session.json")
        << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
        << R"("snippet_panel_open": false, "window_theme": ")" << theme << R"("})";
    ::chmod(dir_.c_str(), 0777);
    const auto marks = dir_ / "marks";

    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    ASSERT_TRUE(path.has_value());
    model::HostId host_id;
    {
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        torvane_testing::SshHostsVault hosts(**vault);
        host_id = hosts.add_host("test-sshd", port);
        model::Snippet mark;
        mark.id = model::SnippetId::new_v4();
        mark.name = "Echo mark";
        mark.script = "echo marked >> " + marks.string() + "   \n\n";
        ASSERT_TRUE(model::insert_snippet(**vault, mark).has_value());
    }

    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    settle(500ms);
    type(window, PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(eventually([&] {
        return read_file(data_ / "session.json").find("\"last_profile\"") != std::string::npos;
    })) << instance_->err();
    settle(500ms);

    // A local bash tab, and the panel beside it.
    key(window, "ctrl+shift+t");
    settle(1000ms);
    key(window, "ctrl+shift+s");
    settle();
    screenshot("side_panel_1_snippets_" + theme + ".png");

    // Recorded: a plain command, and one the shell completed with Tab.
    const auto one = dir_ / "one";
    line(window, "echo one > " + one.string());
    ASSERT_TRUE(file_holds(one, "one")) << instance_->err();
    type(window, "cd " + dir_.string() + "/da");
    settle(250ms);
    key(window, "Tab");
    settle(300ms);
    key(window, "Return");
    settle(250ms);
    // Not recorded: a password prompt, a PIN read without echo, a full-screen program's input.
    line(window, "read -s -p \"Password: \" SECRET");
    line(window, "hunter2");
    line(window, "read -s -p \"PIN? \" PIN");
    line(window, "8642");
    line(window, "printf \"\\033[?1049h\"; read LINE; printf \"\\033[?1049l\"");
    line(window, "inside-alt-screen");
    line(window, "echo \"$SECRET$PIN$LINE\" > " + (dir_ / "secrets").string());
    ASSERT_TRUE(file_holds(dir_ / "secrets", "hunter28642inside-alt-screen")) << instance_->err();

    // History: this session's commands, newest first.
    click(HISTORY_TAB_X, PANEL_TABS_Y);
    settle();
    screenshot("side_panel_2_history_" + theme + ".png");
    click_terminal();

    // The popup: "ec" lists the snippet and the earlier echo; Down and Enter put the snippet on
    // the prompt without running it; a second Enter runs it.
    type(window, "ec");
    settle(400ms);
    screenshot("side_panel_3_popup_" + theme + ".png");
    key(window, "Down");
    settle();
    screenshot("side_panel_4_popup_selected_" + theme + ".png");
    key(window, "Return");
    settle(500ms);
    EXPECT_FALSE(fs::exists(marks)) << "the inserted snippet ran";
    screenshot("side_panel_5_inserted_" + theme + ".png");
    key(window, "Return");
    ASSERT_TRUE(file_holds(marks, "marked")) << instance_->err();
    // Escape closes the popup and the shell keeps the line.
    type(window, "ec");
    settle(300ms);
    key(window, "Escape");
    settle(300ms);
    screenshot("side_panel_6_popup_closed_" + theme + ".png");
    type(window, "ho closed >> " + marks.string());
    key(window, "Return");
    ASSERT_TRUE(file_holds(marks, "closed")) << instance_->err();

    // A click on the newest history row types it without running it.
    settle(300ms);
    click(FIRST_HISTORY_ROW_X, FIRST_HISTORY_ROW_Y);
    settle(400ms);
    screenshot("side_panel_7_history_row_" + theme + ".png");
    key(window, "Return");
    ASSERT_TRUE(eventually([&] {
        const auto text = read_file(marks);
        return text.find("closed") != text.rfind("closed");
    })) << read_file(marks);

    // The snippet filter (Ctrl+Shift+E): typed letters narrow, Return runs the snippet.
    click(SNIPPETS_TAB_X, PANEL_TABS_Y);
    settle();
    key(window, "ctrl+shift+e");
    type(window, "mark");
    settle();
    screenshot("side_panel_8_snippet_filter_" + theme + ".png");
    key(window, "Return");
    ASSERT_TRUE(eventually([&] {
        std::istringstream in(read_file(marks));
        int n = 0;
        for (std::string l; std::getline(in, l);)
            n += l == "marked";
        return n == 2;
    })) << read_file(marks);

    // Ctrl+F in a single terminal: the panel's find, with its count; Escape gives the keys back.
    key(window, "ctrl+f");
    type(window, "marked");
    settle();
    screenshot("side_panel_9_find_" + theme + ".png");
    key(window, "Escape");
    settle();
    line(window, "echo back > " + (dir_ / "back").string());
    EXPECT_TRUE(file_holds(dir_ / "back", "back")) << instance_->err();

    // Theme: Flexoki for this tab recolours its terminal.
    click(THEME_TAB_X, PANEL_TABS_Y);
    settle();
    click(FLEXOKI_ROW_X, FLEXOKI_ROW_Y);
    settle(500ms);
    screenshot("side_panel_10_theme_" + theme + ".png");
    EXPECT_TRUE(screen_box_of(0x100f0f, 20000).has_value()) << "Flexoki's background";

    // The switch: Disabled closes the popup for good and is saved.
    click(SNIPPETS_TAB_X, PANEL_TABS_Y);
    settle();
    click(AC_SWITCH_X, AC_SWITCH_Y);
    settle();
    screenshot("side_panel_11_switch_menu_" + theme + ".png");
    click(AC_DISABLED_X, AC_DISABLED_Y);
    click_terminal();
    EXPECT_TRUE(eventually([&] {
        return read_file(data_ / "session.json").find("\"terminal_autocomplete\": false")
            != std::string::npos;
    })) << read_file(data_ / "session.json");
    type(window, "ec");
    settle(400ms);
    screenshot("side_panel_12_no_popup_" + theme + ".png");
    key(window, "ctrl+u");

    // An SSH tab of the saved host, opened from the palette: its command is the host's.
    key(window, "ctrl+shift+p");
    settle();
    type(window, "test-sshd");
    settle();
    key(window, "Return");
    settle(1500ms);
    const auto remote = dir_ / "remote";
    line(window, "ls -la " + dir_.string() + " > " + remote.string());
    ASSERT_TRUE(file_holds(remote, "marks", 15s)) << instance_->err();
    // sudo's own password prompt, over SSH: the password typed there is not recorded.
    const auto sudone = dir_ / "sudone";
    line(window, "su tvsudo-pw");
    settle(500ms);
    line(window, "sudo -k; sudo -v && echo sudone > " + sudone.string());
    settle(700ms);
    line(window, sudo_password);
    settle(700ms);
    screenshot("side_panel_13_sudo_" + theme + ".png");
    line(window, "exit");
    ASSERT_TRUE(file_holds(sudone, "sudone", 15s)) << instance_->err();
    click(HISTORY_TAB_X, PANEL_TABS_Y);
    settle();
    screenshot("side_panel_14_ssh_history_" + theme + ".png");
    expect_exit_by(window, "ctrl+shift+q");

    // The recorded rows reached the file at the quit.
    auto reopened = tarvo_core::vault::open_inner(*path, PASSWORD, "test-node", false);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
    auto rows = model::history(**reopened, std::nullopt);
    ASSERT_TRUE(rows.has_value());
    std::vector<std::pair<std::string, bool>> recorded;
    for (const auto& r : *rows)
        recorded.emplace_back(r.command, r.host_id == host_id);
    const std::vector<std::pair<std::string, bool>> expected = {
        { "exit", true },
        { "echo \"$SECRET$PIN$LINE\" > " + (dir_ / "secrets").string(), false },
    };
    ASSERT_GE(recorded.size(), 2U);
    EXPECT_EQ(recorded[0], expected[0]);
    auto has = [&](const std::string& c) {
        return std::any_of(
            recorded.begin(), recorded.end(), [&](const auto& r) { return r.first == c; });
    };
    EXPECT_TRUE(has("echo one > " + one.string()));
    EXPECT_TRUE(has("cd " + dir_.string() + "/data/"));
    EXPECT_TRUE(has("echo marked >> " + marks.string()));
    EXPECT_TRUE(has(expected[1].first));
    EXPECT_TRUE(has("sudo -k; sudo -v && echo sudone > " + sudone.string()));
    for (const std::string& secret :
        std::vector<std::string> { "hunter2", "8642", "inside-alt-screen", sudo_password })
        EXPECT_FALSE(has(secret)) << secret;
}

// Two local shells dragged into one workspace: the panel opens beside its panes, and a snippet
// clicked there reaches only the focused pane, then, with broadcast on, both.
TEST_P(SidePanelWindow, BesideAWorkspaceASnippetReachesEveryBroadcastPane)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const std::string theme = GetParam();
    // The shells keep no history file: one written as they end would race the removal of HOME.
    extra_env_
        = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" }, { "HISTFILE", "/dev/null" } };
    std::ofstream(dir_ / ".bashrc") << "PS1='$ '\nunset PROMPT_COMMAND\n";
    std::ofstream(data_ / "session.json")
        << R"({"window_width": 1200, "window_height": 760, "keep_unlocked": false, )"
        << R"("snippet_panel_open": false, "workspace_layout": "columns", "window_theme": ")"
        << theme << R"("})";
    const auto ttys = dir_ / "ttys";
    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    ASSERT_TRUE(path.has_value());
    {
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        model::Snippet tty;
        tty.id = model::SnippetId::new_v4();
        tty.name = "Which terminal";
        tty.script = "tty >> " + ttys.string();
        ASSERT_TRUE(model::insert_snippet(**vault, tty).has_value());
    }

    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    settle(500ms);
    type(window, PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(eventually([&] {
        return read_file(data_ / "session.json").find("\"last_profile\"") != std::string::npos;
    })) << instance_->err();
    settle(500ms);
    for (int i = 0; i < 2; ++i) {
        key(window, "ctrl+shift+t");
        settle(500ms);
    }
    // The second tab dragged onto the right half of the first one's session, as in the strip
    // of a 1200 px window at (WX, WY): "SFTP", then the tabs 77 px apart.
    const auto [wx, wy] = window_origin(window);
    const int strip_y = wy + 21;
    click(wx + 182, strip_y);
    settle();
    ASSERT_EQ(sh(x_cmd("xdotool mousemove " + std::to_string(wx + 259) + " "
                     + std::to_string(strip_y) + " mousedown 1" +
                     [&] {
                         std::string steps;
                         for (int i = 1; i <= 12; ++i)
                             steps += " mousemove "
                                 + std::to_string(wx + 259 + (900 - 259) * i / 12) + " "
                                 + std::to_string(strip_y + (380 - 21) * i / 12) + " sleep 0.03";
                         return steps;
                     }()
                     + " sleep 0.2 mouseup 1 sleep 0.2 mousemove 0 0"))
                  .first,
        0);
    settle(500ms);
    key(window, "ctrl+shift+s");
    settle(500ms);
    screenshot("side_panel_15_workspace_" + theme + ".png");

    auto lines = [&] {
        std::istringstream in(read_file(ttys));
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    };
    // Not broadcasting: the focused pane alone runs it.
    click(wx + SNIPPET_ROW_DX, wy + SNIPPET_ROW_DY);
    settle(400ms);
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return lines().size() == 1; })) << read_file(ttys);
    settle(500ms);
    EXPECT_EQ(lines().size(), 1U) << read_file(ttys);
    // Broadcasting: the click pastes into both panes, and Return, typed into both, runs it twice.
    key(window, "ctrl+b");
    settle();
    click(wx + SNIPPET_ROW_DX, wy + SNIPPET_ROW_DY);
    settle(400ms);
    screenshot("side_panel_16_workspace_broadcast_" + theme + ".png");
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return lines().size() == 3; })) << read_file(ttys);
    const auto got = lines();
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), 2U) << read_file(ttys);
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, SidePanelWindow, ::testing::Values("dark", "light"),
    [](const auto& param_info) { return std::string(param_info.param); });

} // namespace

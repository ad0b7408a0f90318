// The quick-connect palette in the real torvane window, driven from the keyboard through the X
// server over a vault that already holds the test sshd (its key and host keys saved, so a saved
// host connects without a question): Ctrl+Shift+P opens it listing the hosts, a word that
// matches nothing says so, a few letters, Down and Up round the ranked rows, Enter opens the host's
// SSH tab with the keyboard focus in it; over that terminal the palette shows the host as connected
// and Escape gives the terminal its keys back; a typed sshtest@127.0.0.1:PORT connects once without
// saving; the session switcher then brings the first tab back by a typed word, and the vault menu
// switches to another profile. Dark and light; screenshots of each step. Skipped without the test
// servers.

#include "testing/server_env.hpp"
#include "testing/ssh_hosts_vault.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/question_pause.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <sys/stat.h>

namespace {

using namespace torvane_x11;
namespace model = tarvo_core::model;

const std::string PASSWORD = "correct horse";
/// The vault menu's second profile row (Work) on the screen: the 1180 by 740 window at (50, 30).
constexpr int WORK_ROW_X = 1040, WORK_ROW_Y = 285;

class PaletteWindow : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void settle(std::chrono::milliseconds d = 300ms) { std::this_thread::sleep_for(d); }
    /// Types a command into the focused terminal that writes `word` into `file`.
    bool shell_writes(const std::string& window, const fs::path& file, const std::string& word)
    {
        type(window, "echo " + word + " > " + file.string());
        key(window, "Return");
        return eventually([&] { return read_file(file).find(word) != std::string::npos; }, 15s);
    }
};

TEST_P(PaletteWindow, HostsAreFoundRankedOpenedAndATypedTargetConnectsOnce)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    const std::string theme = GetParam();
    const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
    extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" } };
    std::ofstream(data_ / "session.json")
        << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
        << R"("window_theme": ")" << theme << R"("})";
    // The remote shells write here.
    ::chmod(dir_.c_str(), 0777);

    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        torvane_testing::SshHostsVault hosts(**vault);
        auto group = hosts.add_group("lab", 0);
        hosts.add_host("test-sshd", port, group);
        // Ranked above it for "sshd": its name starts with the query. Nothing listens there.
        model::Host spare;
        spare.id = model::HostId::new_v4();
        spare.name = "sshd-spare";
        spare.addr = "127.0.0.1";
        spare.port = 1;
        ASSERT_TRUE(model::insert_host(**vault, spare).has_value());
        auto work = tarvo_core::vault::profile_path(data_, "Work");
        ASSERT_TRUE(work.has_value());
        ASSERT_TRUE(tarvo_core::vault::create(*work, PASSWORD, "test-node").has_value());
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

    // Opened empty, it lists the hosts; a word that matches nothing says so.
    key(window, "ctrl+shift+p");
    settle();
    screenshot("palette_0_empty_" + theme + ".png");
    type(window, "zqxv");
    settle();
    screenshot("palette_0b_no_match_" + theme + ".png");
    for (int i = 0; i < 4; ++i)
        key(window, "BackSpace");
    settle();

    // Two ranked rows; Down, Down and Up go round them to the second, the saved test sshd.
    type(window, "sshd");
    settle();
    screenshot("palette_1_ranked_" + theme + ".png");
    key(window, "Down");
    key(window, "Down");
    key(window, "Up");
    settle();
    screenshot("palette_2_second_selected_" + theme + ".png");
    key(window, "Return");
    // The tab of the test sshd (the other host has nothing listening) has the focus: typed keys
    // run in its remote shell.
    settle(1500ms);
    ASSERT_TRUE(shell_writes(window, dir_ / "first", "opened")) << instance_->err();
    screenshot("palette_2b_opened_" + theme + ".png");

    // Over the terminal: the host is connected; Escape gives the keys back to the terminal.
    key(window, "ctrl+shift+p");
    settle();
    type(window, "test");
    settle();
    screenshot("palette_3_connected_" + theme + ".png");
    key(window, "Escape");
    settle();
    ASSERT_TRUE(shell_writes(window, dir_ / "second", "returned")) << instance_->err();

    // A typed target: "Connect without saving" comes first; Enter opens an unsaved tab that
    // asks for the password.
    key(window, "ctrl+shift+p");
    settle();
    type(window, "sshtest@127.0.0.1:" + port_text);
    settle();
    screenshot("palette_4_one_off_" + theme + ".png");
    key(window, "Return");
    settle(1500ms);
    screenshot("palette_4b_password_" + theme + ".png");
    let_the_keys_rest();
    type(window, password);
    // The prompt's Continue, found by the primary button's fill.
    const std::uint32_t primary = theme == "light" ? 0x2283e8 : 0x1f5f8b;
    std::optional<std::array<int, 4>> button;
    ASSERT_TRUE(eventually([&] { return (button = screen_box_of(primary)).has_value(); }));
    click_box(*button);
    ASSERT_TRUE(eventually([&] { return !screen_box_of(primary); }, 20s)) << instance_->err();
    settle(1000ms);
    const auto who = dir_ / "who";
    type(window, "id > " + who.string());
    key(window, "Return");
    EXPECT_TRUE(
        eventually([&] { return read_file(who).find("(sshtest)") != std::string::npos; }, 20s))
        << read_file(who) << instance_->err();
    settle();
    screenshot("palette_5_one_off_shell_" + theme + ".png");

    // The session switcher (Ctrl+Shift+A): both SSH tabs and the Files page; a word narrows to
    // the saved host's tab, and Return brings it with its shell's keys.
    key(window, "ctrl+shift+a");
    settle();
    screenshot("switcher_1_sections_" + theme + ".png");
    type(window, "test");
    settle();
    screenshot("switcher_2_filtered_" + theme + ".png");
    key(window, "Return");
    settle();
    const auto back = dir_ / "back";
    type(window, "whoami > " + back.string());
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return read_file(back).find("root") != std::string::npos; }, 15s))
        << read_file(back) << instance_->err();
    EXPECT_EQ(instance_->err().find(password), std::string::npos) << "the password is logged";

    // The vault menu (Ctrl+Alt+Shift+V), unfolded over two profiles: Work, with SSH tabs open,
    // asks first; Return agrees, and Work's unlock screen opens Work.
    key(window, "ctrl+alt+shift+v");
    settle();
    screenshot("vault_menu_1_open_" + theme + ".png");
    ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string(WORK_ROW_X) + " "
                     + std::to_string(WORK_ROW_Y) + " click 1 mousemove 0 0"))
                  .first,
        0);
    settle();
    screenshot("vault_menu_2_switch_question_" + theme + ".png");
    key(window, "Return");
    settle(1000ms);
    screenshot("vault_menu_3_work_unlock_" + theme + ".png");
    type(window, PASSWORD);
    key(window, "Return");
    EXPECT_TRUE(eventually([&] {
        return read_file(data_ / "session.json").find("\"last_profile\": \"Work\"")
            != std::string::npos;
    })) << read_file(data_ / "session.json");
    settle(500ms);
    screenshot("vault_menu_4_work_open_" + theme + ".png");
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, PaletteWindow, ::testing::Values("dark", "light"),
    [](const auto& param_info) { return std::string(param_info.param); });

} // namespace

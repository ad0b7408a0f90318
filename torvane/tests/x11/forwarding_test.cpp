// The Port Forwarding page in the real torvane window, driven with keys and clicks through the
// X server, over a vault that already holds the test sshds as hosts (their key and host keys
// saved, so connecting asks nothing). One journey makes a local forward with the kind step and the
// form, saves it, switches it on over a private session, uses it against an echo server, sees it
// in the activity panel and stops it. The other searches the list, filters it by group from the
// keys, groups it by direction, folds a section, starts a rule from the keys, edits the running
// rule's port, deletes it, and runs a remote and a dynamic forward (curl through SOCKS5 and
// CONNECT) and a remote one the server refuses. A third refuses a new host's key for a rule and
// then accepts it. Clicks go to window coordinates of the 1180 by
// 740 layout the screenshots show; both run in the dark and the light theme. Skipped without
// TEST_DISPLAY.

#include "testing/server_env.hpp"
#include "testing/ssh_hosts_vault.hpp"
#include "testing/tcp_peers.hpp"

#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <optional>

namespace {

using namespace torvane_x11;
using torvane_testing::echo_through;
using torvane_testing::free_port;
using torvane_testing::TestServer;
namespace model = tarvo_core::model;

const std::string PASSWORD = "correct horse";
// Tab presses from the kind step "New forwarding" opened to its "Remote" segment (the panel's
// own stops come first), and from there to its "Continue" button, in the order the page draws
// its stops.
constexpr int KIND_STEP_TABS = 4;
constexpr int CONTINUE_TABS = 3;
// The host-key question's buttons, in window coordinates.
constexpr int DONT_CONNECT_X = 630, ACCEPT_X = 758, QUESTION_BUTTONS_Y = 471;
// The open rule's Start forwarding button.
constexpr int START_X = 1090, START_Y = 683;

class ForwardingWindowTest : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    /// The vault of profile "Personal" with the test sshd saved as host "test-sshd". It stays
    /// open in `vault_` (filled through `hosts_`) until `unlock` closes it.
    void make_vault(const std::string& theme, int width = 1180, int height = 740)
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        ssh_port_ = static_cast<std::uint16_t>(std::stoi(port_text));
        theme_ = theme;
        std::ofstream(data_ / "session.json")
            << R"({"window_width": )" << width << R"(, "window_height": )" << height
            << R"(, "keep_unlocked": false, "window_theme": ")" << theme << R"("})";

        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        vault_ = *vault;
        hosts_.emplace(*vault_);
        hosts_->add_host("test-sshd", ssh_port_);
    }
    std::vector<model::ForwardRule> saved_rules()
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-node", false);
        EXPECT_TRUE(vault.has_value()) << vault.error().message();
        if (!vault)
            return {};
        auto rules = model::forward_rules(**vault);
        return rules ? *rules : std::vector<model::ForwardRule> {};
    }

    /// Closes the test's vault, starts the program and unlocks the vault in its window.
    std::string unlock()
    {
        hosts_.reset();
        vault_.reset();
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        std::this_thread::sleep_for(500ms);
        type(window, PASSWORD);
        key(window, "Return");
        eventually([&] {
            return read_file(data_ / "session.json").find("\"last_profile\"") != std::string::npos;
        });
        std::this_thread::sleep_for(500ms);
        return window;
    }

    void click(const std::string& window, int x_at, int y_at)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x_at) + " "
                         + std::to_string(y_at) + " click 1"))
                      .first,
            0);
        std::this_thread::sleep_for(150ms);
    }
    void scroll(const std::string& window, int x_at, int y_at, int steps)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x_at) + " "
                         + std::to_string(y_at) + " click --repeat " + std::to_string(steps)
                         + " --delay 30 5"))
                      .first,
            0);
    }
    void shot(const std::string& name)
    {
        std::this_thread::sleep_for(300ms);
        screenshot("forwarding_" + theme_ + "_" + name + ".png");
    }
    /// The program's open TCP connections to the test sshd.
    std::size_t ssh_connections()
    {
        auto [status, out]
            = sh("ss -Htnp state established dst 127.0.0.1:" + std::to_string(ssh_port_)
                + " | grep -c 'pid=" + std::to_string(instance_->pid()) + ",'");
        return out.empty() ? 0 : std::size_t(std::stoul(out));
    }

    /// Pixels of the status bar (the bottom 28 px of the 1180 by 740 window at (50, 30)) near
    /// the theme's danger colour, left of the activity toggle: the error line's text.
    std::size_t danger_in_status_line()
    {
        const Screen screen = grab_screen();
        if (screen.width < 50 + 780 || screen.height < 30 + 740)
            return 0;
        const std::array<int, 3> danger
            = theme_ == "light" ? std::array { 0xca, 0x47, 0x56 } : std::array { 0xf0, 0xa4, 0xaa };
        auto near_danger = [&](std::uint32_t c) {
            const std::array<int, 3> px { int(c >> 16), int((c >> 8) & 0xff), int(c & 0xff) };
            int d = 0;
            for (std::size_t i = 0; i < 3; ++i)
                d += std::abs(px[i] - danger[i]);
            return d < 60;
        };
        std::size_t count = 0;
        for (int y = 30 + 740 - 28; y < 30 + 740; ++y)
            for (int x_at = 50 + 300; x_at < 50 + 780; ++x_at)
                count += near_danger(screen.at(x_at, y)) ? 1 : 0;
        return count;
    }

    std::string theme_ = "dark";
    std::uint16_t ssh_port_ = 0;
    tarvo_core::vault::VaultPtr vault_;
    std::optional<torvane_testing::SshHostsVault> hosts_;
};

TEST_P(ForwardingWindowTest, ALocalForwardIsMadeSavedStartedUsedAndStopped)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    TestServer echo;
    const std::uint16_t listen_port = free_port();
    auto window = unlock();
    shot("1_unlocked");

    key(window, "ctrl+4");
    shot("2_empty_page");
    // Window coordinates: the screenshots show the window at (50, 30) of the screen.
    click(window, 283, 109);
    shot("3_kind_step");
    click(window, 1090, 683);
    shot("4_form");
    // Continue focuses the port; the bind address follows by Tab.
    type(window, std::to_string(listen_port));
    key(window, "Tab");
    type(window, "127.0.0.1");
    // The rest of the form lies below the fold: the wheel brings it up.
    scroll(window, 1010, 500, 10);
    shot("5_form_below");
    key(window, "Tab");
    key(window, "Return");
    type(window, "test");
    shot("6_via_picker");
    key(window, "Return");
    key(window, "Tab");
    type(window, "127.0.0.1");
    key(window, "Tab");
    type(window, std::to_string(echo.port()));
    shot("7_filled");
    key(window, "Return");
    shot("8_saved");
    EXPECT_EQ(ssh_connections(), 0u);

    // The row's switch starts it over a private session of the host.
    click(window, 795, 210);
    ASSERT_TRUE(eventually([&] { return echo_through(listen_port, "ping") == "ping"; }, 20s))
        << instance_->err();
    EXPECT_EQ(ssh_connections(), 1u);
    EXPECT_EQ(echo_through(listen_port, "second"), "second");
    shot("9_running");
    key(window, "ctrl+shift+j");
    shot("10_activity");
    key(window, "ctrl+shift+j");

    // "Stop forwarding" ends the forward and its private session.
    click(window, 1065, 683);
    EXPECT_TRUE(eventually([&] { return ssh_connections() == 0; }))
        << "the private session ends with its last forward";
    EXPECT_NE(echo_through(listen_port, "after"), "after");
    const auto route = "127.0.0.1:" + std::to_string(listen_port)
        + " -> 127.0.0.1:" + std::to_string(echo.port());
    EXPECT_TRUE(instance_->wait_for_err("forward -L " + route + " started", 5s));
    EXPECT_TRUE(instance_->wait_for_err(
        "forward -L " + route + " stopped after 2 connections and 20 B", 5s))
        << instance_->err();
    shot("11_stopped");
    key(window, "ctrl+shift+j");
    shot("12_activity_after");
    expect_exit_by(window, "ctrl+shift+q");

    // The rule stayed in the vault.
    auto rules = saved_rules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.front().listen_port, listen_port);
    EXPECT_EQ(rules.front().dest_port, echo.port());
}

TEST_P(ForwardingWindowTest, TheRulesAreSearchedFilteredGroupedFoldedEditedAndDeleted)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(jump_text, "TEST_SSH_JUMP_PORT");
    TORVANE_SERVER_ENV(strict_text, "TEST_SSH_LOCALFWD_PORT");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    TestServer echo;
    const auto staging = hosts_->add_group("Staging", 0);
    const auto lab = hosts_->add_group("Lab", 1);
    const auto staging_host = hosts_->add_host("staging-sshd", ssh_port_, staging);
    const auto lab_host
        = hosts_->add_host("lab-sshd", static_cast<std::uint16_t>(std::stoi(jump_text)), lab);
    const std::uint16_t web_port = free_port(), socks_port = free_port();
    hosts_->add_rule("Web echo", model::ForwardKind::Local, web_port, staging_host, echo.port(), 0);
    hosts_->add_rule("Socks", model::ForwardKind::Dynamic, socks_port, staging_host, 0, 1);
    const std::uint16_t remote_port = free_port();
    hosts_->add_rule(
        "Back door", model::ForwardKind::Remote, remote_port, lab_host, echo.port(), 2);
    // The target sshd on this port allows local forwarding only.
    const auto strict_host = hosts_->add_host(
        "strict-sshd", static_cast<std::uint16_t>(std::stoi(strict_text)), lab, ssh_port_);
    const std::uint16_t refused_port = free_port();
    hosts_->add_rule(
        "Refused", model::ForwardKind::Remote, refused_port, strict_host, echo.port(), 3);
    auto window = unlock();
    key(window, "ctrl+4");
    shot("1_list");

    // The search narrows the list; Escape in the box empties it.
    key(window, "ctrl+f");
    type(window, "socks");
    shot("2_search");
    key(window, "Escape");

    // The group picker by keys: opened, filtered, a row toggled, closed; then cleared.
    key(window, "ctrl+g");
    type(window, "lab");
    key(window, "Down");
    key(window, "Return");
    shot("3_group_picker");
    key(window, "Escape");
    shot("4_group_filtered");
    key(window, "ctrl+shift+g");

    // Grouped by direction, and a section folded.
    click(window, 1093, 109);
    shot("5_by_direction");
    click(window, 237, 161);
    shot("6_folded");
    click(window, 237, 161);

    // The arrows walk the list; Enter starts the selected rule.
    key(window, "Down");
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return echo_through(web_port, "ping") == "ping"; }, 20s))
        << instance_->err();
    shot("7_started_by_keys");

    // The port of the running rule edited: saving restarts it on the new port.
    scroll(window, 1010, 500, 20);
    std::this_thread::sleep_for(300ms);
    click(window, 906, 398);
    key(window, "ctrl+a");
    const std::uint16_t new_port = free_port();
    type(window, std::to_string(new_port));
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return echo_through(new_port, "moved") == "moved"; }, 20s))
        << instance_->err();
    EXPECT_NE(echo_through(web_port, "old"), "old");
    shot("8_saved_and_restarted");
    EXPECT_EQ(ssh_connections(), 1u) << "the restart keeps the private session";

    // Deleting the running rule stops it after the confirmation.
    key(window, "ctrl+BackSpace");
    shot("9_delete_question");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return ssh_connections() == 0; }));
    EXPECT_NE(echo_through(new_port, "gone"), "gone");
    shot("10_deleted");

    // The remote rule opens its port on the lab sshd, which passes connections back here; the
    // dynamic rule carries curl's SOCKS5 and CONNECT requests.
    click(window, 1135, 210);
    EXPECT_TRUE(eventually([&] { return echo_through(remote_port, "back") == "back"; }, 20s))
        << instance_->err();
    click(window, 1135, 370);
    TestServer web(true);
    const std::string url = "http://127.0.0.1:" + std::to_string(web.port()) + "/";
    const std::string proxy = "127.0.0.1:" + std::to_string(socks_port);
    EXPECT_TRUE(eventually(
        [&] { return sh("curl -s -m 5 --socks5-hostname " + proxy + " " + url).second == "hello"; },
        20s))
        << instance_->err();
    EXPECT_EQ(sh("curl -s -m 5 -p -x http://" + proxy + " " + url).second, "hello");
    shot("11_remote_and_dynamic");

    // A server that allows local forwarding only refuses the remote rule, with its advice.
    click(window, 1135, 272);
    std::this_thread::sleep_for(2s);
    shot("12_refused");
    const std::size_t on_page = danger_in_status_line();
    EXPECT_GT(on_page, 20u) << "the page's status line says why";
    // The page's error does not follow the user into a terminal tab's status line.
    key(window, "ctrl+shift+t");
    std::this_thread::sleep_for(1s);
    shot("12b_terminal_status_line");
    EXPECT_LT(danger_in_status_line(), on_page / 4) << "no error in the terminal's status line";
    key(window, "ctrl+shift+w");
    key(window, "ctrl+4");
    key(window, "ctrl+shift+j");
    shot("13_activity");
    click(window, 311, 496);
    shot("14_problems");
    expect_exit_by(window, "ctrl+shift+q");
    auto rules = saved_rules();
    ASSERT_EQ(rules.size(), 3u);
    for (const auto& rule : rules)
        EXPECT_NE(rule.label, "Web echo");
}

// The keyboard alone, in a window as large as the test screen (1280 by 800; the headless test
// of the form does the same at 1440 by 900): a Remote rule is made through the kind step, its
// via host chosen in the list picker with the arrows and Enter, its destination typed into
// fields below the fold (Tab brings them into view), and saved with Enter.
TEST_P(ForwardingWindowTest, ARemoteForwardIsMadeAndSavedWithTheKeyboardAlone)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam(), 1280, 800);
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host("second-sshd", ssh_port_);
    const std::uint16_t remote_port = free_port();
    auto window = unlock();
    key(window, "ctrl+4");
    // The search box, then "New forwarding" after it.
    key(window, "ctrl+f");
    key(window, "Tab");
    key(window, "Return");
    shot("k1_kind_step");
    // The kind step: on through the page's stops to the kind's "Remote" segment.
    for (int i = 0; i < KIND_STEP_TABS; ++i)
        key(window, "Tab");
    shot("k2_remote_focused");
    key(window, "space");
    for (int i = 0; i < CONTINUE_TABS; ++i)
        key(window, "Tab");
    key(window, "Return");
    shot("k3_form");
    // Continue focused the port; the bind address is left blank.
    type(window, std::to_string(remote_port));
    key(window, "Tab");
    key(window, "Tab");
    key(window, "Return");
    shot("k4_via_picker");
    key(window, "Down");
    key(window, "Down");
    key(window, "Return");
    key(window, "Tab");
    type(window, "127.0.0.1");
    key(window, "Tab");
    type(window, "4321");
    shot("k5_destination_in_view");
    key(window, "Return");
    shot("k6_saved");
    expect_exit_by(window, "ctrl+shift+q");
    auto rules = saved_rules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.front().kind, model::ForwardKind::Remote);
    EXPECT_EQ(rules.front().listen_port, remote_port);
    EXPECT_EQ(rules.front().dest_host, "127.0.0.1");
    EXPECT_EQ(rules.front().dest_port, 4321);
    EXPECT_EQ(rules.front().bind_addr, "");
}

// Both themes, for the screenshots.
// A rule through a host whose key was never seen: "Don't connect" on the key question ends the
// start at once (nothing listens, no session stays, the reason shows in red), and a later start
// with the key accepted runs the forward and takes the red line away.
TEST_P(ForwardingWindowTest, DontConnectEndsTheStartAtOnceAndALaterRunClearsItsError)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    TestServer echo;
    const std::uint16_t listen_port = free_port();
    // The sshd's key is saved for 127.0.0.1 only: by the name localhost it is new.
    const auto via = hosts_->insert_host("unmet", ssh_port_, std::nullopt, "root", "localhost");
    hosts_->add_rule("to echo", model::ForwardKind::Local, listen_port, via, echo.port(), 0);
    auto window = unlock();
    key(window, "ctrl+4");
    std::this_thread::sleep_for(300ms);

    // The row opens the rule; its Start forwarding asks for the host's key.
    click(window, 400, 210);
    click(window, START_X, START_Y);
    std::this_thread::sleep_for(1500ms); // the question takes input after a moment
    shot("13_host_key_question");
    click(window, DONT_CONNECT_X, QUESTION_BUTTONS_Y);
    const auto refused = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return danger_in_status_line() > 0; }, 3s)) << "no reason shown\n"
                                                                             << instance_->err();
    EXPECT_LT(std::chrono::steady_clock::now() - refused, 3s);
    EXPECT_EQ(ssh_connections(), 0u);
    EXPECT_NE(echo_through(listen_port, "ping"), "ping") << "something listens";
    shot("14_refused");

    // Started again with the key accepted: it runs, and the red line goes.
    click(window, START_X, START_Y);
    std::this_thread::sleep_for(1500ms);
    click(window, ACCEPT_X, QUESTION_BUTTONS_Y);
    ASSERT_TRUE(eventually([&] { return echo_through(listen_port, "ping") == "ping"; }, 20s))
        << instance_->err();
    EXPECT_TRUE(eventually([&] { return danger_in_status_line() == 0; }, 3s))
        << "the refusal is still shown while the forward runs";
    shot("15_running");
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, ForwardingWindowTest, ::testing::Values("dark", "light"),
    [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

} // namespace

// An SSH tab of the torvane program driven as a user drives it, in the dark and the light theme:
// a heart and the x after it print in two cells side by side; box-drawing lines, blocks and a
// powerline separator join cell to cell and row to row; after `exit` the tab's connection to
// the server closes, and after "Connect again" the next typed command (no click into the
// terminal first) runs on the server. Judged from the screen's pixels, the server's files and the
// program's TCP connections. A server whose session process stops is noticed and the tab
// reconnects. A shell the server ends (with an exit signal of a MiB, say) ends its tab at once.
// Skipped without the test servers.

#include "testing/ending_sshd.hpp"

#include "torvane/tests/x11/question_pause.hpp"
#include "torvane/tests/x11/ssh_journey.hpp"

#include <csignal>

namespace {

using namespace torvane_x11;

TEST_P(SshJourneys, GlyphsKeepTheirCellsAndConnectAgainTakesTheNextKeys)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    std::string window;
    ASSERT_NO_FATAL_FAILURE(create_vault_and_log_in(display, port, password, window));
    const auto out = dir_ / "remote-out";
    ASSERT_TRUE(run_remote(window, "echo ready > " + out.string(), out, "ready"))
        << instance_->err();
    EXPECT_EQ(ssh_connections(port), 1u);

    // A heart (one cell wide) in pure red, a space, and a full block in pure green (a letter's
    // thin strokes hold no pixel of the pure colour; the block marks where its cell starts). A
    // heart drawn two cells wide would reach into the space's cell.
    // The characters go as UTF-8 octal escapes: the test server's shell runs in the C locale,
    // where printf does not expand \u.
    type(window,
        "clear; printf \"\\e[38;2;255;0;0m\\342\\231\\245 "
        "\\e[38;2;0;255;0m\\342\\226\\210\\e[0m\\n\"");
    key(window, "Return");
    std::optional<std::array<int, 4>> heart, cross;
    const bool drawn = eventually([&] {
        auto s = grab_screen();
        heart = s.box_of(0xff0000, 3);
        cross = s.box_of(0x00ff00, 3);
        return heart && cross;
    });
    shot("1_heart");
    ASSERT_TRUE(drawn) << "the heart and the block are drawn";
    // The terminal's cell is 0.6 of its 14.72 px font wide: about 8.8 px.
    EXPECT_LT((*heart)[2], (*cross)[0]) << "the heart ends before the next cell begins";
    EXPECT_LE((*heart)[2] - (*heart)[0] + 1, 10) << "the heart stays inside one cell";
    EXPECT_LE((*cross)[0] - (*heart)[0], 2 * 9 + 2) << "the block is two cells on";

    // Lines, blocks and a powerline separator in pure blue: a horizontal run of four cells
    // without a gap, a vertical line through two rows without a gap.
    type(window,
        "clear; printf "
        "\"\\e[38;2;0;0;"
        "255m\\342\\226\\210\\342\\224\\200\\342\\224\\200\\342\\224\\200\\342\\224\\200\\356\\202"
        "\\260\\n"
        "\\342\\224\\202\\n\\342\\224\\202\\e[0m\\n\"");
    key(window, "Return");
    std::optional<std::array<int, 4>> blue;
    ASSERT_TRUE(
        eventually([&] { return (blue = grab_screen().box_of(0x0000ff, 50)).has_value(); }));
    shot("2_lines");
    auto s = grab_screen();
    const auto [bx0, by0, bx1, by1] = *blue;
    int longest_row = 0, longest_column = 0;
    for (int y = by0; y <= by1; ++y) {
        int run = 0;
        for (int x_at = bx0; x_at <= bx1; ++x_at) {
            run = s.at(x_at, y) == 0x0000ff ? run + 1 : 0;
            longest_row = std::max(longest_row, run);
        }
    }
    for (int x_at = bx0; x_at <= bx1; ++x_at) {
        int run = 0;
        for (int y = by0; y <= by1; ++y) {
            run = s.at(x_at, y) == 0x0000ff ? run + 1 : 0;
            longest_column = std::max(longest_column, run);
        }
    }
    EXPECT_GE(longest_row, 5 * 8) << "the block and the four lines meet without a gap";
    // The block's left edge holds the block alone: its height is one row.
    int row_height = 0;
    for (int y = by0; y <= by1; ++y)
        row_height += s.at(bx0, y) == 0x0000ff ? 1 : 0;
    EXPECT_GE(row_height, 12);
    EXPECT_GE(longest_column, 3 * row_height)
        << "the block and the two vertical lines meet row to row";
    EXPECT_GT(bx1 - bx0, 5 * 8) << "the separator is drawn after the lines";

    // `exit`: the shell ends, so does the tab's connection; the banner offers to connect again.
    const auto before_exit = grab_screen().box_of(primary_fill(), 200);
    type(window, "exit");
    key(window, "Return");
    auto again = wait_for_button(before_exit);
    ASSERT_TRUE(again) << "Connect again";
    EXPECT_TRUE(eventually([&] { return ssh_connections(port) == 0; }, 10s))
        << "a tab whose shell ended keeps no connection";
    shot("3_disconnected");
    click_box(*again);
    // The login may ask the password again; then it is typed into its dialog.
    std::this_thread::sleep_for(1500ms);
    if (auto b = grab_screen().box_of(primary_fill(), 200); b && (*b)[2] - (*b)[0] < 100) {
        type(window, password);
        click_box(*b);
    }
    ASSERT_TRUE(eventually([&] { return ssh_connections(port) == 1; }, 20s));
    std::this_thread::sleep_for(1s);
    shot("4_connected_again");
    // Typed at once, with no click into the terminal.
    ASSERT_TRUE(run_remote(window, "id > " + out.string(), out, "(sshtest)"))
        << read_file(out) << instance_->err();
    shot("5_command_ran");

    // A port nothing listens on: the tab fails, with its whole connect log under the banner.
    // Asked once the typing has rested, the new tab shows in place of the one typed into.
    let_the_keys_rest();
    auto ran = torvane_test::run(
        { TORVANE_BINARY, "connect", "sshtest@127.0.0.1:" + std::to_string(std::stoi(port) + 900) },
        env(), 20s);
    ASSERT_EQ(ran.status, 0) << ran.err;
    ASSERT_TRUE(wait_for_button(std::nullopt)) << "Connect again";
    shot("6_failed_log");
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, SshJourneys, ::testing::Values("dark", "light"),
    [](const auto& param_info) { return std::string(param_info.param); });

/// A server whose session process stops (its kernel still acknowledges TCP) is noticed by the
/// tab within the session's watch: the tab says the connection is lost and reconnects.
class SshLostServer : public SshJourneys { };

TEST_P(SshLostServer, AStoppedSessionProcessIsLostAndTheTabReconnects)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    std::string window;
    ASSERT_NO_FATAL_FAILURE(create_vault_and_log_in(display, port, password, window));

    // The sshd process serving the tab is its shell's parent.
    const auto first = dir_ / "first-pid";
    ASSERT_TRUE(run_remote(window,
        "echo $PPID > " + first.string() + ".t; mv " + first.string() + ".t " + first.string(),
        first, "\n"))
        << instance_->err();
    const pid_t sshd = static_cast<pid_t>(std::stol(read_file(first)));
    ASSERT_GT(sshd, 1);
    // The warning tone of the banner "Connection lost. Reconnecting every 5 seconds…" and of
    // the terminal's "reconnected" line after it.
    constexpr std::uint32_t WARNING = 0xe0b552;
    ASSERT_FALSE(grab_screen().box_of(WARNING, 20)) << "no banner while connected";
    shot("lost_0_connected");

    ASSERT_EQ(::kill(sshd, SIGSTOP), 0);
    const auto stopped = std::chrono::steady_clock::now();
    const bool noticed
        = eventually([&] { return grab_screen().box_of(WARNING, 20).has_value(); }, 70s);
    const auto waited = std::chrono::steady_clock::now() - stopped;
    if (noticed)
        screenshot("ssh_journey_dark_lost_1_banner.png");
    ::kill(sshd, SIGKILL); // ends the stopped process too
    ASSERT_TRUE(noticed) << "the tab still showed a live session 70 s after the server stopped";
    // 15 s of silence, then 30 s for the keep-alive's answer.
    EXPECT_LE(waited, 50s);

    // The tab reconnects by itself (the password is kept) and takes the next keys.
    ASSERT_TRUE(eventually([&] { return ssh_connections(port) == 1; }, 30s)) << instance_->err();
    std::this_thread::sleep_for(2s);
    const auto second = dir_ / "second-pid";
    ASSERT_TRUE(run_remote(window,
        "echo $PPID > " + second.string() + ".t; mv " + second.string() + ".t " + second.string(),
        second, "\n"))
        << instance_->err();
    EXPECT_NE(std::stol(read_file(second)), static_cast<long>(sshd));
    shot("lost_2_reconnected");

    // The activity log file tells that the session came up, how it ended, and that it came
    // up again.
    const auto log_file = data_ / "logs" / "torvane.log";
    const std::string up = " connected 127.0.0.1:" + port + " (session ";
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(eventually([&] { return count(read_file(log_file), up) == 2; }, 10s))
        << read_file(log_file);
    EXPECT_NE(
        read_file(log_file).find(" disconnected 127.0.0.1:" + port + " after "), std::string::npos);
    EXPECT_NE(read_file(log_file).find("s (connection lost)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Dark, SshLostServer, ::testing::Values("dark"),
    [](const auto& param_info) { return std::string(param_info.param); });

/// Shells that a server of the test's own ends, each in a tab of its own: with a short exit
/// signal (as sshd ends a shell), one whose message is a MiB (more than libssh reads in one
/// packet), an exit status, and a channel closed without either. Each tab shows the shell
/// closed and drops its connection at once: judged by the program's TCP connections and the
/// server's log of when its client went.
class SshServerEnds : public SshJourneys { };

TEST_P(SshServerEnds, AShellTheServerEndsEndsItsTabWhateverTheEndCarries)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    torvane_testing::EndingSshd server;
    ASSERT_NE(server.port(), 0);
    const std::string port = std::to_string(server.port());
    std::string window;
    const std::string users[] = { "signal-16", "signal-1048576", "status-3", "close" };
    for (std::size_t i = 0; i < std::size(users); ++i) {
        const auto& user = users[i];
        SCOPED_TRACE(user);
        if (i == 0)
            ASSERT_NO_FATAL_FAILURE(create_vault_and_log_in(display, port, "any", window, user));
        else
            ASSERT_NO_FATAL_FAILURE(log_in(window, user + "@127.0.0.1:" + port, "any", false));
        ASSERT_TRUE(
            eventually([&] { return server.when("shell ready (" + user + ")").has_value(); }, 20s))
            << server.log() << instance_->err();
        ASSERT_TRUE(eventually([&] { return ssh_connections(port) == 1; }, 10s));
        shot("ends_" + user + "_1_ready");
        type(window, "x");
        ASSERT_TRUE(eventually([&] { return ssh_connections(port) == 0; }, 10s))
            << "the tab keeps its connection" << server.log();
        const auto ended = server.when("(" + user + ")", "ends the shell: ");
        const auto gone = server.when("the client's connection ended (" + user + ")");
        ASSERT_TRUE(ended && gone) << server.log();
        std::fprintf(stderr, "%s: the server's end to its client's close: %lld ms\n", user.c_str(),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(*gone - *ended).count()));
        shot("ends_" + user + "_2_closed");
    }
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Dark, SshServerEnds, ::testing::Values("dark"),
    [](const auto& param_info) { return std::string(param_info.param); });

} // namespace

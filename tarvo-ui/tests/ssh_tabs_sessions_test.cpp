// What an SSH tab does once it runs: a dropped session shows "Reconnecting" and recovers by
// itself (the killed server process, and a server stopped a while), without typing its
// run-on-connect text again; keys typed in one pane of a broadcasting workspace reach every
// member; and input reaches the remote side in the order it was typed.

#include "ssh_tabs_fixture.hpp"

#include "tarvo-ui/view/sessions/key_router.hpp"

namespace tarvo_ui::view::ssh_session::testing {
namespace {

    TEST_F(SshTabsTest, ALostSessionReconnectsByItselfAndRunsItsStartOnce)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        torvane_testing::OwnSshd sshd(key + ".pub");
        ASSERT_TRUE(sshd.listening());
        auto host = save_key_host("flaky", sshd.port(), key, "root",
            [](model::Host& h) { h.run_on_connect = "echo once-$((1+1))"; });
        open_host(host);
        const TabId id = last_tab();
        ASSERT_TRUE(log_in(id)) << log_of(id);
        ASSERT_TRUE(screen_shows(id, "once-2")) << screen_of(id);
        const auto row = *ssh_of(id)->session_log;

        // The server's process of this session is killed: the tab reconnects at once.
        ASSERT_GE(sshd.kill_sessions(), 1u);
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Reconnecting>(id); }, 10s))
            << log_of(id);
        EXPECT_EQ(
            std::get<SshState::Reconnecting>(ssh_of(id)->state.value).reason, "Connection lost");
        EXPECT_TRUE(view->find_text("Connection lost. Reconnecting every 5 seconds\u2026"))
            << "the reason that says only what the line says is not repeated";
        ASSERT_TRUE(log_row(row) && log_row(row)->ended_at) << "a lost session stamps its row";
        ASSERT_TRUE(wait_until([&] { return attached(id); }, 20s)) << log_of(id);
        EXPECT_TRUE(screen_shows(id, "reconnected")) << screen_of(id);
        type(id, "echo alive-$((2+3))\r");
        ASSERT_TRUE(screen_shows(id, "alive-5")) << screen_of(id);
        EXPECT_EQ(count_of(screen_of(id), "once-2"), 1u) << "run-on-connect is typed once";

        // The server is stopped a while: the tab stays reconnecting, and is back within one
        // retry interval (5 s) of the server coming back.
        sshd.stop();
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Reconnecting>(id); }, 10s));
        ASSERT_TRUE(wait_until(
            [&] { return log_of(id).find("The reconnect failed") != std::string::npos; }, 15s))
            << log_of(id);
        EXPECT_TRUE(in_state<SshState::Reconnecting>(id)) << "a failed retry is not final";
        {
            // The reason is a sentence of its own, ended once, before the next one.
            const std::string log = log_of(id);
            const auto next = log.find(" Trying again in 5 seconds.");
            ASSERT_NE(next, std::string::npos) << log;
            EXPECT_EQ(log[next - 1], '.') << log;
            EXPECT_NE(log[next - 2], '.') << log;
        }
        ASSERT_TRUE(sshd.start());
        const auto back = std::chrono::steady_clock::now();
        ASSERT_TRUE(wait_until([&] { return attached(id); }, 15s)) << log_of(id);
        EXPECT_LE(std::chrono::steady_clock::now() - back, 8s);
        EXPECT_EQ(count_of(screen_of(id), "reconnected"), 2u) << screen_of(id);
        EXPECT_EQ(count_of(screen_of(id), "once-2"), 1u);
    }

    TEST_F(SshTabsTest, KeysTypedInOnePaneOfABroadcastingWorkspaceReachEveryMember)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        auto host = save_key_host("pair", static_cast<std::uint16_t>(std::stoi(port_text)), key);
        open_host(host);
        const TabId a = last_tab();
        ASSERT_TRUE(log_in(a)) << log_of(a);
        open_host(host);
        const TabId b = last_tab();
        ASSERT_TRUE(log_in(b)) << log_of(b);
        with([&](sessions::SessionWindow& w) {
            namespace ws = tarvo_state::workspaces;
            auto tree = *ws::PaneTree::chain(
                ws::Axis::SideBySide, { ws::PaneTree::leaf(a), ws::PaneTree::leaf(b) });
            auto live = ws::WorkspaceLive::make({ "Both", "#fff", 9, {} }, std::move(tree));
            live.broadcast = true;
            w.workspaces().push_back(std::move(live));
            w.show(sessions::Shown::workspace(w.workspaces().back().id));
            w.window().focus(w.tab(a)->focus);
        });
        // Typed through the window's keystroke router, as the keyboard does.
        view->simulate_keystrokes("e c h o space b c a s t 7 enter");
        for (TabId id : { a, b })
            EXPECT_TRUE(screen_shows(id, "bcast7", 2)) << screen_of(id);
    }

    TEST_F(SshTabsTest, InputReachesTheRemoteSideInTheOrderItWasTyped)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        auto host = save_key_host("order", static_cast<std::uint16_t>(std::stoi(port_text)), key);
        open_host(host);
        const TabId id = last_tab();
        ASSERT_TRUE(log_in(id)) << log_of(id);
        const std::string file = home.string() + "/order.txt";
        type(id, "stty -echo; cat > " + file + "\r");
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(file); }, 10s));
        std::string expected;
        for (int i = 0; i < 2000; ++i) {
            std::string line = fmt::format("line-{:04}\n", i);
            expected += line;
            type(id, line); // one write per line, as fast as the UI thread can
        }
        type(id, "\x04");
        ASSERT_TRUE(wait_until([&] { return file_text(file).size() >= expected.size(); }, 20s))
            << file_text(file).size();
        EXPECT_EQ(file_text(file), expected);
    }

} // namespace
} // namespace tarvo_ui::view::ssh_session::testing

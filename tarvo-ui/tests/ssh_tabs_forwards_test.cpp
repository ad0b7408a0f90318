// The forwards that start with a host: a tab on the host opens them once its session is up,
// the window keeps their statuses and the tab's connect log their lines, and after the session
// is lost and back they carry again. A rule of the host without auto-start stays off until it
// is switched on from the Port Forwarding page, and then runs on the tab's session.

#include "ssh_tabs_fixture.hpp"
#include "testing/tcp_peers.hpp"

#include "tarvo-core/model/forward_rule.hpp"

namespace tarvo_ui::view::ssh_session::testing {
namespace {

    TEST_F(SshTabsTest, AHostsAutoStartedForwardsOpenWithItsTabAndReturnAfterAReconnect)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        torvane_testing::OwnSshd sshd(key + ".pub");
        ASSERT_TRUE(sshd.listening());
        torvane_testing::TestServer echo;
        const auto host = save_key_host("tunnels", sshd.port(), key);

        model::ForwardRule rule;
        rule.id = model::ForwardId::new_v4();
        rule.label = "echo";
        rule.kind = model::ForwardKind::Local;
        rule.listen_port = torvane_testing::free_port();
        rule.bind_addr = "127.0.0.1";
        rule.via_host = host;
        rule.dest_host = "127.0.0.1";
        rule.dest_port = echo.port();
        rule.autostart = true;
        ASSERT_TRUE(model::insert_forward_rule(*vault->vault, rule).has_value());
        model::ForwardRule manual = rule;
        manual.id = model::ForwardId::new_v4();
        manual.label = "by hand";
        manual.listen_port = torvane_testing::free_port();
        manual.autostart = false;
        manual.position = 1;
        ASSERT_TRUE(model::insert_forward_rule(*vault->vault, manual).has_value());
        reload();

        const auto carries = [&] {
            return wait_until(
                [&] { return torvane_testing::echo_through(rule.listen_port, "ping") == "ping"; },
                15s);
        };
        open_host(host);
        const TabId id = last_tab();
        ASSERT_TRUE(log_in(id)) << log_of(id);
        ASSERT_TRUE(carries()) << log_of(id);
        EXPECT_EQ(torvane_testing::echo_through(manual.listen_port, "ping"), "");
        const auto session = ssh_of(id)->session;
        ASSERT_TRUE(wait_until([&] {
            for (const auto& [tunnel, status] : main().tunnel_statuses)
                if (status.session == session
                    && status.state == tarvo_core::tunnel::TunnelState::Running)
                    return true;
            return false;
        }));
        EXPECT_NE(log_of(id).find("listen: "), std::string::npos) << log_of(id);

        // The session's server process is killed: the forward ends with it and is open again
        // once the tab has reconnected by itself.
        ASSERT_GE(sshd.kill_sessions(), 1u);
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Reconnecting>(id); }, 10s))
            << log_of(id);
        ASSERT_TRUE(wait_until([&] { return attached(id); }, 20s)) << log_of(id);
        EXPECT_TRUE(carries()) << log_of(id);
        EXPECT_EQ(torvane_testing::echo_through(manual.listen_port, "ping"), "");

        // The other rule, switched on from the Port Forwarding page, runs on the tab's session:
        // the page opens no session of its own.
        view->simulate_keystrokes("ctrl-4");
        t.run_until_parked();
        view->click_on("fwd_toggle#1");
        ASSERT_TRUE(wait_until(
            [&] { return torvane_testing::echo_through(manual.listen_port, "ping") == "ping"; },
            15s));
        EXPECT_TRUE(main().vault_views.forwarding.page.private_sessions.empty());
        std::size_t on_the_tab = 0;
        for (const auto& [tunnel, status] : main().tunnel_statuses)
            on_the_tab += status.session == session ? 1 : 0;
        EXPECT_EQ(on_the_tab, 2u);
    }

    // A forward's own session meets an unknown host key: "Don't connect" ends the start at
    // once with its reason, not after the 30 s wait; once the rule runs, that error goes.
    TEST_F(SshTabsTest, ARefusedHostKeyEndsAForwardsStartAtOnceAndItsErrorGoesOnceItRuns)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        torvane_testing::OwnSshd sshd(key + ".pub");
        ASSERT_TRUE(sshd.listening());
        torvane_testing::TestServer echo;
        const auto host = save_key_host("tunnels", sshd.port(), key);
        model::ForwardRule rule;
        rule.id = model::ForwardId::new_v4();
        rule.label = "echo";
        rule.kind = model::ForwardKind::Local;
        rule.listen_port = torvane_testing::free_port();
        rule.bind_addr = "127.0.0.1";
        rule.via_host = host;
        rule.dest_host = "127.0.0.1";
        rule.dest_port = echo.port();
        ASSERT_TRUE(model::insert_forward_rule(*vault->vault, rule).has_value());
        reload();
        view->simulate_keystrokes("ctrl-4");
        t.run_until_parked();
        const auto& page = main().vault_views.forwarding.page;
        view->click_on("fwd_toggle#0");
        ASSERT_TRUE(wait_prompt_of(0));
        EXPECT_TRUE(page.starting.contains(rule.id));
        const auto refused = std::chrono::steady_clock::now();
        answer(PromptAnswer::Refuse);
        ASSERT_TRUE(wait_until([&] { return !page.starting.contains(rule.id); }, 10s));
        EXPECT_LT(std::chrono::steady_clock::now() - refused, 5s) << "not the 30 s wait";
        EXPECT_FALSE(page.running.contains(rule.id));
        EXPECT_EQ(main().vault_views.error, "echo: Host key rejected by user.");

        view->click_on("fwd_toggle#0");
        ASSERT_TRUE(wait_prompt_of(0));
        answer(PromptAnswer::Accept);
        // The listener can answer before the window has heard that the rule runs.
        ASSERT_TRUE(wait_until(
            [&] { return torvane_testing::echo_through(rule.listen_port, "ping") == "ping"; },
            15s));
        EXPECT_TRUE(wait_until([&] { return page.running.contains(rule.id); }, 10s));
        EXPECT_EQ(main().vault_views.error, std::nullopt) << "the earlier failure is gone";
    }

} // namespace
} // namespace tarvo_ui::view::ssh_session::testing

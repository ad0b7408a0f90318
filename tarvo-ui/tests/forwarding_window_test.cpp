// The forwards a window runs end with its core and with the window: a local forward started
// from the Port Forwarding page's switch over a private session of the test sshd outlives a
// lock (the core stays) and stops when another vault is unlocked in the window, and when a second
// window that runs one is closed after its question. Real sshd, real TCP peers.

#include "testing/server_env.hpp"
#include "testing/ssh_hosts_vault.hpp"
#include "testing/tcp_peers.hpp"

#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/session_window.hpp"

#include <chrono>
#include <functional>
#include <thread>

namespace tarvo_ui::view::testing {
namespace {

    using namespace std::chrono_literals;
    using torvane_testing::echo_through;

    const std::string GOOD = "correct horse";

    class ForwardingWindow : public MainViewTest {
    protected:
        /// The vault "Home" with the test sshd and one local rule to the echo server; false
        /// (the test skipped) without the test servers.
        bool make_vault_with_rule()
        {
            const char* port = std::getenv("TEST_SSH_PORT");
            if (!port || !*port)
                return false;
            make_vault(dir.path, "Home", GOOD);
            auto path = tarvo_core::vault::profile_path(dir.path, "Home");
            auto vault = tarvo_core::vault::open_inner(*path, GOOD, "test", true);
            EXPECT_TRUE(vault.has_value());
            torvane_testing::SshHostsVault hosts(**vault);
            const auto host
                = hosts.add_host("test-sshd", static_cast<std::uint16_t>(std::stoi(port)));
            listen_port = torvane_testing::free_port();
            hosts.add_rule(
                "Echo", tarvo_core::model::ForwardKind::Local, listen_port, host, echo.port(), 0);
            return true;
        }
        ui::TestView<TarvoView> open_unlocked(const std::string& profile)
        {
            UiSession s;
            s.keep_unlocked = false;
            auto win = open(std::move(s));
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock(profile, tarvo_base::SecretString(GOOD), false, cx);
            });
            win.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
            return win;
        }
        /// Shows the Port Forwarding page and turns the rule's switch on; true once the forward
        /// carries bytes.
        bool start_from_the_switch(ui::TestView<TarvoView>& win)
        {
            win.simulate_keystrokes("ctrl-4");
            t.run_until_parked();
            win.click_on("fwd_toggle#0");
            return settle_until([&] { return echo_through(listen_port, "ping") == "ping"; });
        }
        /// Runs the app until `done` holds, at most twenty seconds.
        bool settle_until(const std::function<bool()>& done)
        {
            const auto end = std::chrono::steady_clock::now() + 20s;
            while (std::chrono::steady_clock::now() < end) {
                t.run_until_parked();
                if (done())
                    return true;
                std::this_thread::sleep_for(20ms);
            }
            t.run_until_parked();
            return done();
        }
        bool forward_ended()
        {
            return settle_until([&] { return echo_through(listen_port, "late") != "late"; });
        }

        torvane_testing::TestServer echo;
        std::uint16_t listen_port = 0;
    };

    TEST_F(ForwardingWindow, ForwardsOutliveALockAndEndWhenAnotherVaultIsUnlocked)
    {
        if (!make_vault_with_rule())
            GTEST_SKIP() << "TEST_SSH_PORT is not set: start scripts/test-servers";
        make_vault(dir.path, "Work", GOOD);
        auto win = open_unlocked("Home");
        ASSERT_TRUE(start_from_the_switch(win));

        // Locking keeps the core, and with it the sessions and their forwards.
        win.update(
            [](TarvoView& v, ui::Context<TarvoView>& cx) { v.lock_vault_for(std::nullopt, cx); });
        t.run_until_parked();
        EXPECT_EQ(echo_through(listen_port, "locked"), "locked");

        // Another vault brings another core: the page's private session and forward end.
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.start_unlock("Work", tarvo_base::SecretString(GOOD), false, cx);
        });
        EXPECT_TRUE(forward_ended());
        win.read([](const TarvoView& v) {
            EXPECT_TRUE(v.vault_views.forwarding.page.running.empty());
            EXPECT_TRUE(v.vault_views.forwarding.page.private_sessions.empty());
            EXPECT_TRUE(v.tunnel_statuses.empty());
        });
    }

    TEST_F(ForwardingWindow, ClosingAWindowThatRunsAForwardAsksAndThenEndsIt)
    {
        if (!make_vault_with_rule())
            GTEST_SKIP() << "TEST_SSH_PORT is not set: start scripts/test-servers";
        auto first = open_unlocked("Home");
        auto second = open(UiSession {}, first.read([](const TarvoView& v) { return v.share(); }));
        t.run_until_parked();
        ASSERT_TRUE(start_from_the_switch(second));

        const bool closes = second.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            ViewWindow sw(v, *v.window, cx);
            return static_cast<sessions::SessionWindow&>(sw).window_should_close();
        });
        EXPECT_FALSE(closes) << "the window asks first";
        t.run_until_parked();
        EXPECT_TRUE(second.find_text("This stops 1 port forward. To keep a session, drag its "
                                     "tab to another window first."));
        EXPECT_EQ(echo_through(listen_port, "still"), "still");
        second.simulate_keystrokes("enter");
        EXPECT_TRUE(forward_ended());
    }

} // namespace
} // namespace tarvo_ui::view::testing

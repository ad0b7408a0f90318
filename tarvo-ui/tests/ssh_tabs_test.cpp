// SSH tabs against the test sshd, through the main view: a typed target asks its host key and
// password in the window and becomes a live shell at the view's size; a saved host logs in with
// its key, types its run-on-connect text once, warns about refused variables and takes its OS
// tile; the session-log row is written at opening and stamped at closing.

#include "ssh_tabs_fixture.hpp"

#include "tarvo-core/model/snippet.hpp"

namespace tarvo_ui::view::ssh_session::testing {
namespace {

    std::string host_fingerprint(const std::string& dir)
    {
        auto line = torvane_testing::run_output(
            "ssh-keygen -l -E sha256 -f " + dir + "/sshd-target/ssh_host_ed25519_key.pub");
        auto at = line.find("SHA256:");
        return at == std::string::npos ? std::string() : line.substr(at + 7, 43);
    }

    TEST_F(SshTabsTest, ATypedTargetAsksItsHostKeyAndPasswordAndBecomesAShell)
    {
        TORVANE_SERVER_ENV(servers, "TEST_SERVERS_DIR");
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
        const auto port = static_cast<std::uint16_t>(std::stoi(port_text));

        open_adhoc("127.0.0.1", "sshtest", port);
        const TabId id = last_tab();
        ASSERT_TRUE(ssh_of(id));
        EXPECT_EQ(tab_of(id)->title, "127.0.0.1");
        EXPECT_EQ(ssh_of(id)->label, "sshtest@127.0.0.1:" + port_text);
        EXPECT_TRUE(in_state<SshState::Connecting>(id));
        EXPECT_EQ(shown(), sessions::Shown::session(id));
        ASSERT_TRUE(ssh_of(id)->session_log);
        const auto row = *ssh_of(id)->session_log;
        ASSERT_TRUE(log_row(row));
        EXPECT_FALSE(log_row(row)->ended_at);
        EXPECT_FALSE(log_row(row)->host_id) << "a typed target has no host";

        // The host key, with its SHA-256 fingerprint, asked in the window.
        ASSERT_TRUE(wait_prompt_of(0)) << log_of(id);
        const auto& fp = prompt_as<ConnectPrompt::HostKey>()->prompt;
        EXPECT_EQ(fp.fingerprint, host_fingerprint(servers));
        EXPECT_EQ(fp.key_type, "ssh-ed25519");
        EXPECT_FALSE(fp.changed);
        EXPECT_EQ(fp.port, port);
        EXPECT_TRUE(view->find_text("Verify 127.0.0.1"));
        EXPECT_TRUE(view->find_text("ssh-ed25519 SHA256:" + fp.fingerprint));
        EXPECT_TRUE(view->find_text("127.0.0.1:" + port_text + " \u00b7 tab 127.0.0.1"));
        // Once the question has been on screen for a second, Return gives the dialog's default
        // answer: the new key is accepted.
        t.advance_clock(tarvo_state::key_home::TYPING_PAUSE);
        view->simulate_keystrokes("enter");
        t.run_until_parked();
        EXPECT_FALSE(prompt_as<ConnectPrompt::HostKey>()) << "the host key is asked no more";

        // A wrong password is asked again with the rejection note, then the right one logs in.
        ASSERT_TRUE(wait_prompt_of(2)) << log_of(id);
        EXPECT_EQ(prompt_as<ConnectPrompt::Secret>()->prompt.kind, ssh::auth::SecretKind::Password);
        EXPECT_TRUE(view->find_text("Password"));
        answer(PromptAnswer::Submit, { "not-the-password" });
        ASSERT_TRUE(wait_until([&] {
            auto* s = prompt_as<ConnectPrompt::Secret>();
            return s && !s->prompt.note.empty();
        })) << log_of(id);
        EXPECT_EQ(prompt_as<ConnectPrompt::Secret>()->prompt.note,
            "The password was rejected. Please try again.");
        answer(PromptAnswer::Submit, { password });
        ASSERT_TRUE(wait_until([&] { return attached(id); })) << log_of(id);
        EXPECT_NE(log_of(id).find("Host key accepted and saved."), std::string::npos);

        // The shell runs at the size the view gave the transport; a later size reaches it too.
        auto transport = std::dynamic_pointer_cast<SshTransport>(ssh_of(id)->transport);
        ASSERT_TRUE(transport);
        const auto size = transport->size();
        type(id, "id; tty; stty size\r");
        ASSERT_TRUE(screen_shows(id, "uid=")) << screen_of(id);
        EXPECT_TRUE(screen_shows(id, "/dev/pts/"));
        EXPECT_TRUE(screen_shows(id, fmt::format("{} {}", size.rows, size.columns)))
            << screen_of(id);
        transport->resize(101, 31);
        type(id, "stty size\r");
        EXPECT_TRUE(screen_shows(id, "31 101")) << screen_of(id);

        // Closing the tab ends the session and stamps the row.
        with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
        ASSERT_TRUE(log_row(row));
        EXPECT_TRUE(log_row(row)->ended_at);

        // The next connection knows the host key: only the password is asked.
        open_adhoc("127.0.0.1", "sshtest", port);
        const TabId again = last_tab();
        ASSERT_TRUE(wait_until([&] { return prompt() != nullptr || attached(again); }));
        EXPECT_TRUE(prompt_as<ConnectPrompt::Secret>());
        EXPECT_TRUE(log_in(again, password)) << log_of(again);
    }

    TEST_F(SshTabsTest, ASavedHostLogsInWithItsKeyAndRunsItsStartOnce)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
        model::Snippet snippet;
        snippet.id = model::SnippetId::new_v4();
        snippet.name = "hello";
        snippet.script = "echo snippet-$((20+1))\n";
        ASSERT_TRUE(model::insert_snippet(*vault->vault, snippet).has_value());
        auto id = save_key_host("box", port, key, "root", [&](model::Host& h) {
            h.run_on_connect = "echo ran-$((40+2))  ";
            h.startup_snippet = snippet.id;
            h.env = { { "TORVANE_REFUSED", "1" } };
        });
        open_host(id);
        const TabId tab = last_tab();
        EXPECT_EQ(tab_of(tab)->title, "box");
        EXPECT_EQ(ssh_of(tab)->label, "root@127.0.0.1:" + port_text);
        EXPECT_EQ(ssh_of(tab)->run_on_connect, "echo ran-$((40+2))\necho snippet-$((20+1))");
        ASSERT_TRUE(log_in(tab)) << log_of(tab);
        EXPECT_TRUE(screen_shows(tab, "ran-42")) << screen_of(tab);
        EXPECT_TRUE(screen_shows(tab, "snippet-21")) << screen_of(tab);
        EXPECT_NE(log_of(tab).find("The server did not accept the environment variable "
                                   "TORVANE_REFUSED (not in its AcceptEnv)."),
            std::string::npos)
            << log_of(tab);
        EXPECT_TRUE(ssh_of(tab)->run_on_connect_sent);
        // The OS probe names the test machine's system, which becomes the host's tile.
        ASSERT_TRUE(wait_until([&] { return host_in_view(id) && host_in_view(id)->os_hint; }))
            << "no hint";
        EXPECT_EQ(*host_in_view(id)->os_hint, "debian");
        ASSERT_TRUE(ssh_of(tab)->session_log);
        EXPECT_EQ(log_row(*ssh_of(tab)->session_log)->host_id, id);
    }

    TEST_F(SshTabsTest, AClosedPortFailsAndConnectAgainStartsOver)
    {
        // A port nothing listens on (the test server block leaves gaps).
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        const auto closed = static_cast<std::uint16_t>(std::stoi(port_text) + 900);
        open_adhoc("127.0.0.1", std::nullopt, closed);
        const TabId id = last_tab();
        EXPECT_EQ(ssh_of(id)->label, "?@127.0.0.1:" + std::to_string(closed));
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Failed>(id); })) << log_of(id);
        const auto& failed = std::get<SshState::Failed>(ssh_of(id)->state.value);
        EXPECT_EQ(failed.kind, static_cast<std::uint8_t>(ssh::FailureClass::Unreachable))
            << failed.message;
        EXPECT_TRUE(view->find(button("ssh_retry", id)));
        EXPECT_TRUE(view->find("ssh_log")) << "the connect log shows while not connected";
        const auto session = ssh_of(id)->session;
        view->click_on(button("ssh_retry", id));
        EXPECT_TRUE(in_state<SshState::Connecting>(id) || in_state<SshState::Failed>(id));
        EXPECT_EQ(ssh_of(id)->session, session) << "the same session is connected again";
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Failed>(id); }));
    }

    // Two tabs of one host are told apart by their titles. When the shell of one ends, its
    // connection goes (no forward uses it) and the old connect log no longer shows; "Connect
    // again" gives the new session's terminal the keys, as a new tab's has them.
    TEST_F(SshTabsTest, AnEndedShellClosesItsConnectionAndConnectAgainTakesTheKeys)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        auto id = save_key_host("box", static_cast<std::uint16_t>(std::stoi(port_text)), key);
        open_host(id);
        const TabId first = last_tab();
        // The first tab takes the host key before the second opens: two unknown-key questions
        // at once would replace each other, whichever came last.
        ASSERT_TRUE(log_in(first)) << log_of(first);
        open_host(id);
        const TabId second = last_tab();
        EXPECT_EQ(tab_of(first)->title, "box");
        EXPECT_EQ(tab_of(second)->title, "box (2)");
        ASSERT_TRUE(log_in(second)) << log_of(second);
        const auto session = ssh_of(second)->session;
        EXPECT_TRUE(manager->is_connected(session));
        type(second, "exit\r");
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Disconnected>(second); }));
        EXPECT_TRUE(wait_until([&] { return !manager->is_connected(session); }, 10s))
            << "the connection of an ended shell is closed";
        EXPECT_FALSE(view->find("ssh_log")) << "the last connection's log is gone";
        EXPECT_TRUE(view->find_text("Disconnected."));

        view->click_on(button("ssh_retry", second));
        ASSERT_TRUE(log_in(second)) << log_of(second);
        EXPECT_TRUE(view->window().is_focused(tab_of(second)->focus));
        EXPECT_TRUE(manager->reconnect_registered(session))
            << "a drop of the new connection is reconnected again";
        view->simulate_input("echo back-$((20+2))\r");
        EXPECT_TRUE(screen_shows(second, "back-22")) << screen_of(second);
    }

    TEST_F(SshTabsTest, ATabClosedWhileConnectingLeavesNoSessionOrRegistration)
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        open_adhoc("127.0.0.1", "sshtest", static_cast<std::uint16_t>(std::stoi(port_text)));
        const TabId id = last_tab();
        const auto session = ssh_of(id)->session;
        EXPECT_TRUE(manager->reconnect_registered(session));
        ASSERT_TRUE(wait_prompt_of(0));
        with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
        EXPECT_FALSE(prompt()) << "the question of the closed tab goes with it";
        EXPECT_TRUE(wait_until([&] { return !manager->reconnect_registered(session); }, 10s));
        EXPECT_FALSE(manager->is_connected(session));
    }

} // namespace
} // namespace tarvo_ui::view::ssh_session::testing

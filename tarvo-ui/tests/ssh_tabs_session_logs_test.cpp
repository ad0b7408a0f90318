// The session-log row of an SSH attempt that never logs in, against the test sshd: a host key
// refused in the window, or a password question cancelled, ends the row with the attempt (it
// is not listed as open), the failed tab counts in neither the status bar's sessions nor its
// host's live dot, and "Connect again" is a session with a row of its own.

#include "ssh_tabs_fixture.hpp"

namespace tarvo_ui::view::ssh_session::testing {
namespace {

    TEST_F(SshTabsTest, AnAttemptThatNeverLogsInEndsItsSessionLogRow)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
        const auto host = save_key_host("box", port, key);
        with([](sessions::SessionWindow& w) { w.show_vault_page(0); });
        open_host(host);
        const TabId id = last_tab();
        ASSERT_TRUE(ssh_of(id)->session_log);
        const auto first = *ssh_of(id)->session_log;
        ASSERT_TRUE(wait_prompt_of(0)) << log_of(id);
        answer(PromptAnswer::Refuse);
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Failed>(id); })) << log_of(id);
        ASSERT_TRUE(log_row(first));
        EXPECT_TRUE(log_row(first)->ended_at) << "the refused attempt's row is not left open";
        EXPECT_FALSE(ssh_of(id)->session_log);
        with([](sessions::SessionWindow& w) { w.show_vault_page(0); });
        t.run_until_parked();
        EXPECT_TRUE(view->find_text("1 session")) << "the failed tab is still a tab of the window";
        EXPECT_FALSE(view->find("hosts_live#0")) << "no live dot for the failed tab";
        const auto ended = *log_row(first)->ended_at;

        // Closing the failed tab later does not stretch the row; connecting again is a session
        // of its own, live on the page.
        with([&](sessions::SessionWindow& w) { w.connect_again(id); });
        ASSERT_TRUE(log_in(id)) << log_of(id);
        ASSERT_TRUE(ssh_of(id)->session_log);
        const auto second = *ssh_of(id)->session_log;
        EXPECT_NE(second, first);
        ASSERT_TRUE(log_row(second));
        EXPECT_FALSE(log_row(second)->ended_at);
        EXPECT_EQ(log_row(second)->host_id, host);
        with([](sessions::SessionWindow& w) { w.show_vault_page(0); });
        t.run_until_parked();
        EXPECT_TRUE(view->find_text("1 session"));
        EXPECT_TRUE(view->find("hosts_live#0"));
        with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
        EXPECT_EQ(log_row(first)->ended_at, ended);
        EXPECT_TRUE(log_row(second)->ended_at);

        // A password question cancelled: the login never happened, and the row ends with it.
        open_adhoc("127.0.0.1", "sshtest", port);
        const TabId asked = last_tab();
        ASSERT_TRUE(ssh_of(asked)->session_log);
        const auto third = *ssh_of(asked)->session_log;
        ASSERT_TRUE(wait_until([&] {
            if (prompt_as<ConnectPrompt::HostKey>())
                answer(PromptAnswer::Accept);
            return prompt_as<ConnectPrompt::Secret>() != nullptr;
        })) << log_of(asked);
        answer(PromptAnswer::Cancel);
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Failed>(asked); })) << log_of(asked);
        ASSERT_TRUE(log_row(third));
        EXPECT_TRUE(log_row(third)->ended_at);
    }

} // namespace
} // namespace tarvo_ui::view::ssh_session::testing

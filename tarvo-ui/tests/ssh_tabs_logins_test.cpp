// The other ways into an SSH tab: keyboard-interactive questions of a PAM sshd, a key whose
// passphrase is asked, a jump host; and the refusals: a password wrong every time, a changed
// host key refused in its danger dialog, a host-key question left unanswered or dropped with
// Escape; and the prompts answered from the keyboard.

#include "ssh_tabs_fixture.hpp"

#include "tarvo-core/model/known_host_rows.hpp"

namespace tarvo_ui::view::ssh_session::testing {
namespace {

    // The text has to be a decimal port from 0 to 65535: std::stoi throws when it starts with no
    // number, and the cast keeps only the low 16 bits, so "2222" gives 2222 but "70000" would give
    // 4464.
    std::uint16_t port_of(const std::string& text)
    {
        return static_cast<std::uint16_t>(std::stoi(text));
    }

    // The server is left with keyboard-interactive as its way in, so the login cannot succeed by
    // key or plain password. The prompts come in order: the host key first, then the server's
    // question. The number given to wait_prompt_of picks the kind of prompt: here and below, 0
    // goes with HostKey, 1 with KeyboardInteractive and 2 with Secret.
    TEST_F(SshTabsTest, KeyboardInteractiveQuestionsOfAPamServerAreAnsweredInTheWindow)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
        torvane_testing::OwnSshd sshd(key + ".pub",
            "UsePAM yes\nKbdInteractiveAuthentication yes\nPasswordAuthentication no\n"
            "PubkeyAuthentication no\n");
        ASSERT_TRUE(sshd.listening());
        open_adhoc("127.0.0.1", "sshtest", sshd.port());
        const TabId id = last_tab();
        ASSERT_TRUE(wait_prompt_of(0)) << log_of(id);
        answer(PromptAnswer::Accept);
        ASSERT_TRUE(wait_prompt_of(1)) << log_of(id);
        // This points into the prompt on show, so everything read through it comes before the
        // Submit below, which ends that prompt.
        const auto* kbi = prompt_as<ConnectPrompt::KeyboardInteractive>();
        // There is one input for each question, and the Submit below gives one string to match.
        // Both sizes are asserted because prompts[0] is indexed right after.
        ASSERT_EQ(kbi->inputs.size(), 1u);
        ASSERT_EQ(kbi->prompt.prompts.size(), 1u);
        EXPECT_FALSE(kbi->prompt.prompts[0].echo);
        // The question is the field's label, upper-cased without its colon.
        EXPECT_TRUE(view->find_text(question_label(kbi->prompt.prompts[0].text)));
        EXPECT_TRUE(view->find("kbi_submit"));
        view->save_png(output_dir() / "ssh_prompt_kbi_dark.png");
        answer(PromptAnswer::Submit, { password });
        ASSERT_TRUE(wait_until([&] { return attached(id); })) << log_of(id);
        // The shell has to work out the sum: the typed line on the screen holds "kbi-$((3+4))", so
        // "kbi-7" can only come from a shell that ran the command.
        type(id, "echo kbi-$((3+4))\r");
        EXPECT_TRUE(screen_shows(id, "kbi-7")) << screen_of(id);
    }

    TEST_F(SshTabsTest, AKeyPassphraseIsAskedAgainWhenWrong)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        std::string keys = home.string() + "/keys";
        std::filesystem::create_directories(keys);
        // ssh-keygen writes the locked private key to k and its public half to k.pub. The server
        // is started with that public half, so the login depends on unlocking this very key.
        torvane_testing::run_output("ssh-keygen -q -t ed25519 -N 'open sesame' -f " + keys + "/k");
        torvane_testing::OwnSshd sshd(keys + "/k.pub");
        auto host = save_key_host("locked", sshd.port(), keys + "/k");
        open_host(host);
        const TabId id = last_tab();
        ASSERT_TRUE(wait_prompt_of(0)) << log_of(id);
        answer(PromptAnswer::Accept);
        ASSERT_TRUE(wait_prompt_of(2)) << log_of(id);
        // Passwords and passphrases share the Secret prompt; the kind tells which of the two is
        // wanted.
        EXPECT_EQ(
            prompt_as<ConnectPrompt::Secret>()->prompt.kind, ssh::auth::SecretKind::Passphrase);
        EXPECT_TRUE(view->find_text("Key passphrase"));
        view->save_png(output_dir() / "ssh_prompt_passphrase_dark.png");
        answer(PromptAnswer::Submit, { "wrong" });
        // The second asking is again a Secret, so waiting for that kind alone could be met by the
        // first prompt. The note, which says why it is asked again, marks the new one. The prompt
        // is fetched afresh on each poll and may be null in between, hence the check of s.
        ASSERT_TRUE(wait_until([&] {
            auto* s = prompt_as<ConnectPrompt::Secret>();
            return s && !s->prompt.note.empty();
        })) << log_of(id);
        EXPECT_TRUE(view->find_text(prompt_as<ConnectPrompt::Secret>()->prompt.note));
        answer(PromptAnswer::Submit, { "open sesame" });
        ASSERT_TRUE(wait_until([&] { return attached(id); })) << log_of(id);
    }

    TEST_F(SshTabsTest, AHostBehindAJumpHostIsReachedThroughIt)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        TORVANE_SERVER_ENV(jump_text, "TEST_SSH_JUMP_PORT");
        auto jump = save_key_host("jump", port_of(jump_text), key);
        // The jump host is saved first because the target's chain holds the value returned for it.
        // The callback changes the target's record before the test opens it.
        auto target = save_key_host(
            "inner", port_of(port_text), key, "root", [&](model::Host& h) { h.chain = { jump }; });
        open_host(target);
        const TabId id = last_tab();
        ASSERT_TRUE(log_in(id)) << log_of(id);
        // A direct connection would pass the echo check below just as well; this log line is what
        // shows that the jump host was used.
        EXPECT_NE(log_of(id).find("Logged in to the jump host"), std::string::npos) << log_of(id);
        type(id, "echo via-$((5*5))\r");
        EXPECT_TRUE(screen_shows(id, "via-25")) << screen_of(id);
    }

    TEST_F(SshTabsTest, APasswordWrongEveryTimeEndsInFailed)
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        open_adhoc("127.0.0.1", "sshtest", port_of(port_text));
        const TabId id = last_tab();
        int asked = 0;
        // The polled condition also does the answering: each pass accepts a host key or submits a
        // wrong password if one is asked for, then reports whether the tab has failed. The host
        // key is not counted, so the run is one accept, "nope" three times, then Failed with asked
        // at 3.
        ASSERT_TRUE(wait_until([&] {
            if (prompt_as<ConnectPrompt::HostKey>())
                answer(PromptAnswer::Accept);
            else if (prompt_as<ConnectPrompt::Secret>()) {
                ++asked;
                answer(PromptAnswer::Submit, { "nope" });
            }
            return in_state<SshState::Failed>(id);
        })) << log_of(id);
        EXPECT_EQ(asked, 3);
        // std::get throws for another state, so this relies on the wait above having seen Failed.
        // The state keeps the failure class as a plain byte, which is why the enum is cast for the
        // comparison.
        const auto& failed = std::get<SshState::Failed>(ssh_of(id)->state.value);
        EXPECT_EQ(failed.kind, static_cast<std::uint8_t>(ssh::FailureClass::AuthRejected));
        EXPECT_TRUE(view->find_text(failed.message)) << "the banner says why";
        EXPECT_TRUE(view->find(button("ssh_retry", id)));
        EXPECT_FALSE(manager->is_connected(ssh_of(id)->session));
    }

    TEST_F(SshTabsTest, AChangedHostKeyIsAskedInTheDangerDialogAndCanBeRefused)
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        const auto port = port_of(port_text);
        // A SHA-256 fingerprint in unpadded base64 has 43 characters (256 bits at 6 bits each,
        // rounded up). A row of "A" has the right shape but will not match the server's real key.
        const std::string old_fp(43, 'A');
        model::KnownHost known { "127.0.0.1", port, "ssh-ed25519", old_fp, std::nullopt };
        // The row must be in the vault before the tab opens: a server with no stored key would get
        // the ordinary question, with changed false and no previous fingerprints.
        ASSERT_TRUE(model::insert_known_host(*vault->vault, known).has_value());
        open_adhoc("127.0.0.1", "sshtest", port);
        const TabId id = last_tab();
        ASSERT_TRUE(wait_prompt_of(0)) << log_of(id);
        // This refers into the open prompt, so it is read only before the click on fp_refuse
        // closes it.
        const auto& fp = prompt_as<ConnectPrompt::HostKey>()->prompt;
        EXPECT_TRUE(fp.changed);
        EXPECT_EQ(fp.previous, (std::vector<std::string> { old_fp }));
        EXPECT_TRUE(view->find_text("The host key for 127.0.0.1 has changed"));
        EXPECT_TRUE(view->find_text("Trust the new key"));
        EXPECT_TRUE(view->find_text("Previously accepted: SHA256:" + old_fp));
        view->save_png(output_dir() / "ssh_prompt_changed_key_dark.png");
        view->click_on("fp_refuse");
        // The prompt is gone as soon as the click returns and needs no wait; the tab's Failed
        // state follows later and is waited for.
        EXPECT_FALSE(prompt());
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Failed>(id); })) << log_of(id);
        EXPECT_EQ(std::get<SshState::Failed>(ssh_of(id)->state.value).kind,
            static_cast<std::uint8_t>(ssh::FailureClass::HostKeyNotApproved));
        EXPECT_NE(log_of(id).find("Host key rejected by user."), std::string::npos);
        auto keys = model::known_hosts(*vault->vault);
        ASSERT_TRUE(keys.has_value());
        ASSERT_EQ(keys->size(), 1u) << "a refused key is not saved";
        EXPECT_EQ(keys->front().fingerprint, old_fp);
    }

    TEST_F(SshTabsTest, AnUnansweredHostKeyTimesOut)
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        // The manager's wait for the answer, shortened from 90 s for the test.
        manager.reset();
        // The timing is handed over when the core starts, so the old manager goes first and the
        // tab is opened only afterwards. Only host_key_limit is changed; the other limits keep
        // their defaults.
        ssh::SshManager::Timing timing;
        timing.host_key_limit = 2s;
        start_core(*view, timing);
        open_adhoc("127.0.0.1", "sshtest", port_of(port_text));
        const TabId id = last_tab();
        ASSERT_TRUE(wait_prompt_of(0));
        // Clicking the backdrop answers nothing.
        view->click_at({ 5, 5 });
        EXPECT_TRUE(prompt());
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Failed>(id); }, 20s));
        // The wording is fixed and does not follow host_key_limit: it names 90 seconds with the 2
        // s limit used here too.
        EXPECT_EQ(std::get<SshState::Failed>(ssh_of(id)->state.value).message,
            "Host key verification timed out (no response from user within 90 seconds).");
    }

    TEST_F(SshTabsTest, QuestionsOfTwoTabsAtOnceAreAskedInTurnAndNoneTimesOutUnseen)
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
        // The wait for an answer, shortened from 90 s: the second question must outlast it
        // while it waits behind the first.
        manager.reset();
        ssh::SshManager::Timing timing;
        timing.host_key_limit = 2s;
        start_core(*view, timing);
        open_adhoc("127.0.0.1", "sshtest", port_of(port_text));
        const TabId first = last_tab();
        open_adhoc("127.0.0.1", "sshtest", port_of(port_text));
        const TabId second = last_tab();
        // One prompt shown and one queued means that both sessions have asked. Only then does the
        // timing below compare a shown question with a waiting one.
        ASSERT_TRUE(wait_until([&] { return prompt() && main().queued_prompts.size() == 1; }))
            << log_of(first) << log_of(second);
        // Both tabs connect at the same time, so either may ask first. The session of the shown
        // prompt is kept here, to find out later which tab it belonged to, once that prompt has
        // gone.
        const auto asked_first = prompt()->session();
        EXPECT_TRUE(std::holds_alternative<ConnectPrompt::HostKey>(prompt()->value));
        // Longer than the limit: the shown question times out, the queued one does not.
        const auto until = std::chrono::steady_clock::now() + 3s;
        (void)wait_until([&] { return std::chrono::steady_clock::now() > until; }, 4s);
        const TabId shown_tab = ssh_of(first)->session == asked_first ? first : second;
        const TabId queued_tab = shown_tab == first ? second : first;
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Failed>(shown_tab); }));
        EXPECT_FALSE(in_state<SshState::Failed>(queued_tab)) << log_of(queued_tab);
        // The waiting question shows in its place, with its whole time, and is answered.
        ASSERT_TRUE(prompt_as<ConnectPrompt::HostKey>());
        EXPECT_EQ(prompt()->session(), ssh_of(queued_tab)->session);
        EXPECT_TRUE(main().queued_prompts.empty());
        answer(PromptAnswer::Accept);
        ASSERT_TRUE(wait_prompt_of(2)) << log_of(queued_tab);
        answer(PromptAnswer::Submit, { password });
        ASSERT_TRUE(wait_until([&] { return attached(queued_tab); })) << log_of(queued_tab);

        // Both questions answered in turn: two tabs at once both log in.
        auto keys = model::known_hosts(*vault->vault);
        ASSERT_TRUE(keys.has_value());
        // The key accepted above is now stored, and with it there the next two tabs would not ask
        // about the host at all. Removing the rows makes both meet an unknown key again.
        for (const auto& k : *keys)
            ASSERT_TRUE(model::delete_known_host(*vault->vault, k.host, k.port).has_value());
        open_adhoc("127.0.0.1", "sshtest", port_of(port_text));
        const TabId a = last_tab();
        open_adhoc("127.0.0.1", "sshtest", port_of(port_text));
        const TabId b = last_tab();
        ASSERT_TRUE(wait_until([&] { return prompt() && main().queued_prompts.size() == 1; }))
            << log_of(a) << log_of(b);
        int answered = 0;
        // Each pass answers one prompt, whichever tab it belongs to, so the order of keys and
        // passwords does not matter. The cap of 8, twice the expected 4, ends the loop if
        // questions keep coming back; the count after it then fails the test.
        while (!(attached(a) && attached(b)) && answered < 8) {
            ASSERT_TRUE(wait_until([&] { return prompt() || (attached(a) && attached(b)); }))
                << log_of(a) << log_of(b);
            // The wait above also ends when both tabs are attached, and then there is nothing left
            // to answer.
            if (!prompt())
                break;
            if (prompt_as<ConnectPrompt::HostKey>())
                answer(PromptAnswer::Accept);
            else
                answer(PromptAnswer::Submit, { password });
            ++answered;
        }
        ASSERT_TRUE(wait_until([&] { return attached(a) && attached(b); }))
            << log_of(a) << log_of(b);
        EXPECT_EQ(answered, 4) << "two keys and two passwords, each asked once";
    }

    TEST_F(SshTabsTest, EscapeGivesAConnectionPromptItsSafeAnswerAtOnce)
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        const auto port = port_of(port_text);
        // A changed host key: Escape is "Don't connect"; the tab says so at once and the key
        // is not saved.
        const std::string old_fp(43, 'A');
        model::KnownHost known { "127.0.0.1", port, "ssh-ed25519", old_fp, std::nullopt };
        ASSERT_TRUE(model::insert_known_host(*vault->vault, known).has_value());
        open_adhoc("127.0.0.1", "sshtest", port);
        const TabId changed = last_tab();
        ASSERT_TRUE(wait_prompt_of(0)) << log_of(changed);
        // The test clock is moved on by TYPING_PAUSE before the key press, so that Escape comes
        // after that pause and not within it.
        t.advance_clock(tarvo_state::key_home::TYPING_PAUSE);
        view->simulate_keystrokes("escape");
        EXPECT_FALSE(prompt());
        // The default wait for a host-key answer is 90 s, so failing within 5 s shows that Escape
        // itself ended the attempt and not the timeout.
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Failed>(changed); }, 5s))
            << log_of(changed);
        EXPECT_EQ(std::get<SshState::Failed>(ssh_of(changed)->state.value).kind,
            static_cast<std::uint8_t>(ssh::FailureClass::HostKeyNotApproved));
        auto keys = model::known_hosts(*vault->vault);
        ASSERT_TRUE(keys.has_value());
        ASSERT_EQ(keys->size(), 1u);
        EXPECT_EQ(keys->front().fingerprint, old_fp);

        // A password question: Escape cancels the attempt, which ends at once.
        ASSERT_TRUE(model::delete_known_host(*vault->vault, "127.0.0.1", port).has_value());
        with([](sessions::SessionWindow& w) { w.reload_vault_data(); });
        open_adhoc("127.0.0.1", "sshtest", port);
        const TabId asked = last_tab();
        ASSERT_TRUE(wait_prompt_of(0)) << log_of(asked);
        answer(PromptAnswer::Accept);
        ASSERT_TRUE(wait_prompt_of(2)) << log_of(asked);
        t.advance_clock(tarvo_state::key_home::TYPING_PAUSE);
        view->simulate_keystrokes("escape");
        EXPECT_FALSE(prompt());
        ASSERT_TRUE(wait_until([&] { return in_state<SshState::Failed>(asked); }, 5s))
            << log_of(asked);
        EXPECT_FALSE(manager->is_connected(ssh_of(asked)->session));
    }

    // The keyboard alone answers the prompts: a question shown while nobody types has the keys,
    // Tab reaches its buttons and Return presses the focused one; the password question that
    // follows has them too, and Return in its field gives the password.
    TEST_F(SshTabsTest, ReturnInAPromptFieldAnswersItAndTabReachesItsButtons)
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
        open_adhoc("127.0.0.1", "sshtest", port_of(port_text));
        const TabId id = last_tab();
        // Nobody typed: each question has the keys as it shows.
        ASSERT_TRUE(wait_prompt_of(0));
        // The first Tab reaches "Don't connect" and the second the accepting button, which Enter
        // presses. In the other order Enter would refuse the host, and the password prompt awaited
        // below would never come.
        view->simulate_keystrokes("tab");
        EXPECT_TRUE(view->window().focused_is_pressable()) << "Don't connect";
        view->simulate_keystrokes("tab enter");
        ASSERT_TRUE(wait_prompt_of(2)) << "Accept and connect was pressed\n" << log_of(id);
        // No field is clicked first: the text reaches the password only because the prompt took
        // the focus when it appeared.
        view->simulate_input(password);
        view->simulate_keystrokes("enter");
        EXPECT_FALSE(prompt()) << "Return in the field answers";
        ASSERT_TRUE(wait_until([&] { return attached(id); })) << log_of(id);
    }

    // A jump host and its target on one address and port: each question says which one asks.
    TEST_F(SshTabsTest, AJumpHostAndItsTargetOnOneAddressAreToldApartInTheirQuestions)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
        const auto port = port_of(port_text);
        // Replaces the key login that save_key_host sets up with a password login that holds no
        // password, so the window has to ask for it. It serves both hosts, giving each a question
        // of its own.
        auto asks_password = [](model::Host& h) { h.auth.value = model::HostAuth::Password {}; };
        auto jump = save_key_host("hop", port, key, "sshtest", asks_password);
        auto target = save_key_host("inner", port, key, "sshtest", [&](model::Host& h) {
            asks_password(h);
            h.chain = { jump };
        });
        open_host(target);
        const TabId id = last_tab();
        const std::string where = "127.0.0.1:" + port_text + " \u00b7 ";
        ASSERT_TRUE(wait_prompt_of(0)) << log_of(id);
        EXPECT_TRUE(prompt_as<ConnectPrompt::HostKey>()->prompt.jump);
        EXPECT_TRUE(view->find_text(where + "jump host of tab inner"));
        answer(PromptAnswer::Accept);
        ASSERT_TRUE(wait_prompt_of(2)) << log_of(id);
        EXPECT_TRUE(view->find_text(where + "jump host of tab inner"));
        view->save_png(output_dir() / "ssh_prompt_jump_password_dark.png");
        answer(PromptAnswer::Submit, { password });
        // The target's key is the one just accepted; its own password question follows.
        ASSERT_TRUE(wait_until([&] {
            auto* s = prompt_as<ConnectPrompt::Secret>();
            return s && !s->prompt.jump;
        })) << log_of(id);
        EXPECT_TRUE(view->find_text(where + "tab inner"));
        EXPECT_FALSE(view->find_text(where + "jump host of tab inner"));
        answer(PromptAnswer::Submit, { password });
        ASSERT_TRUE(wait_until([&] { return attached(id); })) << log_of(id);
    }

} // namespace
} // namespace tarvo_ui::view::ssh_session::testing

// Host-key checking against the real sshd: unknown keys are asked, changed keys are
// never accepted silently, accepted keys are stored in the form ssh-keygen prints.

#include "ssh_fixture.hpp"

namespace {

using namespace ssh_test;
using tarvo_core::model::SessionId;

// Runs one connection attempt per HostKeyRun and checks the host-key decision from two sides: the
// events the manager sends to the sink and what ends up in the in-memory store. A test first puts
// entries, revoked keys or a save failure into the store, then calls connect, since the decision
// depends on what the store holds at that time. Where a question is expected, the test waits for
// HostKeyPrompt, answers it under the same session id and waits for Connected or ConnectFailed.
// Only after that final event does it count prompts and saves.
struct HostKeyRun {
    std::shared_ptr<MemoryKnownHosts> store = std::make_shared<MemoryKnownHosts>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<ssh::SshManager> manager;
    SessionId id = SessionId::new_v4();

    // The default Timing keeps the manager's own limits; a test passes its own only to shorten a
    // wait.
    explicit HostKeyRun(ssh::SshManager::Timing timing = {})
        : manager(ssh::SshManager::with_timing(tarvo_core::runtime::handle(), store, timing))
    {
    }
};

TEST(SshHostKeyCheck, UnknownKeyIsAskedThenStoredAndKnownNextTime)
{
    SSH_TEST_SERVERS(servers);
    HostKeyRun run;
    run.manager->connect(run.id, key_spec(servers.key, servers.port), run.sink);
    auto prompt = run.sink->wait_kind<ssh::event::HostKeyPrompt>();
    ASSERT_TRUE(prompt);
    const std::string expected = host_fingerprint(servers.dir);
    // A SHA-256 digest has 256 bits, and base64 carries 6 per character: 42 characters hold 252
    // bits, so 43 are needed once the padding is dropped. Checking the length first stops the test
    // if the helper returned nothing usable, before that value is compared with the prompt.
    ASSERT_EQ(expected.size(), 43u);
    EXPECT_EQ(prompt->prompt.fingerprint, expected);
    EXPECT_EQ(prompt->prompt.key_type, "ssh-ed25519");
    EXPECT_EQ(prompt->prompt.host, "127.0.0.1");
    EXPECT_EQ(prompt->prompt.port, servers.port);
    EXPECT_EQ(prompt->prompt.session, run.id);
    EXPECT_FALSE(prompt->prompt.changed);
    EXPECT_TRUE(prompt->prompt.previous.empty());
    // Must come before the answer: while the question is open the session may not count as
    // connected.
    EXPECT_FALSE(run.manager->is_connected(run.id));
    run.manager->answer_fingerprint(run.id, true);
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>());
    EXPECT_TRUE(run.sink->wait_kind<ssh::event::HostKeyPromptClosed>(1s));
    EXPECT_NE(run.sink->all_text().find("Host key accepted and saved."), std::string::npos);
    // ASSERT rather than EXPECT, because the lines below index saves[0].
    ASSERT_EQ(run.store->saves.size(), 1u);
    EXPECT_FALSE(run.store->saves[0].replace);
    EXPECT_EQ(run.store->saves[0].key.fingerprint, expected);

    // Second connection: verified silently.
    auto again = std::make_shared<RecordingSink>();
    // A new session id with the same manager and store, so the key accepted by the first session
    // is the one found here.
    const auto second = SessionId::new_v4();
    run.manager->connect(second, key_spec(servers.key, servers.port), again);
    ASSERT_TRUE(again->wait_kind<ssh::event::Connected>());
    EXPECT_EQ(again->count<ssh::event::HostKeyPrompt>(), 0u);
    // Still the one save of the first connection: a key that matches is not written again.
    EXPECT_EQ(run.store->saves.size(), 1u);
}

TEST(SshHostKeyCheck, ChangedKeyIsFlaggedAndRefusalFailsTheAttempt)
{
    SSH_TEST_SERVERS(servers);
    HostKeyRun run;
    const std::string old_fp = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    // Same host, port and key type as the server's key but another fingerprint, which is what
    // makes the prompt say changed.
    run.store->entries.push_back({ "127.0.0.1", servers.port, { old_fp, "ssh-ed25519" }, false });
    run.manager->connect(run.id, key_spec(servers.key, servers.port), run.sink);
    auto prompt = run.sink->wait_kind<ssh::event::HostKeyPrompt>();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->prompt.changed);
    EXPECT_EQ(prompt->prompt.previous, std::vector<std::string> { old_fp });
    run.manager->answer_fingerprint(run.id, false);
    auto failed = run.sink->wait_kind<ssh::event::ConnectFailed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, static_cast<std::uint8_t>(ssh::FailureClass::HostKeyNotApproved));
    EXPECT_EQ(failed->message, "Host key rejected by user.");
    // Checked after ConnectFailed, when the attempt is over.
    EXPECT_EQ(run.sink->count<ssh::event::Connected>(), 0u);
    EXPECT_TRUE(run.store->saves.empty());
}

TEST(SshHostKeyCheck, AcceptedChangedKeyReplacesTheOldEntry)
{
    SSH_TEST_SERVERS(servers);
    HostKeyRun run;
    run.store->entries.push_back(
        { "127.0.0.1", servers.port, { "OLDOLDOLD", "ssh-ed25519" }, false });
    // A key of another family is not a change of this one.
    run.store->entries.push_back(
        { "127.0.0.1", servers.port, { "RSARSARSA", "rsa-sha2-512" }, false });
    run.manager->connect(run.id, key_spec(servers.key, servers.port), run.sink);
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::HostKeyPrompt>());
    run.manager->answer_fingerprint(run.id, true);
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>());
    EXPECT_NE(run.sink->all_text().find("New host key accepted. Old entries replaced."),
        std::string::npos);
    ASSERT_EQ(run.store->saves.size(), 1u);
    // The replace flag separates this save from that of an unknown key, where it is false.
    EXPECT_TRUE(run.store->saves[0].replace);
    std::vector<std::string> left;
    for (const auto& e : run.store->entries)
        left.push_back(e.key.fingerprint);
    // The order counts in this comparison. The store starts as OLDOLDOLD, RSARSARSA; the save
    // drops the ed25519 entry and appends the new key, leaving RSARSARSA followed by the server's
    // fingerprint.
    EXPECT_EQ(left, (std::vector<std::string> { "RSARSARSA", host_fingerprint(servers.dir) }));
}

TEST(SshHostKeyCheck, KeyOfAnotherFamilyOnlyIsUnknownNotChanged)
{
    SSH_TEST_SERVERS(servers);
    HostKeyRun run;
    run.store->entries.push_back({ "127.0.0.1", servers.port, { "RSARSARSA", "ssh-rsa" }, false });
    run.manager->connect(run.id, key_spec(servers.key, servers.port), run.sink);
    auto prompt = run.sink->wait_kind<ssh::event::HostKeyPrompt>();
    ASSERT_TRUE(prompt);
    EXPECT_FALSE(prompt->prompt.changed);
    // The stored key is still listed although changed is false, so a non-empty previous list alone
    // does not mean that the key changed.
    EXPECT_EQ(prompt->prompt.previous, std::vector<std::string> { "RSARSARSA" });
    // The question was never answered, so the attempt is ended here instead of waiting for the
    // host-key limit.
    run.manager->disconnect(run.id);
}

TEST(SshHostKeyCheck, UnansweredQuestionTimesOutWithItsText)
{
    SSH_TEST_SERVERS(servers);
    ssh::SshManager::Timing timing;
    timing.host_key_limit = 300ms; // the real limit is 90 s
    HostKeyRun run(timing);
    run.manager->connect(run.id, key_spec(servers.key, servers.port), run.sink);
    auto failed = run.sink->wait_kind<ssh::event::ConnectFailed>(10s);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, static_cast<std::uint8_t>(ssh::FailureClass::HostKeyNotApproved));
    // The text names 90 seconds even though this run waited 300 ms: it does not follow the Timing
    // passed in, so a new real limit needs a new text as well.
    EXPECT_EQ(failed->message,
        "Host key verification timed out (no response from user within 90 seconds).");
    // A time-out closes the question too, as an answer does, so that whoever shows it can take it
    // down.
    EXPECT_TRUE(run.sink->wait_kind<ssh::event::HostKeyPromptClosed>(1s));
    // A late answer is discarded.
    run.manager->answer_fingerprint(run.id, true);
    EXPECT_EQ(run.sink->count<ssh::event::Connected>(), 0u);
}

TEST(SshHostKeyCheck, SaveFailureIsAWarningAndTheSessionGoesOn)
{
    SSH_TEST_SERVERS(servers);
    HostKeyRun run;
    run.store->fail_saves = true;
    ASSERT_TRUE(
        connect_accepting(*run.manager, run.id, key_spec(servers.key, servers.port), run.sink));
    // The predicate sees events of every type; get_if gives null for those that are not a
    // ConnectLog, and the null test must stay in front of the field reads.
    auto warning = run.sink->wait_for([](const ssh::CoreEvent& e) {
        auto* log = std::get_if<ssh::event::ConnectLog>(&e);
        return log && log->level == tarvo_core::events::LogLevel::Warning
            && log->text == "Host key accepted but could not be saved: disk full";
    });
    EXPECT_TRUE(warning);
}

// A revoked key is refused at once, whether the store accepted it earlier or never saw it:
// no question is asked, nothing is saved and the connection never logs in.
TEST(SshHostKeyCheck, ARevokedKeyIsRefusedWhateverTheStoreHolds)
{
    SSH_TEST_SERVERS(servers);
    const std::string key = host_fingerprint(servers.dir);
    for (const bool accepted_before : { true, false }) {
        SCOPED_TRACE(accepted_before ? "accepted before" : "never seen");
        // Built anew in each round, so the entry stored in the first round cannot be found in the
        // second.
        HostKeyRun run;
        // The server's key comes second, after one that does not match, so a check that looked at
        // the first revoked key alone would fail here.
        run.store->revoked_keys = { "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", key };
        // This entry matches the server's key and would otherwise let the connection through
        // without a question; the revocation has to win over it.
        if (accepted_before)
            run.store->entries.push_back(
                { "127.0.0.1", servers.port, { key, "ssh-ed25519" }, false });
        run.manager->connect(run.id, key_spec(servers.key, servers.port), run.sink);
        auto failed = run.sink->wait_kind<ssh::event::ConnectFailed>(10s);
        ASSERT_TRUE(failed) << run.sink->all_text();
        EXPECT_EQ(failed->kind, static_cast<std::uint8_t>(ssh::FailureClass::HostKeyNotApproved));
        EXPECT_EQ(failed->message,
            "The host key of 127.0.0.1 (ssh-ed25519 SHA256:" + key
                + ") is revoked in ~/.ssh/known_hosts: the connection is refused.");
        // The log may not call the key verified before refusing it, which would happen if the
        // stored entry were matched first.
        EXPECT_EQ(run.sink->all_text().find("Host key verified"), std::string::npos);
        EXPECT_EQ(run.sink->count<ssh::event::HostKeyPrompt>(), 0u);
        EXPECT_EQ(run.sink->count<ssh::event::Connected>(), 0u);
        EXPECT_TRUE(run.store->saves.empty());
    }
}

} // namespace

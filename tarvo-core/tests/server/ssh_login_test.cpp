// Logins against the real sshd: passwords (stored, asked, asked again), user names,
// keys with passphrases, certificates checked against their key, and the agent.

#include "ssh_fixture.hpp"

#include <filesystem>
#include <fstream>

namespace {

using namespace ssh_test;
using tarvo_base::SecretString;
using tarvo_core::model::SessionId;

// One login attempt with its own store, sink and session id. Members are initialised in the order
// they are declared, so store must stay above manager, whose initialiser passes it on.
struct LoginRun {
    std::shared_ptr<MemoryKnownHosts> store = std::make_shared<MemoryKnownHosts>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<ssh::SshManager> manager
        = ssh::SshManager::with_runtime(tarvo_core::runtime::handle(), store);
    SessionId id = SessionId::new_v4();

    /// Trusts the target's key up front so that only login questions come.
    explicit LoginRun(const Servers& servers)
    {
        store->entries.push_back(
            { "127.0.0.1", servers.port, { host_fingerprint(servers.dir), "ssh-ed25519" }, false });
    }

    // Waits up to 20 s for the next secret question at or after index `from` and moves `from` just
    // past it, so repeated calls walk through the questions in order. A question at index 3 leaves
    // `from` at 4; on a timeout `from` is unchanged and the result is empty.
    std::optional<ssh::auth::SecretPrompt> next_secret(std::size_t& from)
    {
        auto index = sink->wait_for(
            [](const ssh::CoreEvent& e) {
                return std::holds_alternative<ssh::event::SecretPromptEvent>(e);
            },
            20s, from);
        if (!index)
            return std::nullopt;
        from = *index + 1;
        return std::get<ssh::event::SecretPromptEvent>(sink->events()[*index]).prompt;
    }
};

/// A temporary directory removed at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/torvane-ssh-test.XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir()
    {
        // The overload that takes an error code reports failures through it instead of throwing,
        // and an exception leaving a destructor would end the test program.
        std::error_code ignored; // ssh-agent may remove its socket meanwhile
        std::filesystem::remove_all(path, ignored);
    }
};

/// Makes an ed25519 key with ssh-keygen and authorizes it for root on the target.
std::string make_authorized_key(const Servers& servers, const TempDir& dir, const std::string& name,
    const std::string& passphrase)
{
    // Returns the path of the private key. The passphrase stands between single quotes in a shell
    // command, so it must not contain a single quote itself.
    const std::string path = (dir.path / name).string();
    run_command("ssh-keygen -q -t ed25519 -N '" + passphrase + "' -C test -f " + path);
    // Append mode keeps the keys that are already authorized. The temporary stream closes at the
    // end of the statement, so the new line is written before any login tries the key.
    std::ofstream(servers.dir + "/sshd-target/authorized_keys", std::ios::app)
        << read_file(path + ".pub");
    return path;
}

TEST(SshLogin, StoredPasswordLogsIn)
{
    SSH_TEST_SERVERS(servers);
    LoginRun run(servers);
    run.manager->connect(
        run.id, password_spec(servers.port, servers.pw_user, servers.password), run.sink);
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>()) << run.sink->all_text();
    // Running a command on the session shows which account the server really logged in, not just
    // that an event came.
    auto who = run.manager->run_exec_capture(run.id, "id -un", std::chrono::seconds(10));
    ASSERT_TRUE(who.has_value()) << who.error().text();
    // The captured output keeps its trailing newline.
    EXPECT_EQ(*who, servers.pw_user + "\n");
    EXPECT_EQ(run.sink->all_text().find(servers.password), std::string::npos);
}

// The wrong password is handed over as the stored one and is tried without asking, so the very
// first question already carries the note about a rejection.
TEST(SshLogin, RejectedPasswordIsAskedAgainWithTheNote)
{
    SSH_TEST_SERVERS(servers);
    LoginRun run(servers);
    const std::string wrong = "Wrong-pass-456";
    run.manager->connect(run.id, password_spec(servers.port, servers.pw_user, wrong), run.sink);
    std::size_t from = 0;
    auto prompt = run.next_secret(from);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->kind, ssh::auth::SecretKind::Password);
    EXPECT_EQ(prompt->note, "The password was rejected. Please try again.");
    EXPECT_EQ(prompt->session, run.id);
    run.manager->answer_secret(run.id, SecretString(servers.password));
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>()) << run.sink->all_text();
    EXPECT_TRUE(run.sink->wait_kind<ssh::event::SecretPromptClosed>(1s));
    const std::string text = run.sink->all_text();
    // Neither the rejected password nor the right one may show up in the recorded text.
    EXPECT_EQ(text.find(wrong), std::string::npos);
    EXPECT_EQ(text.find(servers.password), std::string::npos);
}

// With no stored password there is nothing to try first, so the question comes without a rejection
// before it. Answering std::nullopt must be reported as Cancelled and not as a refused login.
TEST(SshLogin, MissingPasswordIsAskedAndCancelEndsTheAttempt)
{
    SSH_TEST_SERVERS(servers);
    LoginRun run(servers);
    run.manager->connect(
        run.id, password_spec(servers.port, servers.pw_user, std::nullopt), run.sink);
    std::size_t from = 0;
    auto prompt = run.next_secret(from);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->kind, ssh::auth::SecretKind::Password);
    EXPECT_EQ(prompt->note, "");
    run.manager->answer_secret(run.id, std::nullopt);
    auto failed = run.sink->wait_kind<ssh::event::ConnectFailed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, static_cast<std::uint8_t>(ssh::FailureClass::Cancelled));
}

// The missing user name is asked for before the key login goes on. An answer is given here;
// std::nullopt would cancel the attempt, as in the test above.
TEST(SshLogin, EmptyUserNameAnswerLogsInAsRoot)
{
    SSH_TEST_SERVERS(servers);
    LoginRun run(servers);
    run.manager->connect(run.id, key_spec(servers.key, servers.port, ""), run.sink);
    std::size_t from = 0;
    auto prompt = run.next_secret(from);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->kind, ssh::auth::SecretKind::Username);
    EXPECT_EQ(prompt->text, "Login as (on 127.0.0.1)");
    EXPECT_EQ(prompt->note, "Leave it empty to log in as root.");
    run.manager->answer_secret(run.id, SecretString(""));
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>()) << run.sink->all_text();
    auto who = run.manager->run_exec_capture(run.id, "id -un", std::chrono::seconds(10));
    ASSERT_TRUE(who.has_value());
    EXPECT_EQ(*who, "root\n");
}

// Each case takes the same path: a first question, a wrong answer, a second question with the
// note, then the right passphrase. One authorized key serves both cases.
TEST(SshLogin, EncryptedKeyAsksForThePassphraseUntilItIsRight)
{
    SSH_TEST_SERVERS(servers);
    TempDir dir;
    const std::string passphrase = "Key-phrase-731";
    const std::string key = make_authorized_key(servers, dir, "locked", passphrase);
    struct Case {
        const char* name;
        // Empty when no passphrase is stored with the key.
        std::optional<std::string> stored;
        // A stored passphrase is tried before the user is asked, so when it is wrong even the
        // first question has the note.
        const char* first_note;
    };
    const std::vector<Case> cases = {
        { "no stored passphrase", std::nullopt, "" },
        { "wrong stored passphrase", std::string("Not-it-000"),
            "The passphrase was wrong. Please try again." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new run for each case starts with an empty sink, which is why `from` can begin at 0
        // again.
        LoginRun run(servers);
        auto spec = key_spec(key, servers.port);
        if (c.stored)
            std::get<ssh::AuthMethod::Key>(spec.auth.value).passphrase = SecretString(*c.stored);
        run.manager->connect(run.id, std::move(spec), run.sink);
        std::size_t from = 0;
        auto first = run.next_secret(from);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->kind, ssh::auth::SecretKind::Passphrase);
        EXPECT_EQ(first->note, c.first_note);
        run.manager->answer_secret(run.id, SecretString("still-wrong"));
        auto second = run.next_secret(from);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->note, "The passphrase was wrong. Please try again.");
        run.manager->answer_secret(run.id, SecretString(passphrase));
        ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>()) << run.sink->all_text();
        const std::string text = run.sink->all_text();
        EXPECT_EQ(text.find(passphrase), std::string::npos);
        EXPECT_EQ(text.find("still-wrong"), std::string::npos);
    }
}

TEST(SshLogin, CertificateMustBelongToTheKey)
{
    SSH_TEST_SERVERS(servers);
    TempDir dir;
    const std::string ca = (dir.path / "ca").string();
    const std::string other = (dir.path / "other").string();
    // Makes a certificate authority and a second key, then signs the second key's public half for
    // the user root. ssh-keygen writes the result next to it as other-cert.pub. The logins below
    // use servers.key, so this sound certificate belongs to the wrong key.
    run_command("ssh-keygen -q -t ed25519 -N '' -f " + ca + " && ssh-keygen -q -t ed25519 -N '' -f "
        + other + " && ssh-keygen -q -s " + ca + " -I test -n root " + other + ".pub");
    const std::string foreign_cert = read_file(other + "-cert.pub");
    ASSERT_FALSE(foreign_cert.empty());
    struct Case {
        const char* name;
        std::string certificate;
        // Only the beginning of the expected message, because details of the reading error may
        // follow it.
        std::string text;
    };
    // The damaged case has '!' characters, which base64 does not know. For the truncated case, the
    // type name and the space after it take 33 characters, so substr(33, 40) is the first 40
    // characters of the base64 data. They decode to 30 bytes, while the length field and type name
    // at the start alone need 4 + 32 = 36, so the data ends inside its first field.
    const std::vector<Case> cases = {
        { "issued for another key", foreign_cert,
            "The certificate of key test key was issued for another key." },
        { "damaged base64", "ssh-ed25519-cert-v01@openssh.com AAAA!!!!",
            "The certificate of key test key could not be read: " },
        { "not a certificate type", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA==",
            "The certificate of key test key could not be read: " },
        { "truncated", "ssh-ed25519-cert-v01@openssh.com " + foreign_cert.substr(33, 40),
            "The certificate of key test key could not be read: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoginRun run(servers);
        auto spec = key_spec(servers.key, servers.port);
        std::get<ssh::AuthMethod::Key>(spec.auth.value).certificate = c.certificate;
        run.manager->connect(run.id, std::move(spec), run.sink);
        auto failed = run.sink->wait_kind<ssh::event::ConnectFailed>();
        ASSERT_TRUE(failed);
        // A certificate that cannot be used counts as a refused login, not as a failure class of
        // its own.
        EXPECT_EQ(failed->kind, static_cast<std::uint8_t>(ssh::FailureClass::AuthRejected));
        EXPECT_TRUE(failed->message.starts_with(c.text)) << failed->message;
    }
}

TEST(SshLogin, AgentKeysLogIn)
{
    SSH_TEST_SERVERS(servers);
    TempDir dir;
    const std::string sock = (dir.path / "agent.sock").string();
    // With -s the agent prints shell assignments; sed keeps just the digits of the SSH_AGENT_PID
    // line.
    const std::string pid = run_command(
        "ssh-agent -a " + sock + " -s | sed -n 's/^SSH_AGENT_PID=\\([0-9]*\\);.*/\\1/p'");
    ASSERT_FALSE(pid.empty());
    // Stops the agent on every way out of the test, including a failed assertion. It is declared
    // after `dir`, so it is destroyed first and the agent is told to stop before its directory is
    // removed.
    struct AgentStop {
        std::string pid;
        ~AgentStop() { run_command("kill " + pid); }
    } stop { pid.substr(0, pid.find('\n')) };
    run_command("SSH_AUTH_SOCK=" + sock + " ssh-add -q " + servers.key + " 2>&1");
    const char* old = std::getenv("SSH_AUTH_SOCK");
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string saved = old ? old : "";
    ::setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
    LoginRun run(servers);
    ssh::ConnectSpec spec;
    spec.host = "127.0.0.1";
    spec.port = servers.port;
    spec.user = "root";
    spec.auth.value = ssh::AuthMethod::Agent {};
    run.manager->connect(run.id, std::move(spec), run.sink);
    // The result is kept in a variable so that the environment is restored before anything is
    // checked; later tests in this process must not see this agent's socket.
    const bool connected = run.sink->wait_kind<ssh::event::Connected>().has_value();
    if (old)
        ::setenv("SSH_AUTH_SOCK", saved.c_str(), 1);
    else
        ::unsetenv("SSH_AUTH_SOCK");
    EXPECT_TRUE(connected) << run.sink->all_text();
}

TEST(SshLogin, NoAcceptedMethodIsAnAuthenticationFailure)
{
    SSH_TEST_SERVERS(servers);
    TempDir dir;
    // This key is never added to authorized_keys, so the server refuses it and the login falls
    // back to asking for a password.
    const std::string stranger = (dir.path / "stranger").string();
    run_command("ssh-keygen -q -t ed25519 -N '' -f " + stranger);
    LoginRun run(servers);
    ::unsetenv("SSH_AUTH_SOCK");
    // root may not log in by password on the test server; every asked password fails.
    run.manager->connect(run.id, key_spec(stranger, servers.port), run.sink);
    std::size_t from = 0;
    int asked = 0;
    // The limit of 5 lies above the expected 3, so an extra question shows up as a wrong count
    // instead of a loop without end. Questions 0, 1 and 2 are answered with Guess-0 to Guess-2;
    // the next event found is the failure, which leaves `asked` at 3.
    for (; asked < 5; ++asked) {
        // Waits for either event, since after the last refused password no further question comes
        // and the failure must end the loop.
        auto index = run.sink->wait_for(
            [](const ssh::CoreEvent& e) {
                return std::holds_alternative<ssh::event::SecretPromptEvent>(e)
                    || std::holds_alternative<ssh::event::ConnectFailed>(e);
            },
            20s, from);
        ASSERT_TRUE(index);
        if (std::holds_alternative<ssh::event::ConnectFailed>(run.sink->events()[*index]))
            break;
        from = *index + 1;
        run.manager->answer_secret(run.id, SecretString("Guess-" + std::to_string(asked)));
    }
    EXPECT_EQ(asked, 3);
    auto failed = run.sink->wait_kind<ssh::event::ConnectFailed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, static_cast<std::uint8_t>(ssh::FailureClass::AuthRejected));
    EXPECT_TRUE(failed->message.starts_with("Authentication failed for root")) << failed->message;
}

} // namespace

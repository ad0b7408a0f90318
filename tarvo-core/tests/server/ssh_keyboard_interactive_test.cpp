// Keyboard-interactive login against a private sshd that asks through PAM (the shared
// test sshd has the method off). The server's questions reach the UI as a prompt and the
// answers go back; cancelling ends the attempt; a wrong answer is asked again, three times at
// most, and then the attempt fails saying that the answers were not accepted.

#include "ssh_fixture.hpp"

#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ssh_test;
using tarvo_base::SecretString;
using tarvo_core::model::SessionId;

/// An sshd with keyboard-interactive through PAM, on a free port, stopped at the end.
class PamSshd {
public:
    // The steps depend on each other: the directory holds the host key and the configuration, and
    // both must exist before the child starts sshd. The constructor returns once the port accepts
    // a connection or after 30 s, and it reports no failure itself, so each test asserts
    // listening() first.
    PamSshd()
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/torvane-kbi-sshd.XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        // mkdtemp makes the directory with mode 0700; 755 lets other accounts enter it and read
        // what is in it.
        run_command(
            "chmod 755 " + dir_ + " && ssh-keygen -q -t ed25519 -N '' -f " + dir_ + "/host_key");
        port_ = free_port();
        // The stream is a temporary that closes at the end of this statement, so the whole
        // configuration is on disk before the fork. With password and public key logins off, the
        // questions asked through PAM are the way in.
        std::ofstream(dir_ + "/sshd_config")
            << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << dir_
            << "/host_key\nPidFile " << dir_
            << "/sshd.pid\nUsePAM yes\nKbdInteractiveAuthentication yes\n"
               "PasswordAuthentication no\nPubkeyAuthentication no\n"
               "PermitRootLogin no\nStrictModes no\n";
        pid_ = ::fork();
        // With -D sshd stays in the foreground, so pid_ is the daemon itself and the destructor
        // can signal it and wait for it. When exec fails, _exit leaves the child without running
        // the test program's exit handlers.
        if (pid_ == 0) {
            ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", (dir_ + "/sshd_config").c_str(),
                "-E", (dir_ + "/sshd.log").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        fingerprint_ = run_command(
            "ssh-keygen -l -E sha256 -f " + dir_ + "/host_key.pub | awk '{print $2}'");
        // The field reads "SHA256:" followed by the digest. The prefix is 7 characters long, and
        // 32 bytes in base64 without padding take 43, so the prefix and whatever follows the
        // digest, such as a newline, are cut off.
        fingerprint_ = fingerprint_.substr(7, 43);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!listening() && std::chrono::steady_clock::now() < deadline)
            ::usleep(25000);
    }
    ~PamSshd()
    {
        // After a failed fork pid_ is -1, and kill(-1) would signal every process this user may
        // signal. The wait comes before the directory is removed, so the daemon has ended by then
        // and leaves no zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        run_command("rm -rf " + dir_);
    }
    std::uint16_t port() const { return port_; }
    const std::string& fingerprint() const { return fingerprint_; }
    // Probes with a real TCP connection to loopback and closes it at once, so sshd sees a short
    // connection without a login for every successful call.
    bool listening() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

private:
    // Binding with port 0 lets the kernel choose a free port, and getsockname reads back which one
    // it was. The socket is closed before returning because sshd has to bind the same port itself.
    static std::uint16_t free_port()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return ntohs(a.sin_port);
    }

    std::string dir_;
    std::uint16_t port_ = 0;
    // Stays -1 when there is no child to stop.
    pid_t pid_ = -1;
    std::string fingerprint_;
};

/// A manager that knows `sshd`'s host key, connecting to it as `user` with keyboard-interactive;
/// its events go to the sink.
struct AskingLogin {
    std::shared_ptr<RecordingSink> sink;
    std::shared_ptr<ssh::SshManager> manager;
    SessionId id;
};

// The host key is put in the store before connecting, so the login questions are the ones the
// tests have to answer. The function does not wait for an outcome; callers follow the attempt
// through the sink.
AskingLogin connect_asking(const PamSshd& sshd, const std::string& user)
{
    auto store = std::make_shared<MemoryKnownHosts>();
    store->entries.push_back(
        { "127.0.0.1", sshd.port(), { sshd.fingerprint(), "ssh-ed25519" }, false });
    AskingLogin login { std::make_shared<RecordingSink>(),
        ssh::SshManager::with_runtime(tarvo_core::runtime::handle(), store), SessionId::new_v4() };
    ssh::ConnectSpec spec;
    spec.host = "127.0.0.1";
    spec.port = sshd.port();
    spec.user = user;
    spec.auth.value = ssh::AuthMethod::KeyboardInteractive {};
    login.manager->connect(login.id, std::move(spec), login.sink);
    return login;
}

// Both rounds use one sshd but a new manager, sink and session id, so events of the answered login
// cannot be taken for those of the cancelled one.
TEST(SshKeyboardInteractive, ServerQuestionsAreAskedAndAnswered)
{
    SSH_TEST_SERVERS(servers);
    PamSshd sshd;
    ASSERT_TRUE(sshd.listening());
    for (const bool cancel : { false, true }) {
        SCOPED_TRACE(cancel ? "cancelled" : "answered");
        const auto login = connect_asking(sshd, servers.pw_user);
        const auto& [sink, manager, id] = login;
        auto prompt = sink->wait_kind<ssh::event::KbiPrompt>(20s);
        ASSERT_TRUE(prompt) << sink->all_text();
        EXPECT_EQ(prompt->prompt.session, id);
        ASSERT_EQ(prompt->prompt.prompts.size(), 1u);
        // Leaving out the first letter matches both "Password" and "password", since the wording
        // comes from PAM.
        EXPECT_NE(prompt->prompt.prompts[0].text.find("assword"), std::string::npos);
        EXPECT_FALSE(prompt->prompt.prompts[0].echo);
        if (cancel) {
            // std::nullopt means the user cancelled; a vector, as in the other branch, holds one
            // answer for each question.
            manager->answer_keyboard_interactive(id, std::nullopt);
            auto failed = sink->wait_kind<ssh::event::ConnectFailed>(20s);
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->kind, static_cast<std::uint8_t>(ssh::FailureClass::Cancelled));
        } else {
            std::vector<SecretString> answers;
            answers.emplace_back(servers.password);
            manager->answer_keyboard_interactive(id, std::move(answers));
            ASSERT_TRUE(sink->wait_kind<ssh::event::Connected>(20s)) << sink->all_text();
        }
        // The prompt must be closed after either outcome, not just after a successful login.
        EXPECT_TRUE(sink->wait_kind<ssh::event::KbiPromptClosed>(1s));
        // The typed password must not turn up in any text the sink recorded.
        EXPECT_EQ(sink->all_text().find(servers.password), std::string::npos);
    }
}

TEST(SshKeyboardInteractive, AWrongAnswerIsAskedAgainWhileTheServerAsks)
{
    SSH_TEST_SERVERS(servers);
    PamSshd sshd;
    ASSERT_TRUE(sshd.listening());
    // The answers typed at each question, in order; the last one of a run that logs in is right.
    const std::vector<std::pair<std::vector<std::string>, bool>> runs = {
        { { "wrong-1", servers.password }, true },
        { { "wrong-1", "wrong-2", "wrong-3" }, false },
    };
    // The first run expects two questions and then a login. The second gives three wrong answers
    // and expects the attempt to fail without asking again.
    for (const auto& [typed, logs_in] : runs) {
        SCOPED_TRACE(typed.size());
        const auto login = connect_asking(sshd, servers.pw_user);
        const auto& [sink, manager, id] = login;
        // Index of the first event not yet looked at. If a question is found at index 4, the next
        // search starts at 5, so the same question is not answered twice.
        std::size_t from = 0;
        for (std::size_t i = 0; i < typed.size(); ++i) {
            auto at = sink->wait_for(
                [](const ssh::CoreEvent& e) {
                    return std::holds_alternative<ssh::event::KbiPrompt>(e);
                },
                40s, from);
            ASSERT_TRUE(at) << "question " << i << ": " << sink->all_text();
            from = *at + 1;
            const auto prompt = std::get<ssh::event::KbiPrompt>(sink->events()[*at]).prompt;
            // The note about refused answers is expected from the second question on.
            EXPECT_EQ(
                prompt.note, i == 0 ? "" : "The answers were not accepted. Please try again.");
            std::vector<SecretString> answers;
            answers.emplace_back(typed[i]);
            manager->answer_keyboard_interactive(id, std::move(answers));
        }
        if (logs_in) {
            ASSERT_TRUE(sink->wait_kind<ssh::event::Connected>(40s)) << sink->all_text();
        } else {
            auto failed = sink->wait_kind<ssh::event::ConnectFailed>(40s);
            ASSERT_TRUE(failed) << sink->all_text();
            EXPECT_EQ(failed->message,
                "Authentication failed for " + servers.pw_user
                    + ": the server did not accept the answers to its questions.");
            // ConnectFailed has already arrived, so a limit of 0 s is enough to look through the
            // events recorded after the third question.
            EXPECT_EQ(sink->wait_for(
                          [](const ssh::CoreEvent& e) {
                              return std::holds_alternative<ssh::event::KbiPrompt>(e);
                          },
                          0s, from),
                std::nullopt)
                << "no fourth question";
        }
    }
}

} // namespace

// What a server may start on the client: agent channels only where the host has agent
// forwarding on, and no other channel or global request at all. The server is
// hostile_ssh_server.py (paramiko), as no real sshd opens these channels on its own; the agent
// is a real ssh-agent behind a proxy of the script that logs every request reaching it.

#include "ssh_fixture.hpp"
#include "testing/silent_agent.hpp"

#include "tarvo-core/sftp/files_service.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace ssh_test;
using tarvo_core::model::SessionId;

/// One run of hostile_ssh_server.py on a free port, stopped with the test.
class HostileServer {
public:
    HostileServer(const std::string& dir, const std::string& name, std::vector<std::string> extra)
        : log_(dir + "/" + name + ".log")
    {
        const std::string port_file = dir + "/" + name + ".port";
        std::vector<std::string> args { "/usr/bin/python3", HOSTILE_SSH_SERVER, "--port-file",
            port_file, "--log", log_ };
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string errors = dir + "/" + name + ".stderr";
        pid_ = ::fork();
        if (pid_ == 0) {
            // paramiko reports each refused open on stderr; kept beside the log.
            if (const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); fd >= 0)
                ::dup2(fd, 2);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 200 && port_ == 0; ++i) {
            std::this_thread::sleep_for(50ms);
            if (const std::string text = read_file(port_file); !text.empty())
                port_ = static_cast<std::uint16_t>(std::stoi(text));
        }
    }
    ~HostileServer()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::uint16_t port() const { return port_; }

    /// The log once the server has tried everything (empty when it never finished).
    std::string log_when_done() const
    {
        for (int i = 0; i < 600; ++i) {
            const std::string text = read_file(log_);
            if (text.find("probes-done") != std::string::npos)
                return text;
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

private:
    std::string log_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

/// A real ssh-agent holding one new key, in a folder removed with it.
struct Agent {
    std::string dir;
    std::string pid;
    Agent()
    {
        char tmpl[] = "/tmp/torvane-hostile.XXXXXX";
        dir = ::mkdtemp(tmpl);
        pid = run_command("ssh-agent -a " + dir
            + "/agent.sock -s | sed -n "
              "'s/^SSH_AGENT_PID=\\([0-9]*\\);.*/\\1/p'");
        pid = pid.substr(0, pid.find('\n'));
        run_command("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/key && SSH_AUTH_SOCK=" + dir
            + "/agent.sock ssh-add -q " + dir + "/key 2>&1");
    }
    ~Agent() { run_command("kill " + pid + "; rm -rf " + dir); }
    std::string socket() const { return dir + "/agent.sock"; }
    std::string proxy() const { return dir + "/proxy.sock"; }
};

/// Sets SSH_AUTH_SOCK for one test and puts the old value back.
struct AuthSock {
    std::optional<std::string> old;
    explicit AuthSock(const std::string& path)
    {
        if (const char* v = std::getenv("SSH_AUTH_SOCK"))
            old = v;
        ::setenv("SSH_AUTH_SOCK", path.c_str(), 1);
    }
    ~AuthSock()
    {
        if (old)
            ::setenv("SSH_AUTH_SOCK", old->c_str(), 1);
        else
            ::unsetenv("SSH_AUTH_SOCK");
    }
};

std::string after_login(const std::string& log)
{
    const auto at = log.find("login ");
    return at == std::string::npos ? std::string() : log.substr(at);
}

bool has(const std::string& log, const std::string& line)
{
    return log.find(line + "\n") != std::string::npos;
}

/// Every other channel and global request a server may start is refused, with or without
/// agent forwarding.
void expect_other_opens_refused(const std::string& log)
{
    for (const char* kind : { "x11", "forwarded-tcpip", "direct-tcpip", "session", "unknown" })
        EXPECT_TRUE(has(log, std::string("open ") + kind + " refused 1")) << kind << "\n" << log;
    for (const char* kind : { "tcpip-forward", "unknown" })
        EXPECT_TRUE(has(log, std::string("global ") + kind + " refused")) << kind << "\n" << log;
}

struct Connected {
    std::shared_ptr<MemoryKnownHosts> store = std::make_shared<MemoryKnownHosts>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<ssh::SshManager> manager
        = ssh::SshManager::with_runtime(tarvo_core::runtime::handle(), store);
    SessionId id = SessionId::new_v4();

    /// Connects and opens a shell: the hostile server starts its tries at the shell request.
    bool start(ssh::ConnectSpec spec)
    {
        return connect_accepting(*manager, id, std::move(spec), sink)
            && manager->open_terminal(id, 80, 24).has_value();
    }
    ~Connected() { manager->disconnect(id); }
};

TEST(SshHostileServer, AgentChannelOpensOnlyWithAgentForwarding)
{
    struct Case {
        bool forwarding;
    };
    for (const Case c : { Case { false }, Case { true } }) {
        SCOPED_TRACE(c.forwarding ? "forwarding on" : "forwarding off");
        Agent agent;
        HostileServer server(
            agent.dir, "server", { "--agent-proxy", agent.proxy(), agent.socket() });
        ASSERT_NE(server.port(), 0);
        AuthSock sock(agent.proxy());
        Connected run;
        auto spec = password_spec(server.port(), "tester", "anything");
        spec.agent_forwarding = c.forwarding;
        ASSERT_TRUE(run.start(std::move(spec))) << run.sink->all_text();
        const std::string log = after_login(server.log_when_done());
        ASSERT_FALSE(log.empty());
        const bool reached_agent = log.find("agent-request") != std::string::npos;
        if (c.forwarding) {
            EXPECT_TRUE(has(log, "agent-open ok")) << log;
            EXPECT_TRUE(has(log, "agent-keys 1")) << log;
            EXPECT_TRUE(has(log, "agent-sign ok")) << log;
            EXPECT_TRUE(has(log, "agent-request 13")) << log;
        } else {
            // Refused as OpenSSH's client refuses it (administratively prohibited), and no
            // request of the server reached the agent.
            EXPECT_TRUE(has(log, "agent-open refused 1")) << log;
            EXPECT_FALSE(reached_agent) << log;
            EXPECT_NE(run.sink->all_text().find("The server tried to use your SSH agent; refused"),
                std::string::npos)
                << run.sink->all_text();
        }
        expect_other_opens_refused(log);
    }
}

TEST(SshHostileServer, JumpHostGetsNoAgentChannelFromItsTargetsForwarding)
{
    Agent agent;
    HostileServer target(agent.dir, "target", { "--agent-proxy", agent.proxy(), agent.socket() });
    HostileServer jump(agent.dir, "jump", { "--jump" });
    ASSERT_NE(target.port(), 0);
    ASSERT_NE(jump.port(), 0);
    AuthSock sock(agent.proxy());
    Connected run;
    auto spec = password_spec(target.port(), "tester", "anything");
    spec.agent_forwarding = true;
    spec.jump = std::make_shared<ssh::ConnectSpec>(password_spec(jump.port(), "hop", "anything"));
    ASSERT_TRUE(run.start(std::move(spec))) << run.sink->all_text();
    const std::string jump_log = after_login(jump.log_when_done());
    EXPECT_TRUE(has(jump_log, "agent-open refused 1")) << jump_log;
    expect_other_opens_refused(jump_log);
    const std::string target_log = after_login(target.log_when_done());
    EXPECT_TRUE(has(target_log, "agent-sign ok")) << target_log;
    expect_other_opens_refused(target_log);
}

} // namespace

namespace {

TEST(SshHostileServer, LongBannerIsShownCutOrNamedByItsSize)
{
    struct Case {
        int bytes;
        bool logs_in;
        const char* said;
    };
    // libssh (like OpenSSH) reads no packet over 256 KiB: a longer banner ends the login, with
    // its size said rather than a time-out the server did not cause.
    const Case cases[] = {
        { 200 * 1024, true, "(The banner was cut: it is 204800 bytes in 1 line.)" },
        { 1024 * 1024, false, "The server sent a message of 1024 KiB during the login" },
    };
    char tmpl[] = "/tmp/torvane-hostile.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        HostileServer server(dir, "banner-" + std::to_string(c.bytes),
            { "--banner-bytes", std::to_string(c.bytes) });
        ASSERT_NE(server.port(), 0);
        Connected run;
        EXPECT_EQ(connect_accepting(*run.manager, run.id,
                      password_spec(server.port(), "tester", "anything"), run.sink),
            c.logs_in);
        const std::string text = run.sink->all_text();
        EXPECT_NE(text.find(c.said), std::string::npos) << text.substr(0, 4000);
        EXPECT_EQ(text.find("in time"), std::string::npos) << text.substr(0, 4000);
        EXPECT_LT(text.size(), 8000u);
        if (c.logs_in) {
            EXPECT_NE(
                text.find("The server's banner:\nThis banner goes on and on."), std::string::npos)
                << text.substr(0, 4000);
        }
    }
    run_command("rm -rf " + dir);
}

} // namespace

namespace {

/// Types into the shell every 20 ms from another thread until stopped: keys typed through a
/// key exchange of the server's.
struct Typist {
    ssh::SshManager& manager;
    tarvo_core::model::TerminalId terminal;
    std::atomic<bool> stop { false };
    std::thread thread { [this] {
        while (!stop) {
            manager.write_terminal(terminal, "k");
            std::this_thread::sleep_for(20ms);
        }
    } };
    ~Typist()
    {
        stop = true;
        thread.join();
    }
};

/// The part of the log from the server's new key exchange on.
std::string from_rekey(const std::string& log)
{
    const auto at = log.find("rekey-start");
    return at == std::string::npos ? std::string() : log.substr(at);
}

std::string wait_for_line(const std::string& path, const std::string& line)
{
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text = read_file(path);
        if (text.find(line) != std::string::npos)
            break;
        std::this_thread::sleep_for(50ms);
    }
    return text;
}

TEST(SshHostileServer, NewKeyExchangeMustPresentTheTrustedHostKey)
{
    struct Case {
        const char* rekey_with;
        bool through_jump; // the jump host rekeys, not the target
        bool kept;
    };
    const Case cases[] = {
        { "same", false, true },
        { "ed25519", false, false }, // another key of the same algorithm
        { "rsa", false, false }, // an RSA key never trusted in place of the ed25519 one
        { "ed25519", true, false },
    };
    char tmpl[] = "/tmp/torvane-rekey.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rekey_with) + (c.through_jump ? " at the jump host" : ""));
        const std::string name
            = std::string("rekey-") + c.rekey_with + (c.through_jump ? "-jump" : "");
        std::vector<std::string> rekeying { "--host-key", "ed25519", "--rekey-with", c.rekey_with };
        std::optional<HostileServer> jump;
        if (c.through_jump) {
            rekeying.push_back("--jump");
            jump.emplace(dir, name + "-hop", rekeying);
            ASSERT_NE(jump->port(), 0);
        }
        HostileServer target(dir, name,
            c.through_jump ? std::vector<std::string> { "--host-key", "ed25519" } : rekeying);
        ASSERT_NE(target.port(), 0);
        const std::string watched_log = dir + "/" + name + (c.through_jump ? "-hop" : "") + ".log";
        Connected run;
        auto spec = password_spec(target.port(), "tester", "anything");
        if (c.through_jump)
            spec.jump = std::make_shared<ssh::ConnectSpec>(
                password_spec(jump->port(), "hop", "anything"));
        ASSERT_TRUE(connect_accepting(*run.manager, run.id, std::move(spec), run.sink))
            << run.sink->all_text();
        const std::size_t saved = run.store->saves.size();
        auto terminal = run.manager->open_terminal(run.id, 80, 24);
        ASSERT_TRUE(terminal) << terminal.error().text();
        std::string log;
        {
            Typist typist { *run.manager, *terminal };
            log = wait_for_line(watched_log, c.kept ? "rekey-done" : "rekey-");
            // Keys go on being typed well past the exchange's end.
            std::this_thread::sleep_for(1500ms);
            log = read_file(watched_log);
        }
        const std::string after = from_rekey(log);
        ASSERT_FALSE(after.empty()) << log;
        EXPECT_NE(log.find("data before"), std::string::npos) << log;
        if (c.kept) {
            EXPECT_NE(after.find("data after"), std::string::npos) << after;
            EXPECT_TRUE(run.manager->is_connected(run.id));
            EXPECT_EQ(run.sink->count<ssh::event::ConnectFailed>(), 0u) << run.sink->all_text();
            continue;
        }
        // Not one byte of the typing reached the holder of the new key.
        EXPECT_EQ(after.find("data after"), std::string::npos) << after;
        auto failed = run.sink->wait_kind<ssh::event::ConnectFailed>(10s);
        ASSERT_TRUE(failed) << run.sink->all_text();
        EXPECT_EQ(failed->kind, 2) << failed->message;
        EXPECT_NE(failed->message.find("has changed"), std::string::npos) << failed->message;
        EXPECT_NE(failed->message.find("someone is intercepting the connection"), std::string::npos)
            << failed->message;
        // Both fingerprints: the one accepted at the login and the one presented now.
        const std::uint16_t watched_port = c.through_jump ? jump->port() : target.port();
        std::string accepted;
        for (const auto& save : run.store->saves)
            if (save.port == watched_port)
                accepted = save.key.fingerprint;
        ASSERT_FALSE(accepted.empty());
        EXPECT_NE(
            failed->message.find("Accepted: ssh-ed25519 SHA256:" + accepted), std::string::npos)
            << failed->message;
        EXPECT_NE(
            failed->message.find(std::string("presented now: ")
                + (std::string(c.rekey_with) == "rsa" ? "ssh-rsa" : "ssh-ed25519") + " SHA256:"),
            std::string::npos)
            << failed->message;
        EXPECT_EQ(failed->message.find("presented now: ssh-ed25519 SHA256:" + accepted + "."),
            std::string::npos);
        EXPECT_FALSE(run.manager->is_connected(run.id));
        EXPECT_EQ(run.store->saves.size(), saved) << "no known host changed";
    }
    run_command("rm -rf " + dir);
}

} // namespace

namespace {

/// Removes SSH_AUTH_SOCK for one test (an agent of the machine would be tried) and puts it back.
struct NoAuthSock {
    std::optional<std::string> old;
    NoAuthSock()
    {
        if (const char* v = std::getenv("SSH_AUTH_SOCK"))
            old = v;
        ::unsetenv("SSH_AUTH_SOCK");
    }
    ~NoAuthSock()
    {
        if (old)
            ::setenv("SSH_AUTH_SOCK", old->c_str(), 1);
    }
};

TEST(SshHostileServer, LoginMessagesSayWhatTheServerAsked)
{
    struct Case {
        std::vector<std::string> server;
        const char* said;
    };
    const Case cases[] = {
        // The password was accepted: the server wants a key as well, and the host has none.
        { { "--partial-success" },
            "The server accepted the password and asks for a key as well: add one in the "
            "Keychain" },
        // More questions than the window shows are refused at once, with their count; above
        // 256 the SSH library itself refuses them.
        { { "--kbi-questions", "40" },
            "The server asked 40 questions at once in its keyboard-interactive login; the window "
            "shows at most 32, so the login was refused." },
        { { "--kbi-questions", "1000" },
            "The server asked 1000 questions at once in its keyboard-interactive login; the "
            "window shows at most 32, so the login was refused." },
    };
    NoAuthSock no_agent;
    char tmpl[] = "/tmp/torvane-login.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        HostileServer server(dir, "login-" + std::to_string(n++), c.server);
        ASSERT_NE(server.port(), 0);
        Connected run;
        EXPECT_FALSE(connect_accepting(
            *run.manager, run.id, password_spec(server.port(), "tester", "anything"), run.sink));
        auto failed = run.sink->wait_kind<ssh::event::ConnectFailed>(1s);
        ASSERT_TRUE(failed) << run.sink->all_text();
        EXPECT_EQ(failed->message, c.said) << run.sink->all_text();
        EXPECT_EQ(failed->kind, 0);
        const std::string text = run.sink->all_text();
        EXPECT_EQ(text.find("in time"), std::string::npos) << text;
        EXPECT_EQ(text.find("password was rejected"), std::string::npos) << text;
        EXPECT_EQ(run.sink->count<ssh::event::KbiPrompt>(), 0u);
    }
    run_command("rm -rf " + dir);
}

TEST(SshHostileServer, AnAgentThatNeverAnswersIsGivenUpOrCancelled)
{
    char tmpl[] = "/tmp/torvane-agent.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    torvane_testing::SilentAgent agent(dir + "/silent.sock");
    AuthSock sock(dir + "/silent.sock");
    HostileServer server(dir, "agent", { "--offer", "publickey,password" });
    ASSERT_NE(server.port(), 0);
    auto spec = password_spec(server.port(), "tester", std::nullopt);
    spec.auth.value = ssh::AuthMethod::Agent {};
    spec.prompted_secret = tarvo_base::SecretString("anything");
    {
        // The agent's keys are given up on after its time; the login goes on with the password.
        Connected run;
        EXPECT_TRUE(connect_accepting(*run.manager, run.id, spec, run.sink))
            << run.sink->all_text();
        EXPECT_NE(run.sink->all_text().find("The SSH agent at " + dir
                      + "/silent.sock did not answer within 4 seconds; its keys were skipped."),
            std::string::npos)
            << run.sink->all_text();
        EXPECT_GE(agent.connections(), 1u);
    }
    {
        // Closing the tab meanwhile ends the attempt at once, its thread with it.
        Connected run;
        run.manager->connect(run.id, spec, run.sink);
        ASSERT_TRUE(run.sink->wait_for(
            [&](const ssh::CoreEvent& e) {
                if (std::holds_alternative<ssh::event::HostKeyPrompt>(e))
                    run.manager->answer_fingerprint(run.id, true);
                const auto* log = std::get_if<ssh::event::ConnectLog>(&e);
                return log && log->text == "Trying the keys of the SSH agent.";
            },
            30s));
        auto closing = std::async(std::launch::async, [&] { run.manager->disconnect(run.id); });
        EXPECT_EQ(closing.wait_for(3s), std::future_status::ready);
        closing.wait();
        EXPECT_EQ(run.sink->count<ssh::event::Connected>(), 0u);
    }
    run_command("rm -rf " + dir);
}

} // namespace

namespace {

std::size_t count_lines(const std::string& log, const std::string& line)
{
    std::size_t n = 0;
    for (std::size_t at = log.find(line + "\n"); at != std::string::npos;
         at = log.find(line + "\n", at + 1))
        ++n;
    return n;
}

TEST(SshHostileServer, AnSftpChannelRefusedTheSameWayIsOpenedOnceAgainThenSaid)
{
    namespace files = tarvo_core::sftp::files;
    char tmpl[] = "/tmp/torvane-sftp.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    // A VERSION whose 10,000 extensions make it larger than any packet the client reads.
    HostileServer server(dir, "sftp", { "--sftp-extensions", "10000" });
    ASSERT_NE(server.port(), 0);
    Connected run;
    const auto spec = password_spec(server.port(), "tester", "anything");
    ASSERT_TRUE(connect_accepting(*run.manager, run.id, spec, run.sink)) << run.sink->all_text();
    auto result = std::make_shared<std::promise<std::string>>();
    std::vector<files::Redial> targets { { run.id, ssh::SftpReconnect { spec, run.sink } } };
    files::start_work(run.manager, std::move(targets), nullptr,
        [result, id = run.id](files::Recovery& r) -> asio::awaitable<void> {
            files::Recovery::Outcome<tarvo_core::sftp::Listing> got;
            co_await r.attempt<tarvo_core::sftp::Listing>(
                [&](ssh::SshManager& m) { return m.sftp_list_dir(id, "/"); }, &got);
            result->set_value(*got ? std::string("listed") : got->error().text());
        });
    auto said = result->get_future();
    ASSERT_EQ(said.wait_for(60s), std::future_status::ready);
    const std::string text = said.get();
    // The server's own refusal, not a connection that "did not come back".
    EXPECT_NE(text.find("SFTP channel closed: the server sent"), std::string::npos) << text;
    EXPECT_EQ(text.find("did not come back"), std::string::npos) << text;
    EXPECT_EQ(count_lines(read_file(dir + "/sftp.log"), "sftp-start"), 2u)
        << read_file(dir + "/sftp.log");
    EXPECT_TRUE(run.manager->is_connected(run.id));
    run_command("rm -rf " + dir);
}

} // namespace

// An SSH tab stays the session the user trusted, driven in the torvane window and judged from
// outside the program: a server that starts a new key exchange with another host key gets not
// one key typed after it (its own log says which bytes came in which keys); a program stopped
// for a minute (as a laptop's sleep stops it) keeps its connection and the remote job (ss, the
// process table); a link dropped inside a program that set the terminal's modes leaves none of
// them to the next shell (what a click, a paste and an arrow key send there); an agent that
// never answers is given up, and closing the tab ends the attempt, its thread and its connection
// (ss, /proc). The servers are the test sshd and hostile_ssh_server.py (paramiko:
// no real sshd rekeys with another key). Skipped without the test servers.

#include "testing/silent_agent.hpp"

#include "torvane/tests/x11/ssh_journey.hpp"

#include <csignal>
#include <dirent.h>

namespace {

using namespace torvane_x11;

class SshSessionJourneys : public SshJourneys {
protected:
    void TearDown() override
    {
        if (!server_pid_.empty())
            sh("kill " + server_pid_);
        SshJourneys::TearDown();
    }
    /// Starts hostile_ssh_server.py with `args`; its port.
    std::string start_server(const std::string& args)
    {
        const auto port_file = dir_ / "server.port";
        server_pid_ = sh("/usr/bin/python3 " HOSTILE_SSH_SERVER " --port-file " + port_file.string()
            + " --log " + server_log().string() + " " + args + " > "
            + (dir_ / "server.err").string() + " 2>&1 & echo $!")
                          .second;
        EXPECT_TRUE(eventually([&] { return !read_file(port_file).empty(); }, 15s));
        return read_file(port_file);
    }
    fs::path server_log() const { return dir_ / "server.log"; }
    /// The threads of the program now.
    std::size_t threads()
    {
        std::size_t n = 0;
        if (DIR* d = ::opendir(("/proc/" + std::to_string(instance_->pid()) + "/task").c_str())) {
            while (const dirent* e = ::readdir(d))
                n += e->d_name[0] != '.';
            ::closedir(d);
        }
        return n;
    }
    /// Opens the program and creates its vault, with no tab.
    void create_vault(const std::string& display, std::string& window)
    {
        display_ = display;
        start();
        window = wait_for_window();
        ASSERT_FALSE(window.empty()) << instance_->err();
        type(window, "correct horse");
        key(window, "Tab");
        type(window, "correct horse");
        const auto create_button = grab_screen().box_of(primary_fill(), 200);
        key(window, "Return");
        ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s));
        ASSERT_TRUE(eventually(
            [&] { return grab_screen().box_of(primary_fill(), 200) != create_button; }, 10s));
        std::this_thread::sleep_for(300ms);
    }
    std::string server_pid_;
};

TEST_P(SshSessionJourneys, ANewKeyExchangeWithAnotherHostKeyGetsNoKeyTypedAfterIt)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    // The ed25519 key accepted at the login is replaced by an RSA key never trusted.
    const auto port = start_server("--host-key ed25519 --rekey-with rsa");
    ASSERT_FALSE(port.empty()) << read_file(dir_ / "server.err");
    std::string window;
    ASSERT_NO_FATAL_FAILURE(create_vault_and_log_in(display, port, "any", window, "tester"));
    ASSERT_TRUE(eventually([&] { return ssh_connections(port) == 1; }, 10s));
    // Typing goes on from before the exchange (a second after the shell opened) to well past it.
    const auto typed_until = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < typed_until)
        type(window, "abcdefghij");
    const std::string log = read_file(server_log());
    const auto rekey = log.find("rekey-start");
    ASSERT_NE(rekey, std::string::npos) << log;
    EXPECT_NE(log.substr(0, rekey).find("data before"), std::string::npos) << log;
    EXPECT_EQ(log.find("data after", rekey), std::string::npos) << log.substr(rekey);
    // The tab ended the session at once and offers to connect again, which would ask about
    // the new key.
    ASSERT_TRUE(wait_for_button(std::nullopt)) << "Connect again";
    EXPECT_TRUE(eventually([&] { return ssh_connections(port) == 0; }, 5s));
    shot("rekey_other_key");
    // The vault still knows only the key accepted at the login.
    auto hosts = torvane_test::run(
        { TORVANE_VAULT_HOSTS, (data_ / "profiles" / "Personal.torvane").string(),
            "correct horse" },
        env(), 20s);
    EXPECT_NE(hosts.out.find("known 127.0.0.1:" + port + " ssh-ed25519"), std::string::npos)
        << hosts.out << hosts.err;
    EXPECT_EQ(hosts.out.find("ssh-rsa"), std::string::npos) << hosts.out;
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(SshSessionJourneys, AMinuteStoppedKeepsTheSessionAndItsRemoteJob)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    std::string window;
    ASSERT_NO_FATAL_FAILURE(create_vault_and_log_in(display, port, password, window));
    const auto out = dir_ / "remote-out";
    ASSERT_TRUE(run_remote(window, "echo ready > " + out.string(), out, "ready"));
    // An idle remote job of its own, found again by its unique length.
    const std::string job = "sleep 6001." + std::to_string(::getpid());
    type(window, job);
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return sh("pgrep -f '^" + job + "$'").first == 0; }, 10s));
    // The program's own connections (other tests use the same sshd), by their local address.
    const auto links = [&] {
        return sh("ss -Htnp state established dst 127.0.0.1:" + port
            + " | grep 'pid=" + std::to_string(instance_->pid()) + ",' | awk '{print $3}'")
            .second;
    };
    const auto link = links();
    ASSERT_EQ(ssh_connections(port), 1u);

    ASSERT_EQ(::kill(instance_->pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(60s); // the stop itself, as a laptop's sleep
    ASSERT_EQ(::kill(instance_->pid(), SIGCONT), 0);
    // A program that judged the session by the time that passed closed it within a second.
    std::this_thread::sleep_for(8s);
    EXPECT_EQ(links(), link) << "the same connection, not a new one";
    EXPECT_EQ(sh("pgrep -f '^" + job + "$'").first, 0) << "the remote job lives";
    constexpr std::uint32_t WARNING = 0xe0b552;
    EXPECT_FALSE(grab_screen().box_of(WARNING, 20)) << "no \"Connection lost\" banner";
    shot("stopped_a_minute");
    key(window, "ctrl+c");
    ASSERT_TRUE(run_remote(window, "echo alive > " + out.string(), out, "alive"))
        << instance_->err();
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(SshSessionJourneys, ADroppedLinkLeavesNoTerminalModeToTheNextShell)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    std::string window;
    ASSERT_NO_FATAL_FAILURE(create_vault_and_log_in(display, port, password, window));
    const auto first = dir_ / "first-pid";
    ASSERT_TRUE(run_remote(window, "echo $PPID > " + first.string(), first, "\n"));
    const pid_t sshd = static_cast<pid_t>(std::stol(read_file(first)));
    // What vim or tmux turns on: mouse reporting (SGR), bracketed paste, focus events,
    // application cursor keys and keypad, the alternate screen, a scroll region, the line-drawing
    // character set, colours and a hidden bar cursor; then the link drops under it.
    type(window,
        "printf \"\\e[?1000h\\e[?1006h\\e[?2004h\\e[?1004h\\e[?1h\\e=\\e[?1049h\\e[3;9r\\e(0"
        "\\e[1;31m\\e[6 q\\e[?25l\"; sleep 600");
    key(window, "Return");
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(::kill(sshd, SIGKILL), 0);
    // The tab says the connection is lost, then reconnects by itself (the password is kept)
    // to a new shell.
    constexpr std::uint32_t WARNING = 0xe0b552;
    ASSERT_TRUE(eventually([&] { return grab_screen().box_of(WARNING, 20).has_value(); }, 20s));
    const auto second = dir_ / "second-pid";
    // The loss was seen, so a connection now is the new one (the "reconnected" line that
    // follows in the terminal has the warning tone too).
    ASSERT_TRUE(eventually([&] { return ssh_connections(port) == 1; }, 40s));
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(run_remote(window, "echo $PPID > " + second.string(), second, "\n"))
        << instance_->err();
    ASSERT_NE(std::stol(read_file(second)), static_cast<long>(sshd));

    // In the new shell, what a click, a paste and an arrow key send reaches cat as it is.
    const auto seen = dir_ / "seen";
    type(window, "cat -v > " + seen.string());
    key(window, "Return");
    std::this_thread::sleep_for(500ms);
    // xclip stays to serve the selection: its output must not hold the pipe open.
    sh("printf pasted | " + x("xclip -selection clipboard -i > /dev/null"));
    const auto s = grab_screen();
    click_box({ s.width / 2 - 5, s.height / 2 - 5, s.width / 2 + 5, s.height / 2 + 5 });
    key(window, "ctrl+shift+v");
    key(window, "Up");
    type(window, "end");
    key(window, "Return");
    key(window, "ctrl+d");
    ASSERT_TRUE(eventually([&] { return read_file(seen).find("end") != std::string::npos; }, 10s));
    const std::string sent = read_file(seen);
    shot("modes_after_reconnect");
    EXPECT_NE(sent.find("pasted^[[Aend"), std::string::npos) << sent;
    for (const char* mode : { "^[[<", "^[[M", "^[[200~", "^[OA", "^[[I", "^[[O" })
        EXPECT_EQ(sent.find(mode), std::string::npos) << mode << " in " << sent;
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(SshSessionJourneys, AnAgentThatNeverAnswersIsGivenUpAndClosingEndsTheAttempt)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    torvane_testing::SilentAgent agent((dir_ / "agent.sock").string());
    extra_env_["SSH_AUTH_SOCK"] = (dir_ / "agent.sock").string();
    const auto port = start_server("--offer publickey");
    ASSERT_FALSE(port.empty()) << read_file(dir_ / "server.err");
    std::string window;
    ASSERT_NO_FATAL_FAILURE(create_vault(display, window));
    const std::string target = "tester@127.0.0.1:" + port;
    auto connect = [&](bool new_key) {
        const auto before = grab_screen().box_of(primary_fill(), 200);
        const std::size_t asked = agent.connections();
        ASSERT_EQ(torvane_test::run({ TORVANE_BINARY, "connect", target }, env(), 20s).status, 0);
        if (new_key) {
            auto accept = wait_for_button(before);
            ASSERT_TRUE(accept);
            click_box(*accept);
        }
        ASSERT_TRUE(eventually([&] { return agent.connections() > asked; }, 15s));
        ASSERT_EQ(ssh_connections(port), 1u);
    };

    // Closing the tab while the agent is asked ends the attempt: thread and connection go.
    ASSERT_NO_FATAL_FAILURE(connect(true));
    const std::size_t asking = threads();
    key(window, "ctrl+shift+w");
    EXPECT_TRUE(eventually([&] { return ssh_connections(port) == 0; }, 2s));
    // The attempt's own thread and its agent relay's.
    EXPECT_TRUE(eventually([&] { return threads() + 2 <= asking; }, 2s))
        << threads() << " threads, " << asking << " while the agent was asked";

    // Left alone, the agent is given up after its time and the login goes on without it: this
    // server takes nothing else, so the tab fails with what happened.
    ASSERT_NO_FATAL_FAILURE(connect(false));
    shot("agent_asked");
    ASSERT_TRUE(eventually([&] { return ssh_connections(port) == 0; }, 20s));
    shot("agent_given_up");
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Dark, SshSessionJourneys, ::testing::Values("dark"),
    [](const auto& param_info) { return std::string(param_info.param); });

} // namespace

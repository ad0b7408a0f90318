// Quit while SSH tabs connect to peers that are no SSH server: one tab each to a peer that sends
// random bytes, one whose banner line never ends, one that sends garbage after a valid banner,
// one that accepts and stays silent, and one that closes at once, each started from the command
// line as `torvane connect tester@127.0.0.1:PORT`. Ctrl+Shift+Q then ends the program with
// status 0, right after the tabs open, while the silent peer's handshake still waits, and after
// it gave up; the vault file stays in place (and quit with the toolkit's debug messages on ends
// so too). The peers are tarvo-core's hostile_peers.py (no
// real server misbehaves so). Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/x11_session.hpp"

#include <csignal>
#include <sstream>

namespace {

using namespace torvane_x11;

constexpr const char* PASSWORD = "correct horse";

class HostilePeers : public WindowTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" } };
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1280, "window_height": 800, "keep_unlocked": false})";
    }
    void TearDown() override
    {
        if (!peers_pid_.empty())
            sh("kill " + peers_pid_);
        WindowTest::TearDown();
    }
    /// Starts the peers; their ports, in the order the script lists them.
    std::vector<std::string> start_peers()
    {
        const auto list = dir_ / "peers.txt";
        peers_pid_ = sh("/usr/bin/python3 " HOSTILE_PEERS " > " + list.string() + " 2>&1 & echo $!")
                         .second;
        peers_pid_ = peers_pid_.substr(0, peers_pid_.find('\n'));
        std::vector<std::string> ports;
        EXPECT_TRUE(eventually([&] { return read_file(list).find("ready") != std::string::npos; }));
        std::istringstream lines(read_file(list));
        for (std::string kind, port; lines >> kind && kind != "ready";) {
            lines >> port;
            ports.push_back(port);
        }
        return ports;
    }
    std::string peers_pid_;
};

TEST_P(HostilePeers, QuitWhileTabsConnectToThemEndsWithStatusZero)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const auto ports = start_peers();
    ASSERT_EQ(ports.size(), 5u) << read_file(dir_ / "peers.txt");
    start();
    const auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    std::this_thread::sleep_for(600ms);
    type(window, PASSWORD);
    key(window, "Tab");
    type(window, PASSWORD);
    key(window, "Return");
    const auto vault = data_ / "profiles" / "Personal.torvane";
    ASSERT_TRUE(torvane_test::wait_for_file(vault, 20s));
    std::this_thread::sleep_for(800ms);
    for (const auto& port : ports) {
        auto ran = torvane_test::run(
            { TORVANE_BINARY, "connect", "tester@127.0.0.1:" + port }, env(), 20s);
        ASSERT_EQ(ran.status, 0) << ran.err;
    }
    // The tabs opened: the program holds a connection to the silent peer (judged by the system's
    // socket table).
    EXPECT_TRUE(eventually(
        [&] {
            return sh("ss -Htnp state established dst 127.0.0.1:" + ports[3]
                + " | grep -c 'pid=" + std::to_string(instance_->pid()) + ",'")
                .second.starts_with("1");
        },
        10s));
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
    expect_exit_by(window, "ctrl+shift+q");
    EXPECT_EQ(instance_->err().find("AddressSanitizer"), std::string::npos) << instance_->err();
    const auto bytes = fs::file_size(vault);
    EXPECT_GT(bytes, 0u);
}

// With the toolkit's debug messages on (QT_LOGGING_RULES), it reports while the process exits,
// after the program's log is gone: quit still ends with status 0, not a crash.
class QuitWithToolkitDebug : public WindowTest { };

TEST_F(QuitWithToolkitDebug, QuitEndsWithStatusZero)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    extra_env_ = { { "QT_LOGGING_RULES", "*.debug=true" } };
    start();
    const auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    std::this_thread::sleep_for(600ms);
    expect_exit_by(window, "ctrl+shift+q");
}

// Right after the tabs open; while the silent peer's handshake waits; after it gave up (15 s).
INSTANTIATE_TEST_SUITE_P(WhenQuit, HostilePeers, ::testing::Values(300, 3000, 17000));

} // namespace

// The Files view in the real torvane window when the connection under its right pane is lost:
// the host is reached through a TCP relay (socat) that the test stops, as a dropped network
// would; the pane keeps its place and its listing, and once the relay is back Ctrl+R lists the
// folder again, the listing bringing the session back on its way. Screenshots of each step are
// saved, in the dark and the light theme. Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/files_window.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace torvane_x11_files;

/// A free port on 127.0.0.1 as the system hands one out.
std::uint16_t free_port()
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

class FilesLostTest : public FilesWindowTest {
protected:
    void TearDown() override
    {
        stop_relay();
        FilesWindowTest::TearDown();
    }
    /// socat in a process group of its own, relaying `port` to the test sshd.
    void start_relay(std::uint16_t port)
    {
        auto [status, out] = sh("setsid socat TCP-LISTEN:" + std::to_string(port)
            + ",bind=127.0.0.1,reuseaddr,fork TCP:127.0.0.1:" + std::to_string(ssh_port_)
            + " >/dev/null 2>&1 & echo $!");
        ASSERT_EQ(status, 0);
        relay_ = std::atoi(out.c_str());
        ASSERT_GT(relay_, 0);
        ASSERT_TRUE(eventually([&] {
            return sh("bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + "'").first
                == 0;
        }));
    }
    /// Ends the relay and every connection it carries.
    void stop_relay()
    {
        if (relay_ > 0)
            sh("kill -- -" + std::to_string(relay_) + " 2>/dev/null");
        relay_ = 0;
    }
    /// How often the right pane has listed a folder so far (the log read up to now).
    std::size_t listings()
    {
        instance_->wait_for_err("\x01", 100ms); // reads what the program wrote meanwhile
        const std::string& err = instance_->err();
        std::size_t n = 0;
        for (auto at = err.find("pane 1 lists "); at != std::string::npos;
             at = err.find("pane 1 lists ", at + 1))
            ++n;
        return n;
    }
    int relay_ = 0;
};

TEST_P(FilesLostTest, ALostConnectionShowsInTheHostPaneAndCtrlRConnectsAgain)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    const std::uint16_t port = free_port();
    hosts_->add_host("lossy", port, std::nullopt, ssh_port_);
    start_relay(port);
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "lossy");
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 lists ", 20s)) << instance_->err();
    shot("lost_1_listed");

    stop_relay();
    // The program's connection through the relay is gone.
    ASSERT_TRUE(eventually(
        [&] {
            return sh("ss -Htnp state established dst 127.0.0.1:" + std::to_string(port)
                       + " | grep -q 'pid=" + std::to_string(instance_->pid()) + ",'")
                       .first
                != 0;
        },
        30s));
    shot("lost_2_lost");

    start_relay(port);
    const std::size_t before = listings();
    click(window, RIGHT_ROWS_X, 600);
    key(window, "ctrl+r");
    EXPECT_TRUE(instance_->wait_for_err("reconnecting 1 session(s)", 30s))
        << "the listing brings the session back\n"
        << instance_->err();
    EXPECT_TRUE(eventually([&] { return listings() > before; }, 30s))
        << "Ctrl+R lists the host again\n"
        << instance_->err();
    shot("lost_3_again");
}

INSTANTIATE_TEST_SUITE_P(Themes, FilesLostTest, ::testing::Values("dark", "light"));

} // namespace

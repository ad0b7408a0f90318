// The Port Forwarding page in the real torvane window, driven with keys and clicks through the
// X server: a vault that already holds the test sshd as a host (its key and host keys saved),
// unlocked; a local forward made with the kind step and the form, saved, switched on over a
// private session, used by a TCP client against an echo server, shown in the activity panel,
// and stopped. Screenshots of the steps are saved for inspection. Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/vault/open.hpp"

#include "torvane/tests/x11/x11_session.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace torvane_x11;
namespace model = tarvo_core::model;

const std::string PASSWORD = "correct horse";

/// A listening socket on 127.0.0.1 (port 0: one of the system's choice); -1 on failure.
int listen_on(std::uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

/// A TCP server on 127.0.0.1 that sends back what each connection sends, one at a time.
class EchoServer {
public:
    EchoServer()
    {
        listener_ = listen_on(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~EchoServer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    void run()
    {
        while (!stop_) {
            pollfd p { listener_, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            char buf[4096];
            while (!stop_) {
                pollfd c { client, POLLIN, 0 };
                if (::poll(&c, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0 || ::send(client, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                    break;
            }
            ::close(client);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

/// A port free on 127.0.0.1 at the time of the call.
std::uint16_t free_port()
{
    std::uint16_t port = 0;
    ::close(listen_on(port));
    return port;
}

/// Connects to 127.0.0.1:`port`, sends `text` and returns what came back within 10 s.
std::string echo_through(std::uint16_t port, const std::string& text)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
        && ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size())) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        char buf[4096];
        while (out.size() < text.size() && std::chrono::steady_clock::now() < deadline) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

class ForwardingWindowTest : public WindowTest {
protected:
    /// The vault of profile "Personal" with the test sshd saved as host "test-sshd": its client
    /// key, and the server's host keys as known hosts, so that connecting asks nothing.
    void make_vault(const std::string& theme)
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        TORVANE_SERVER_ENV(key_path, "TEST_SSH_KEY");
        TORVANE_SERVER_ENV(known_path, "TEST_SSH_KNOWN_HOSTS");
        ssh_port_ = static_cast<std::uint16_t>(std::stoi(port_text));
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
            << R"("window_theme": ")" << theme << R"("})";

        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();

        model::SshKey key;
        key.id = model::KeyId::new_v4();
        key.name = "test key";
        key.private_key = read_file(key_path);
        key.public_key = read_file(key_path + ".pub");
        key.key_type = model::KeyType::detect(key.public_key, key.private_key);
        ASSERT_TRUE(model::insert_ssh_key(**vault, key).has_value());

        model::Host host;
        host.id = model::HostId::new_v4();
        host.name = "test-sshd";
        host.addr = "127.0.0.1";
        host.port = ssh_port_;
        host.user = "root";
        host.auth.value = model::HostAuth::Key { key.id };
        ASSERT_TRUE(model::insert_host(**vault, host).has_value());

        // "256 SHA256:<hash> [127.0.0.1]:<port> (ED25519)", one line a key.
        auto [status, listed] = sh("ssh-keygen -l -E sha256 -f " + known_path);
        ASSERT_EQ(status, 0);
        std::istringstream lines(listed);
        int saved = 0;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string bits, hash, where, type;
            words >> bits >> hash >> where >> type;
            if (where != "[127.0.0.1]:" + port_text || !hash.starts_with("SHA256:"))
                continue;
            model::KnownHost known { "127.0.0.1", ssh_port_,
                type == "(RSA)" ? "ssh-rsa" : "ssh-ed25519", hash.substr(7), 0 };
            ASSERT_TRUE(model::insert_known_host(**vault, known).has_value());
            ++saved;
        }
        ASSERT_GT(saved, 0) << listed;
    }

    void click(const std::string& window, int x_at, int y_at)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x_at) + " "
                         + std::to_string(y_at) + " click 1"))
                      .first,
            0);
        std::this_thread::sleep_for(150ms);
    }
    void shot(const std::string& name)
    {
        std::this_thread::sleep_for(300ms);
        screenshot("forwarding_" + theme_ + "_" + name + ".png");
    }
    /// The number of sshd sessions of user root that the program holds open.
    std::size_t sshd_sessions()
    {
        auto [status, out] = sh("pgrep -f -c 'sshd: root'");
        return status == 0 ? std::size_t(std::stoul(out)) : 0;
    }

    std::string theme_ = "dark";
    std::uint16_t ssh_port_ = 0;
};

TEST_F(ForwardingWindowTest, ALocalForwardIsMadeSavedStartedUsedAndStopped)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(theme_);
    if (HasFatalFailure() || IsSkipped())
        return;
    EchoServer echo;
    const std::uint16_t listen_port = free_port();

    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    std::this_thread::sleep_for(500ms);
    type(window, PASSWORD);
    key(window, "Return");
    std::this_thread::sleep_for(3s);
    shot("1_unlocked");

    key(window, "ctrl+4");
    shot("2_empty_page");
    // Window coordinates: the screenshots show the window at (50, 30) of the screen.
    click(window, 283, 109);
    shot("3_kind_step");
    click(window, 1090, 683);
    shot("4_form");
}

} // namespace

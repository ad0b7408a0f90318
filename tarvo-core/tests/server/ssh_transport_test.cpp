// Reaching the test sshd by every route the engine offers, and the errors of proxies.

#include "ssh_fixture.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace ssh_test;
using tarvo_core::model::SessionId;

// One way to reach the target. The test builds a fresh key-login spec for each route and lets
// apply change it in place, so an empty apply means a plain direct connection.
struct Route {
    const char* name;
    // The lambdas may capture the test's local ports and password by reference, so a Route must
    // not outlive the test body that built it.
    std::function<void(ssh::ConnectSpec&, const Servers&)> apply;
    /// What the connect log says of the way there (each proxy and jump host by name).
    std::vector<std::string> logged = {};
};

// Reads a port from the environment. An unset variable gives 0, and so does text that atoi cannot
// read, so a missing setting shows up later as a failing connection rather than here.
std::uint16_t env_port(const char* name)
{
    const char* v = std::getenv(name);
    return v ? static_cast<std::uint16_t>(std::atoi(v)) : 0;
}

// Builds a spec for a proxy on the loopback address. Leaving out the user and password is how the
// cases ask for a proxy without a login. It does not suit ProxyKind::Command, whose host field
// carries a command line.
ssh::ProxySpec proxy(
    ssh::ProxyKind kind, std::uint16_t port, std::string user = {}, std::string password = {})
{
    ssh::ProxySpec p;
    p.kind = kind;
    p.host = "127.0.0.1";
    p.port = port;
    p.user = std::move(user);
    p.password = tarvo_base::SecretString(password);
    return p;
}

// Runs the same three steps for each route: connect, run a command whose output identifies the
// server, disconnect. The ASSERTs leave the whole test, so a route that cannot connect keeps the
// later ones from being tried.
TEST(SshTransport, EveryRouteReachesTheServerAndRunsACommand)
{
    SSH_TEST_SERVERS(servers);
    TORVANE_SERVER_ENV(socks, "TEST_SOCKS_PORT");
    const std::uint16_t socks_auth = env_port("TEST_SOCKS_AUTH_PORT");
    const std::uint16_t socks4a = env_port("TEST_SOCKS4A_PORT");
    const std::uint16_t http = env_port("TEST_HTTP_PROXY_PORT");
    const std::uint16_t http_auth = env_port("TEST_HTTP_PROXY_AUTH_PORT");
    const std::uint16_t socks_port = static_cast<std::uint16_t>(std::stoi(socks));
    const std::string pw = servers.password;
    const std::vector<Route> routes = {
        { "direct", [](ssh::ConnectSpec&, const Servers&) {} },
        { "socks5",
            [&](ssh::ConnectSpec& s, const Servers&) {
                s.proxy = proxy(ssh::ProxyKind::Socks5, socks_port);
            },
            { "through the SOCKS5 proxy 127.0.0.1 port " + std::to_string(socks_port) + "." } },
        { "socks5 login",
            [&](ssh::ConnectSpec& s, const Servers&) {
                s.proxy = proxy(ssh::ProxyKind::Socks5, socks_auth, "sshtest", pw);
            } },
        { "socks4",
            [&](ssh::ConnectSpec& s, const Servers&) {
                s.proxy = proxy(ssh::ProxyKind::Socks4, socks_port);
            } },
        { "socks4a by name",
            [&](ssh::ConnectSpec& s, const Servers&) {
                // Replaces the target by a name, so the proxy kind is tried with a host that is
                // not an IPv4 literal. The kind stays Socks4; plain SOCKS4 requests carry only an
                // address, and the 4a form adds the name.
                s.host = "localhost";
                s.proxy = proxy(ssh::ProxyKind::Socks4, socks4a);
            } },
        { "socks5 by name",
            [&](ssh::ConnectSpec& s, const Servers&) {
                s.host = "localhost";
                s.proxy = proxy(ssh::ProxyKind::Socks5, socks_port);
            } },
        { "http connect",
            [&](ssh::ConnectSpec& s, const Servers&) {
                s.proxy = proxy(ssh::ProxyKind::Http, http);
            },
            { "through the HTTP proxy 127.0.0.1 port " + std::to_string(http) + "." } },
        { "http connect login",
            [&](ssh::ConnectSpec& s, const Servers&) {
                s.proxy = proxy(ssh::ProxyKind::Http, http_auth, "sshtest", pw);
            } },
        { "proxy command",
            [](ssh::ConnectSpec& s, const Servers& sv) {
                ssh::ProxySpec p;
                p.kind = ssh::ProxyKind::Command;
                // The command takes the place of a proxy address: socat joins its standard input
                // and output to the target's port. With exec, the shell is replaced by socat
                // instead of staying as its parent.
                p.host = "exec socat - TCP:127.0.0.1:" + std::to_string(sv.port);
                s.proxy = std::move(p);
            },
            { "through the proxy command \"exec socat - TCP:127.0.0.1:" } },
        { "jump host",
            [](ssh::ConnectSpec& s, const Servers& sv) {
                s.jump = std::make_shared<ssh::ConnectSpec>(key_spec(sv.key, sv.jump_port));
            },
            { "through the jump host 127.0.0.1." } },
        { "two jump hops",
            [](ssh::ConnectSpec& s, const Servers& sv) {
                // Jumps nest from the target outwards: the spec points to second, and second
                // points to its own jump. The innermost is therefore reached first, then second,
                // then the target. Both hops use the same jump sshd, which connects back to
                // itself.
                auto second = key_spec(sv.key, sv.jump_port);
                second.jump = std::make_shared<ssh::ConnectSpec>(key_spec(sv.key, sv.jump_port));
                s.jump = std::make_shared<ssh::ConnectSpec>(std::move(second));
            } },
        { "jump host behind socks5",
            [&](ssh::ConnectSpec& s, const Servers& sv) {
                auto hop = key_spec(sv.key, sv.jump_port);
                // The proxy is set on the hop, not on the target's spec, so the order is proxy,
                // jump host, target. Both must appear in the log.
                hop.proxy = proxy(ssh::ProxyKind::Socks5, socks_port);
                s.jump = std::make_shared<ssh::ConnectSpec>(std::move(hop));
            },
            { "through the SOCKS5 proxy 127.0.0.1 port " + std::to_string(socks_port) + ".",
                "through the jump host 127.0.0.1." } },
    };
    // One key store and one manager serve all the routes, so each session must leave the manager
    // usable for the next.
    auto store = std::make_shared<MemoryKnownHosts>();
    auto manager = ssh::SshManager::with_runtime(tarvo_core::runtime::handle(), store);
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        // A new sink for each route keeps the log checks below from matching text left by an
        // earlier one.
        auto sink = std::make_shared<RecordingSink>();
        auto spec = key_spec(servers.key, servers.port);
        route.apply(spec, servers);
        const auto id = SessionId::new_v4();
        ASSERT_TRUE(connect_accepting(*manager, id, std::move(spec), sink)) << sink->all_text();
        EXPECT_TRUE(manager->is_connected(id));
        for (const auto& line : route.logged)
            EXPECT_NE(sink->all_text().find(line), std::string::npos) << sink->all_text();
        // The remote shell has to compute 6*7, so an echo of the command itself cannot pass. The
        // fourth field of SSH_CONNECTION is the server's port, which tells the target sshd from
        // the jump host: with port 2222 the output is "reached 42", then "2222".
        auto out = manager->run_exec_capture(id,
            "echo reached $((6*7)); echo $SSH_CONNECTION | cut -d' ' -f4",
            std::chrono::seconds(10));
        ASSERT_TRUE(out.has_value()) << out.error().text();
        EXPECT_EQ(*out, "reached 42\n" + std::to_string(servers.port) + "\n");
        manager->disconnect(id);
        // No wait here: the session must count as gone as soon as disconnect returns.
        EXPECT_FALSE(manager->is_connected(id));
        // Checked after the disconnect, so the events recorded while closing are covered too. It
        // runs for every route, including those that use no password.
        EXPECT_EQ(sink->all_text().find(pw), std::string::npos)
            << "a proxy password reached an event";
    }
}

/// A listener on 127.0.0.1 that answers each connection with fixed bytes, then holds it.
class FixedAnswerServer {
public:
    // Binds and listens before the thread starts, so port() is valid and clients can queue as soon
    // as the constructor returns. The thread accepts a single connection, so use one instance for
    // each case.
    explicit FixedAnswerServer(std::string answer)
        : answer_(std::move(answer))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, which lets the kernel pick a free one; getsockname then reads back
        // which it was.
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 4);
        // Started last because the thread uses fd_ and answer_ through this.
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            // Reached when the destructor shuts the listener down before any client came;
            // returning lets the join finish.
            if (c < 0)
                return;
            char buf[512];
            // Waits for the client to speak first, as a proxy would. What it sent is ignored.
            [[maybe_unused]] auto n = ::recv(c, buf, sizeof buf, 0);
            // MSG_NOSIGNAL turns a client that has already gone into a failed send; otherwise
            // SIGPIPE would end the test process.
            [[maybe_unused]] auto w = ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            ::usleep(300000);
            ::close(c);
        });
    }
    // The shutdown wakes a thread still blocked in accept, so it must come before the join. The
    // join is required, since destroying a joinable std::thread terminates the program.
    ~FixedAnswerServer()
    {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    std::string answer_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Calls open_transport directly, with no manager or SSH login, so each error is the proxy step's
// own. Port 1 stands for a closed port, both as target and as proxy, and the cases rely on nothing
// listening there.
TEST(SshTransport, ProxyFailuresNameTheirCause)
{
    SSH_TEST_SERVERS(servers);
    TORVANE_SERVER_ENV(socks, "TEST_SOCKS_PORT");
    const std::uint16_t socks_port = static_cast<std::uint16_t>(std::stoi(socks));
    const std::uint16_t socks_auth = env_port("TEST_SOCKS_AUTH_PORT");
    const std::uint16_t http = env_port("TEST_HTTP_PROXY_PORT");
    const std::uint16_t http_auth = env_port("TEST_HTTP_PROXY_AUTH_PORT");
    FixedAnswerServer nonsense("220 mail.example ESMTP\r\n");
    FixedAnswerServer http_nonsense("\x05\x00\x05\x01");
    // Distinctive text, so that finding it in an error message can only mean that the password
    // leaked.
    const std::string wrong = "Not-the-password-987";
    struct Case {
        const char* name;
        std::string host;
        std::uint16_t port;
        ssh::ProxySpec proxy;
        // ProxyFailed covers a proxy that is down, one that refuses the login and one that cannot
        // reach the target; Unreachable is kept for direct connections.
        ssh::FailureClass kind;
        // Only the start of the message. Some texts stop at an open bracket, because what follows
        // is the proxy's own wording.
        std::string text;
    };
    const std::vector<Case> cases = {
        { "socks5 login missing", "127.0.0.1", servers.port,
            proxy(ssh::ProxyKind::Socks5, socks_auth), ssh::FailureClass::ProxyFailed,
            "The SOCKS5 proxy accepts none of the offered login methods." },
        { "socks5 wrong password", "127.0.0.1", servers.port,
            proxy(ssh::ProxyKind::Socks5, socks_auth, "sshtest", wrong),
            ssh::FailureClass::ProxyFailed,
            "The SOCKS5 proxy rejected the user name or password." },
        { "socks5 closed port", "127.0.0.1", 1, proxy(ssh::ProxyKind::Socks5, socks_port),
            ssh::FailureClass::ProxyFailed,
            "The SOCKS5 proxy could not connect: connection refused." },
        { "socks4 closed port", "127.0.0.1", 1, proxy(ssh::ProxyKind::Socks4, socks_port),
            ssh::FailureClass::ProxyFailed,
            "The SOCKS4 proxy refused or could not make the connection." },
        { "http login missing", "127.0.0.1", servers.port, proxy(ssh::ProxyKind::Http, http_auth),
            ssh::FailureClass::ProxyFailed, "The HTTP proxy wants valid credentials (407" },
        { "http wrong password", "127.0.0.1", servers.port,
            proxy(ssh::ProxyKind::Http, http_auth, "sshtest", wrong),
            ssh::FailureClass::ProxyFailed, "The HTTP proxy wants valid credentials (" },
        { "http closed port", "127.0.0.1", 1, proxy(ssh::ProxyKind::Http, http),
            ssh::FailureClass::ProxyFailed, "The HTTP proxy refused the connection (" },
        { "socks5 nonsense", "127.0.0.1", servers.port,
            proxy(ssh::ProxyKind::Socks5, nonsense.port()), ssh::FailureClass::ProxyFailed,
            "The proxy did not answer as a SOCKS5 proxy." },
        { "http nonsense", "127.0.0.1", servers.port,
            proxy(ssh::ProxyKind::Http, http_nonsense.port()), ssh::FailureClass::ProxyFailed,
            "The HTTP proxy sent an answer that is not HTTP." },
        { "proxy not listening", "127.0.0.1", servers.port, proxy(ssh::ProxyKind::Socks5, 1),
            ssh::FailureClass::ProxyFailed,
            "Proxy: Could not connect to 127.0.0.1 port 1: Connection refused" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so a slow one does not use up the time of the next.
        const auto deadline = std::chrono::steady_clock::now() + ssh::handshake_watchdog;
        auto result = ssh::open_transport(c.host, c.port, c.proxy, deadline);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_TRUE(result.error().message.starts_with(c.text)) << result.error().message;
        EXPECT_EQ(result.error().message.find(wrong), std::string::npos);
        // The failure must come from the proxy's answer or the refused connection, not from the
        // time running out.
        EXPECT_LT(std::chrono::steady_clock::now(), deadline);
    }
}

// The counterpart without a proxy: a refused port and an unknown name both count as Unreachable.
// The two calls share one five-second deadline.
TEST(SshTransport, DirectFailuresAreUnreachable)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto refused = ssh::tcp_connect("127.0.0.1", 1, deadline);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ssh::FailureClass::Unreachable);
    EXPECT_EQ(refused.error().message, "Could not connect to 127.0.0.1 port 1: Connection refused");
    // The .invalid top-level domain is reserved and never resolves, so this fails in the name
    // lookup, before any connection is tried.
    auto unknown = ssh::tcp_connect("no-such-host.invalid", 22, deadline);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, ssh::FailureClass::Unreachable);
    // Only the start is compared, since the resolver's reason differs between systems.
    EXPECT_TRUE(unknown.error().message.starts_with("Could not resolve no-such-host.invalid"))
        << unknown.error().message;
}

} // namespace

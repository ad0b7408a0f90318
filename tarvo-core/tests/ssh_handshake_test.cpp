// Handshakes with servers that misbehave: each ends with the right failure class, within
// the watchdog, without a crash. The servers are tiny listeners in the test, since no
// real sshd can be made to misbehave this way.

#include "null_prompter.hpp"

#include "tarvo-core/ssh/connection.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace ssh = tarvo_core::ssh;
using namespace std::chrono_literals;

// Listens on a loopback port, accepts one connection on its own thread, runs the script on it and
// closes it. The script decides how the server misbehaves, and returning from it is what hangs up.
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<void(int)> script)
        : script_(std::move(script))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // No port was asked for, so the kernel picks a free one at bind and getsockname tells
        // which.
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 4);
        // Started last, because the thread uses the socket and the script at once.
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            script_(c);
            ::close(c);
        });
    }
    // stop ends a script that is still waiting, and on Linux shutdown wakes a thread still blocked
    // in accept. Without both, join could hang on a client that never connects or never leaves.
    ~ScriptedServer()
    {
        stop = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    // Shared by all servers so that scripts, which get just a descriptor, can see it. The
    // destructor leaves it true, so a test must set it to false before it starts the next server.
    static std::atomic<bool> stop;

private:
    std::function<void(int)> script_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};
std::atomic<bool> ScriptedServer::stop { false };

using ssh_prompts::NullPrompter;

// Knows no host and keeps nothing, so no test depends on a known hosts file.
class NoKeys final : public ssh::host_key::KnownHostStore {
public:
    std::vector<ssh::host_key::KnownKey> lookup(const std::string&, std::uint16_t) override
    {
        return {};
    }
    std::optional<std::string> save(
        const std::string&, std::uint16_t, const ssh::host_key::KnownKey&, bool) override
    {
        return std::nullopt;
    }
};

void send_text(int fd, std::string_view text)
{
    // The client may already have hung up. MSG_NOSIGNAL turns the SIGPIPE that would end the test
    // program into an error return, which is ignored.
    [[maybe_unused]] auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// SSH sends integers with the highest byte first.
void put_u32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xff);
}

void put_string(std::string& out, std::string_view s)
{
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

/// An unencrypted KEXINIT packet offering only algorithms no client knows.
std::string bogus_kexinit()
{
    // 0x14 is 20, the message number of KEXINIT; the 16 bytes after it are the cookie.
    std::string payload(1, '\x14');
    payload += std::string(16, '\x42');
    // The order is fixed by the protocol: key exchange, host key, then cipher, MAC, compression
    // and languages, each of these four once per direction.
    for (const char* list : { "bogus-kex@example.org", "bogus-hostkey@example.org",
             "bogus-cipher@example.org", "bogus-cipher@example.org", "bogus-mac@example.org",
             "bogus-mac@example.org", "none", "none", "", "" })
        put_string(payload, list);
    // The flag that no guessed key exchange packet follows, then the reserved integer.
    payload += '\0';
    put_u32(payload, 0);
    // The length field (4), the padding count (1), payload and padding must together be a multiple
    // of 8, with at least 4 bytes of padding. This payload has 206 bytes: 211 % 8 is 3, so 5 are
    // added, giving 216. A result below 4 gets another 8.
    std::size_t padding = 8 - (payload.size() + 5) % 8;
    if (padding < 4)
        padding += 8;
    std::string packet;
    // The packet length leaves out its own four bytes: 1 + 206 + 5 = 212.
    put_u32(packet, static_cast<std::uint32_t>(1 + payload.size() + padding));
    packet += static_cast<char>(padding);
    packet += payload;
    packet += std::string(padding, '\0');
    return packet;
}

// Reads and discards until the client closes, the hold time is over or stop is set. The descriptor
// itself is closed by the server's thread after the script returns.
void wait_then_close(int fd, std::chrono::milliseconds hold)
{
    const auto until = std::chrono::steady_clock::now() + hold;
    char buf[4096];
    while (!ScriptedServer::stop && std::chrono::steady_clock::now() < until) {
        // Wakes recv every 50 ms; without it a silent client would keep the loop from seeing stop
        // or the deadline.
        timeval tv { 0, 50000 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (::recv(fd, buf, sizeof buf, 0) == 0)
            return;
    }
}

struct Case {
    const char* name;
    std::function<void(int)> script;
    ssh::FailureClass kind;
    // The start of the expected message, since some failures add details after it.
    const char* text;
};

ssh::ConnectSpec spec_for(std::uint16_t port)
{
    ssh::ConnectSpec spec;
    spec.host = "127.0.0.1";
    spec.port = port;
    spec.user = "root";
    return spec;
}

TEST(SshHandshake, MisbehavingServersGiveTheirFailureClass)
{
    const std::vector<Case> cases = {
        { "closes after its banner", [](int fd) { send_text(fd, "SSH-2.0-Fake_1.0\r\n"); },
            ssh::FailureClass::DroppedMidHandshake,
            "The server closed the connection during the handshake" },
        { "closes at once", [](int) {}, ssh::FailureClass::DroppedMidHandshake,
            "The server closed the connection during the handshake" },
        { "offers no common algorithm",
            [](int fd) {
                send_text(fd, "SSH-2.0-Fake_1.0\r\n");
                send_text(fd, bogus_kexinit());
                wait_then_close(fd, 5s);
            },
            ssh::FailureClass::NoCommonAlgorithm, "No SSH algorithm in common with the server" },
        { "sends garbage",
            [](int fd) {
                // No line feed is sent, so these 15000 bytes never form a banner line.
                std::string junk(300, 'x');
                for (int i = 0; i < 50 && !ScriptedServer::stop; ++i)
                    send_text(fd, junk);
                wait_then_close(fd, 5s);
            },
            ssh::FailureClass::Unrecognised, "The SSH handshake failed: " },
        { "sends a bad packet after the banner",
            [](int fd) {
                send_text(fd, "SSH-2.0-Fake_1.0\r\n");
                // The first four bytes read as a packet length of 4294967280. The size 18 is 4
                // length bytes and 14 of text.
                send_text(fd, std::string("\xff\xff\xff\xf0garbagegarbage", 18));
                wait_then_close(fd, 5s);
            },
            ssh::FailureClass::Unrecognised, "The SSH handshake failed: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round's destructor left stop set, which would end the waiting scripts at
        // once.
        ScriptedServer::stop = false;
        ScriptedServer server(c.script);
        NullPrompter prompter;
        NoKeys store;
        const auto start = std::chrono::steady_clock::now();
        auto result = ssh::Connection::establish(spec_for(server.port()), store, prompter);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
        EXPECT_TRUE(result.error().message.starts_with(c.text)) << result.error().message;
        // The failure has to come from what the server did, not from the time limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, ssh::handshake_watchdog);
    }
}

TEST(SshHandshake, SilentServerIsCutOffByTheWatchdog)
{
    ScriptedServer::stop = false;
    // The hold of 30 seconds outlasts the 15 of the watchdog, so it is the client that gives up
    // first.
    ScriptedServer server([](int fd) { wait_then_close(fd, 30s); });
    NullPrompter prompter;
    NoKeys store;
    const auto start = std::chrono::steady_clock::now();
    auto result = ssh::Connection::establish(spec_for(server.port()), store, prompter);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ssh::FailureClass::TimedOut);
    EXPECT_EQ(
        result.error().message, "The server did not complete the SSH handshake within 15 seconds.");
    // An earlier end would mean another cause than the watchdog; the 3 seconds above it allow for
    // a slow machine.
    EXPECT_GE(took, ssh::handshake_watchdog);
    EXPECT_LT(took, ssh::handshake_watchdog + 3s);
}

// A text that reaches the resolver, the server or a shell with a control character in it is
// refused before anything is dialled: a NUL would cut "127.0.0.1\0.evil.example" to 127.0.0.1
// while the window names the whole. Judged by the listener, which no connection reaches.
TEST(SshHandshake, HiddenCharactersInWhatIsDialledAreRefusedBeforeDialling)
{
    using namespace std::string_literals;
    struct Hidden {
        const char* name;
        // Changes one thing in a spec that is otherwise fit to dial, so the refusal can be put
        // down to that value.
        std::function<void(ssh::ConnectSpec&)> edit;
        std::string message;
    };
    auto proxy = [](ssh::ProxyKind kind, std::string host) {
        ssh::ProxySpec p;
        p.kind = kind;
        p.host = std::move(host);
        return p;
    };
    // Literals with a NUL carry the s suffix, because a plain literal would be cut at the NUL on
    // its way into std::string. In the message a control character appears as the symbol at U+2400
    // plus its code: NUL as U+2400, line feed (0x0a) as U+240A, escape (0x1b) as U+241B.
    const std::vector<Hidden> cases = {
        { "a NUL in the address", [](auto& s) { s.host = "127.0.0.1\0.evil.example"s; },
            "The address \"127.0.0.1\u2400.evil.example\" holds a control character: "
            "nothing was dialled." },
        { "an escape in the user name", [](auto& s) { s.user = "root\x1b[2J"; },
            "The user name \"root\u241B[2J\" holds a control character: nothing was "
            "dialled." },
        { "a line feed in a jump host's address",
            [](auto& s) {
                // The hop is a copy with its address replaced. The outer address stays valid, so
                // the refusal shows that jump hosts are checked too.
                auto hop = std::make_shared<ssh::ConnectSpec>(s);
                hop->host = "jump\nother";
                s.jump = hop;
            },
            "The address \"jump\u240Aother\" holds a control character: nothing was "
            "dialled." },
        { "a NUL in the proxy address",
            [&](auto& s) { s.proxy = proxy(ssh::ProxyKind::Socks5, "127.0.0.1\0x"s); },
            "The proxy address \"127.0.0.1\u2400x\" holds a control character: nothing "
            "was dialled." },
        { "a NUL in the proxy command",
            [&](auto& s) { s.proxy = proxy(ssh::ProxyKind::Command, "nc %h %p\0; rm x"s); },
            "The proxy command \"nc %h %p\u2400; rm x\" holds a control character: "
            "nothing was run." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the server so that it outlives the thread that writes to it.
        std::atomic<bool> reached { false };
        ScriptedServer::stop = false;
        ScriptedServer server([&](int) { reached = true; });
        auto spec = spec_for(server.port());
        c.edit(spec);
        NullPrompter prompter;
        NoKeys store;
        auto result = ssh::Connection::establish(spec, store, prompter);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.message);
        // Gives a connection that was made after all the time to reach the accepting thread before
        // the flag is read.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(reached);
    }
    // A tab in a proxy command is white space, not hidden.
    ScriptedServer::stop = false;
    ScriptedServer server([](int) {});
    auto spec = spec_for(server.port());
    // The command runs and fails, so the connection still fails, but the message must not blame a
    // control character.
    spec.proxy = proxy(ssh::ProxyKind::Command, "exec\tfalse");
    NullPrompter prompter;
    NoKeys store;
    auto result = ssh::Connection::establish(spec, store, prompter);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message.find("control character"), std::string::npos)
        << result.error().message;
}

} // namespace

// Dynamic forwards on the real sshd: curl through SOCKS5, SOCKS5 with host names, SOCKS4,
// SOCKS4a, an HTTP proxy with absolute URIs and CONNECT, all on one port; and a raw client
// for the handshakes' edge cases, replies compared byte for byte with the log lines.

#include "tunnel_fixture.hpp"

namespace {

using namespace tunnel_test;
using tunnel::TunnelState;

// The forward logs a client under the address it connects from, so the local end of the test's own
// socket is the key that finds its log lines. The kernel stores the port in network order, hence
// ntohs; the address part can be fixed because connect_local only connects over 127.0.0.1.
std::string peer_of(int fd)
{
    sockaddr_in addr {};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// SOCKS carries ports with the high byte first: 8080 is 0x1f90 and becomes 0x1f, 0x90, while 80
// becomes 0, 80.
std::string port_bytes(std::uint16_t port)
{
    return bytes({ port >> 8, port & 0xff });
}

// One session with one dynamic forward. Call start() before the log readers, because they filter
// by id and it is 0 until the forward has been started.
struct DynamicRun {
    explicit DynamicRun(const Servers& s)
        : servers(s)
        , session(s)
    {
    }
    Servers servers;
    TunnelSession session;
    std::uint16_t port = 0;
    tunnel::TunnelId id = 0;

    bool start()
    {
        if (!session.connect(servers))
            return false;
        // The port is picked here instead of by the forward, so the clients know where to connect
        // without reading it back.
        port = free_port();
        auto started = session.start(dynamic_spec("127.0.0.1:" + std::to_string(port)));
        if (!started)
            return false;
        id = *started;
        // Running is awaited so that the first client does not connect before the forward reports
        // that it is up.
        return session.wait_state(id, TunnelState::Running);
    }
    /// The "fail" line without target of the client at `peer`.
    std::optional<std::string> client_failure(const std::string& peer)
    {
        std::optional<std::string> found;
        // The line may be logged after the client has seen its connection end, so the log is
        // polled; nullopt comes back once the default limit of eventually has passed.
        eventually([&] {
            // event is a C string, so it is wrapped in a string_view to compare the text and not
            // the pointers. A refused channel also leaves a "fail" line with a target, and
            // !l.target skips that one.
            for (const auto& l : session.logs(id))
                if (std::string_view(l.event) == "fail" && !l.target && l.peer == peer)
                    found = l.message;
            return found.has_value();
        });
        return found;
    }
    // A snapshot in the order the sink recorded the lines. It does not wait, so callers first wait
    // for the last line they expect.
    std::vector<tunnel::TunnelLogEntry> lines_of(const std::string& peer)
    {
        std::vector<tunnel::TunnelLogEntry> out;
        for (const auto& l : session.logs(id))
            if (l.peer == peer)
                out.push_back(l);
        return out;
    }
};

// The error text that -S keeps is merged into the output, so a failed request shows its reason in
// the EXPECT_EQ message. --max-time ends a request that hangs.
std::string curl(const std::string& args)
{
    return run_command("curl -s -S --max-time 20 " + args + " 2>&1");
}

TEST(TunnelDynamic, CurlReachesTheTargetThroughEveryProtocolOnOnePort)
{
    SSH_TEST_SERVERS(servers);
    DynamicRun run(servers);
    HttpServer web;
    ASSERT_TRUE(run.start());
    const std::string proxy = "127.0.0.1:" + std::to_string(run.port);
    const std::string url = "http://127.0.0.1:" + std::to_string(web.port()) + "/path?q=1";
    const std::string named = "http://localhost:" + std::to_string(web.port()) + "/named";
    // The order of the six requests matters: they run one after another, and heads[4] below is the
    // fifth, the plain HTTP proxy request. The --socks5-hostname and --socks4a requests pass the
    // name localhost to the proxy unresolved.
    EXPECT_EQ(curl("--socks5 " + proxy + " " + url), "hello from the target\n");
    EXPECT_EQ(curl("--socks5-hostname " + proxy + " " + named), "hello from the target\n");
    EXPECT_EQ(curl("--socks4 " + proxy + " " + url), "hello from the target\n");
    EXPECT_EQ(curl("--socks4a " + proxy + " " + named), "hello from the target\n");
    EXPECT_EQ(curl("--proxy http://" + proxy + " " + url), "hello from the target\n");
    // -p makes curl use CONNECT for a plain http URL, which it would otherwise send to the proxy
    // as an absolute URI.
    EXPECT_EQ(curl("-p --proxy http://" + proxy + " " + url), "hello from the target\n");
    const auto heads = web.heads();
    // This must be an ASSERT, since heads[4] is read right after it.
    ASSERT_EQ(heads.size(), 6u);
    // The absolute URI arrives in origin form, with the connection closed after it.
    EXPECT_TRUE(heads[4].starts_with("GET /path?q=1 HTTP/1.1\r\n")) << heads[4];
    EXPECT_NE(heads[4].find("\r\nConnection: close\r\n"), std::string::npos) << heads[4];
    // Proxy-Connection is meant for the proxy alone, and curl sends it to one, so it must be gone
    // from the head the target reads.
    EXPECT_EQ(heads[4].find("Proxy-Connection"), std::string::npos) << heads[4];
    // A label that was never logged reads as 0 through operator[], so a missing protocol fails its
    // comparison with a clear count.
    std::map<std::string, std::size_t> vias;
    for (const auto& l : run.session.logs(run.id))
        if (std::string_view(l.event) == "connect" && l.message)
            ++vias[*l.message];
    EXPECT_EQ(vias["via SOCKS5 (IPv4)"], 1u);
    EXPECT_EQ(vias["via SOCKS5h (hostname)"], 1u);
    // SOCKS4 and SOCKS4a share one label, so the two curl runs add up to 2.
    EXPECT_EQ(vias["via SOCKS4"], 2u);
    EXPECT_EQ(vias["via HTTP GET /path?q=1"], 1u);
    EXPECT_EQ(vias["via HTTP CONNECT"], 1u);
    auto listen = run.session.wait_log(run.id, "listen");
    ASSERT_TRUE(listen);
    EXPECT_EQ(listen->target, "SOCKS4 / SOCKS5");
    EXPECT_EQ(listen->message, "Dynamic forward up; accepting SOCKS4 + SOCKS5 (CONNECT)");
    // The ends of the connections are counted after curl has returned, so the status is polled.
    // Six connections in all also shows that no request needed a second one.
    EXPECT_TRUE(run.session.wait_status(
        run.id, [](const auto& s) { return s.connections == 6 && s.active == 0; }));
}

struct HandshakeCase {
    std::string name;
    std::string request;
    std::string reply; // exactly what comes back before the connection ends
    std::string failure; // the client's final "fail" text
};

TEST(TunnelDynamic, RefusedHandshakesGetTheirRepliesAndFailureTexts)
{
    SSH_TEST_SERVERS(servers);
    DynamicRun run(servers);
    ASSERT_TRUE(run.start());
    // Nothing listens on this port, so the sshd cannot open a channel to it; the "refused" cases
    // depend on that.
    const std::uint16_t closed = free_port();
    // The answer to the greeting: version 5, method 0 for no authentication. Cases that get past
    // the greeting receive it before any error reply.
    const std::string socks5_ok = bytes({ 5, 0 });
    const std::string v4 = bytes({ 0x7f, 0, 0, 1 });
    const std::vector<HandshakeCase> cases = {
        { "auth only", bytes({ 5, 1, 2 }), bytes({ 5, 0xff }),
            "client requires authentication, none supported" },
        { "bind", bytes({ 5, 1, 0, 5, 2, 0, 1 }) + v4 + port_bytes(80),
            socks5_ok + bytes({ 5, 7, 0, 1, 0, 0, 0, 0, 0, 0 }), "unsupported SOCKS command 0x2" },
        { "udp", bytes({ 5, 1, 0, 5, 3, 0, 1 }) + v4 + port_bytes(80),
            socks5_ok + bytes({ 5, 7, 0, 1, 0, 0, 0, 0, 0, 0 }), "unsupported SOCKS command 0x3" },
        { "address type", bytes({ 5, 1, 0, 5, 1, 0, 5 }),
            socks5_ok + bytes({ 5, 8, 0, 1, 0, 0, 0, 0, 0, 0 }), "unsupported address type 0x5" },
        { "version", bytes({ 5, 1, 0, 4, 1, 0, 1 }), socks5_ok, "unexpected SOCKS version 0x4" },
        { "tls", bytes({ 0x16, 3, 1 }), "", "Unknown protocol version 0x16" },
        { "lower case", "get / HTTP/1.1\r\n\r\n", "", "Unknown protocol version 0x67" },
        { "non-utf8 name", bytes({ 5, 1, 0, 5, 1, 0, 3, 2, 0xc3, 0x28 }) + port_bytes(80),
            socks5_ok, "non-utf8 host: invalid utf-8 sequence of 1 bytes from index 0" },
        { "socks4 bind", bytes({ 4, 2 }) + port_bytes(80) + v4 + "bob" + bytes({ 0 }),
            bytes({ 0, 0x5b, 0, 0, 0, 0, 0, 0 }),
            "SOCKS4 command 0x02 not supported (only CONNECT)" },
        { "socks4a non-utf8", bytes({ 4, 1 }) + port_bytes(80) + bytes({ 0, 0, 0, 1, 0, 0xff, 0 }),
            "", "socks4a host non-utf8: invalid utf-8 sequence of 1 bytes from index 0" },
        { "socks5 refused", bytes({ 5, 1, 0, 5, 1, 0, 1 }) + v4 + port_bytes(closed),
            socks5_ok + bytes({ 5, 5, 0, 1, 0, 0, 0, 0, 0, 0 }), "direct-tcpip 127.0.0.1:" },
        { "socks4 refused", bytes({ 4, 1 }) + port_bytes(closed) + v4 + bytes({ 0 }),
            bytes({ 0, 0x5b }) + port_bytes(closed) + v4, "direct-tcpip 127.0.0.1:" },
        { "http short", "GET\r\n", "HTTP/1.1 400 Bad Request\r\n\r\n",
            "http: malformed request line \"GET\"" },
        { "http mixed-case connect", "Connect h:443 HTTP/1.1\r\n\r\n",
            tunnel::bad_request_with_body(), "http: unsupported URI form \"h:443\"" },
        { "http empty target", "GET  http://h/ HTTP/1.1\r\n\r\n", tunnel::bad_request_with_body(),
            "http: unsupported URI form \"\"" },
        { "http connect no port", "CONNECT h HTTP/1.1\r\n\r\n", "",
            "http connect: bad target \"h\"" },
        { "http connect long header",
            "CONNECT h:1 HTTP/1.1\r\nX: " + std::string(16380, 'a') + "\r\n\r\n", "",
            "http connect headers: http headers too long" },
        { "http connect longer line",
            "CONNECT h:1 HTTP/1.1\r\nX: " + std::string(16382, 'a') + "\r\n\r\n", "",
            "http connect headers: http line too long" },
        { "http connect refused",
            "CONNECT 127.0.0.1:" + std::to_string(closed) + " HTTP/1.1\r\n\r\n",
            "HTTP/1.1 502 Bad Gateway\r\n\r\n", "direct-tcpip 127.0.0.1:" },
        { "http get refused",
            "GET http://127.0.0.1:" + std::to_string(closed) + "/ HTTP/1.1\r\nHost: x\r\n\r\n",
            "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n", "direct-tcpip 127.0.0.1:" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A connection per case gives each one its own peer address, and so its own log lines.
        Fd client = connect_local(run.port);
        ASSERT_TRUE(client);
        const std::string peer = peer_of(client.get());
        ASSERT_TRUE(send_all(client.get(), c.request));
        // One byte more than the reply is asked for. A correct reply ends early at the end of the
        // stream, while a surplus byte would be read too and fail the comparison; for an empty
        // reply this asks for one byte and expects none.
        EXPECT_EQ(recv_some(client.get(), c.reply.size() + 1, 10s), c.reply);
        EXPECT_TRUE(closed_by_peer(client.get()));
        auto failure = run.client_failure(peer);
        // An ASSERT, because the next check dereferences the optional.
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->starts_with(c.failure)) << *failure;
    }
    // A channel that cannot be opened leaves two lines: with the target and the bare
    // error, then the client's own.
    Fd client = connect_local(run.port);
    const std::string peer = peer_of(client.get());
    send_all(client.get(), bytes({ 5, 1, 0, 5, 1, 0, 1 }) + v4 + port_bytes(closed));
    EXPECT_TRUE(closed_by_peer(client.get()));
    // The client's own line is the last of the three, so once it is there the snapshot below is
    // complete.
    ASSERT_TRUE(run.client_failure(peer));
    const auto lines = run.lines_of(peer);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_STREQ(lines[0].event, "connect");
    EXPECT_EQ(lines[0].message, "via SOCKS5 (IPv4)");
    EXPECT_STREQ(lines[1].event, "fail");
    EXPECT_EQ(lines[1].target, "127.0.0.1:" + std::to_string(closed));
    // The final text wraps the bare error of the line before it, so the two are compared with each
    // other and the system's wording need not be known here.
    EXPECT_EQ(*lines[2].message,
        "direct-tcpip 127.0.0.1:" + std::to_string(closed) + " failed: " + *lines[1].message);
}

TEST(TunnelDynamic, SocksVariantsCarryTheirBytes)
{
    SSH_TEST_SERVERS(servers);
    DynamicRun run(servers);
    TcpServer target(echo);
    TcpServer target6(echo, true);
    ASSERT_TRUE(run.start());
    const std::string v4 = bytes({ 0x7f, 0, 0, 1 });
    const std::string port = port_bytes(target.port());
    struct Case {
        std::string name;
        std::string request;
        std::string reply;
        std::string label;
        std::string via;
    };
    // Two bytes answer the greeting and ten the request: reply code 0, then an IPv4 address and
    // port that are all zero. The same twelve bytes are expected for IPv6 and host name targets.
    const std::string ok5 = bytes({ 5, 0, 5, 0, 0, 1, 0, 0, 0, 0, 0, 0 });
    // Sixteen zero bytes with a final 1 are ::1 in the form SOCKS5 sends it.
    std::string v6(16, '\0');
    v6[15] = 1;
    const std::vector<Case> cases = {
        { "socks5 v4", bytes({ 5, 2, 2, 0, 5, 1, 0, 1 }) + v4 + port, ok5,
            "127.0.0.1:" + std::to_string(target.port()), "via SOCKS5 (IPv4)" },
        { "socks5 name", bytes({ 5, 1, 0, 5, 1, 0, 3, 9 }) + "127.0.0.1" + port, ok5,
            "127.0.0.1:" + std::to_string(target.port()), "via SOCKS5h (hostname)" },
        { "socks5 v6", bytes({ 5, 1, 0, 5, 1, 0, 4 }) + v6 + port_bytes(target6.port()), ok5,
            "[::1]:" + std::to_string(target6.port()), "via SOCKS5 (IPv6)" },
        { "socks4", bytes({ 4, 1 }) + port + v4 + "bob" + bytes({ 0 }),
            bytes({ 0, 0x5a }) + port + v4, "127.0.0.1:" + std::to_string(target.port()),
            "via SOCKS4" },
        { "socks4a", bytes({ 4, 1 }) + port + bytes({ 0, 0, 0, 1, 0 }) + "127.0.0.1" + bytes({ 0 }),
            bytes({ 0, 0x5a }) + port + bytes({ 0, 0, 0, 1 }),
            "127.0.0.1:" + std::to_string(target.port()), "via SOCKS4" },
        { "socks4 any", bytes({ 4, 1 }) + port + bytes({ 0, 0, 0, 0, 0 }),
            bytes({ 0, 0x5a }) + port + bytes({ 0, 0, 0, 0 }),
            "0.0.0.0:" + std::to_string(target.port()), "via SOCKS4" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fd client = connect_local(run.port);
        // Taken before client.reset(), after which there is no descriptor left to ask.
        const std::string peer = peer_of(client.get());
        ASSERT_TRUE(send_all(client.get(), c.request));
        // Exactly the reply's size is read here, since the connection stays open and asking for
        // one more byte would wait out the limit.
        EXPECT_EQ(recv_some(client.get(), c.reply.size()), c.reply);
        send_all(client.get(), "echo me");
        EXPECT_EQ(recv_some(client.get(), 7), "echo me");
        // Closing the client ends the relay, and that produces the "close" line awaited next.
        client.reset();
        EXPECT_TRUE(eventually([&] {
            const auto lines = run.lines_of(peer);
            return lines.size() == 2 && std::string_view(lines[1].event) == "close";
        }));
        const auto lines = run.lines_of(peer);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].target, c.label);
        EXPECT_EQ(lines[0].message, c.via);
    }
    // A user id of 300 bytes: 256 are kept, the 257th dropped, and the rest with its NUL is
    // the first data of the connection.
    std::string user(300, 'u');
    // The repeating alphabet makes a cut at the wrong place visible: the part that is passed on
    // has to start with 'x', as 257 % 26 is 23.
    for (std::size_t i = 0; i < user.size(); ++i)
        user[i] = static_cast<char>('a' + i % 26);
    Fd client = connect_local(run.port);
    send_all(client.get(), bytes({ 4, 1 }) + port + v4 + user + bytes({ 0 }));
    EXPECT_EQ(recv_some(client.get(), 8), bytes({ 0, 0x5a }) + port + v4);
    // 300 - 257 = 43 letters and the NUL make 44 bytes, which come back through the echo target.
    EXPECT_EQ(recv_some(client.get(), 44), user.substr(257) + bytes({ 0 }));
}

/// Keeps everything a connection sends, and answers nothing until it is told to.
class Recorder {
public:
    // The lambda runs on a worker thread of server_ while the test reads from its own, so bytes_
    // is touched only under mutex_.
    Recorder()
        : server_([this](int fd) {
            char buf[4096];
            ssize_t n;
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
                std::lock_guard lock(mutex_);
                bytes_.append(buf, static_cast<std::size_t>(n));
            }
        })
    {
    }
    std::uint16_t port() const { return server_.port(); }
    // Returns once at least n bytes are there. Callers then compare the whole content, so extra
    // bytes that have already come fail the test.
    bool wait_for(std::size_t n)
    {
        return eventually([&] {
            std::lock_guard lock(mutex_);
            return bytes_.size() >= n;
        });
    }
    // The copy is made while the lock is held, so the caller's string does not change as more data
    // arrives.
    std::string bytes()
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    std::mutex mutex_;
    std::string bytes_;
    // Declared last on purpose: its threads start after mutex_ and bytes_ exist, and its
    // destructor joins them before those two are destroyed.
    TcpServer server_;
};

TEST(TunnelDynamic, HttpProxyRewritesOnlyTheFirstHeadAndRelaysTheRestAsSent)
{
    SSH_TEST_SERVERS(servers);
    DynamicRun run(servers);
    Recorder target;
    ASSERT_TRUE(run.start());
    const std::string host = "127.0.0.1:" + std::to_string(target.port());
    Fd client = connect_local(run.port);
    // This request also has an absolute URI and a Proxy-Connection header, so any rewriting past
    // the first head would show.
    const std::string second
        = "GET http://other/x HTTP/1.1\r\nProxy-Connection: keep-alive\r\n\r\n";
    // Both requests go out together, so bytes that the proxy reads along with the first head must
    // still be relayed. The head itself changes in three ways: HTTP/1.0 becomes 1.1,
    // Proxy-Connection is dropped and Connection: close is added at the end.
    send_all(client.get(),
        "GET http://" + host
            + "/a?b=1 HTTP/1.0\r\nHost: h\r\nUser-Agent: t\r\n"
              "Proxy-Connection: keep-alive\r\n\r\n"
            + second);
    const std::string expected = "GET /a?b=1 HTTP/1.1\r\nHost: h\r\nUser-Agent: t\r\n"
                                 "Connection: close\r\n\r\n"
        + second;
    ASSERT_TRUE(target.wait_for(expected.size()));
    EXPECT_EQ(target.bytes(), expected);

    // CONNECT: what the client sends before the 200 reply is relayed when the relay starts.
    Recorder tunnel_target;
    Fd tunnel = connect_local(run.port);
    send_all(tunnel.get(),
        "CONNECT 127.0.0.1:" + std::to_string(tunnel_target.port())
            + " HTTP/1.1\r\nHost: x\r\n\r\nearly bytes");
    // The status line has 35 characters, and two line ends make it 39.
    EXPECT_EQ(recv_some(tunnel.get(), 39), "HTTP/1.1 200 Connection Established\r\n\r\n");
    ASSERT_TRUE(tunnel_target.wait_for(11));
    EXPECT_EQ(tunnel_target.bytes(), "early bytes");
    // An IPv6 CONNECT target reaches ::1 without its brackets.
    TcpServer v6(echo, true);
    Fd six = connect_local(run.port);
    send_all(six.get(), "CONNECT [::1]:" + std::to_string(v6.port()) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(recv_some(six.get(), 39), "HTTP/1.1 200 Connection Established\r\n\r\n");
    // The echo shows that the connection really reached the server on ::1, which the 200 reply
    // alone would not.
    send_all(six.get(), "six");
    EXPECT_EQ(recv_some(six.get(), 3), "six");
}

TEST(TunnelDynamic, SilentAndStallingClientsEndAtTheirLimits)
{
    // Created before the limits are changed, so it saves the old values; as the first local it is
    // also destroyed last, after the run has ended.
    TimingGuard timing;
    tunnel::timing().first_byte = 300ms;
    tunnel::timing().handshake_read = 400ms;
    SSH_TEST_SERVERS(servers);
    DynamicRun run(servers);
    ASSERT_TRUE(run.start());
    Fd silent = connect_local(run.port);
    const std::string silent_peer = peer_of(silent.get());
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(closed_by_peer(silent.get(), 5s));
    // The limit is 300 ms, but the forward may have started counting before began was taken, so 50
    // ms are allowed for that.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 250ms);
    // Gives a late log line time to appear, since the next check expects none for a client that
    // never sent a byte.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(run.lines_of(silent_peer).empty());

    struct Case {
        std::string name;
        std::string request;
        std::string failure;
    };
    // Each request stops in the middle of a different read: after the SOCKS5 greeting, within a
    // user id that lacks its NUL, before the blank line that ends the headers, and within the
    // request line. "socks5 early end" announces two methods but sends one.
    const std::vector<Case> cases = {
        { "socks5 request header", bytes({ 5, 1, 0 }), "read req hdr: handshake read timed out" },
        { "socks5 early end", bytes({ 5, 2, 0 }), "read methods: early eof" },
        { "socks4 user id", bytes({ 4, 1, 0, 80, 127, 0, 0, 1, 'b', 'o' }),
            "socks4 read userid: handshake timed out" },
        { "http headers", "GET http://h/ HTTP/1.1\r\n", "http headers: handshake timed out" },
        { "http line", "GET http://h/", "http read req-line: handshake timed out" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fd client = connect_local(run.port);
        const std::string peer = peer_of(client.get());
        send_all(client.get(), c.request);
        // Only the sending side is closed, so the proxy sees the end of the stream at once instead
        // of running into the time limit.
        if (c.name == "socks5 early end")
            ::shutdown(client.get(), SHUT_WR);
        EXPECT_TRUE(closed_by_peer(client.get(), 5s));
        auto failure = run.client_failure(peer);
        ASSERT_TRUE(failure);
        // These texts contain nothing that varies, so they are compared whole.
        EXPECT_EQ(*failure, c.failure);
    }
}

TEST(TunnelDynamic, StopDuringAHandshakeClosesTheClientWithAStopLine)
{
    SSH_TEST_SERVERS(servers);
    DynamicRun run(servers);
    ASSERT_TRUE(run.start());
    Fd client = connect_local(run.port);
    const std::string peer = peer_of(client.get());
    send_all(client.get(), bytes({ 5, 1, 0 }));
    // Reading the greeting's answer proves that the handshake is under way; without it, stop could
    // come before the client was even accepted.
    EXPECT_EQ(recv_some(client.get(), 2), bytes({ 5, 0 }));
    ASSERT_TRUE(run.session.stop(run.id));
    EXPECT_TRUE(closed_by_peer(client.get()));
    // Exactly one line is expected: a client stopped in its handshake must leave neither a
    // "connect" nor a "fail" line.
    EXPECT_TRUE(eventually([&] {
        const auto lines = run.lines_of(peer);
        return lines.size() == 1 && std::string_view(lines[0].event) == "stop"
            && lines[0].message == "Tunnel stopped" && !lines[0].target;
    }));
}

} // namespace

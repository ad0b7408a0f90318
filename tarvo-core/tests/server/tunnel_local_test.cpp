// Local forwards on the real sshd: starting, carrying bytes both ways with their counts,
// connection accounting, stopping, busy ports, bad specs and the session's saved list.

#include "tunnel_fixture.hpp"

#include <fmt/format.h>

namespace {

using namespace tunnel_test;
using tunnel::TunnelState;

TEST(TunnelLocal, CarriesBytesCountsConnectionsAndStops)
{
    SSH_TEST_SERVERS(servers);
    TcpServer target(echo);
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    const auto spec
        = local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(target.port()));
    auto id = s.start(spec);
    // The text after << is evaluated only when the assertion fails, so error() is not called on a
    // start that succeeded.
    ASSERT_TRUE(id) << id.error().text();
    ASSERT_TRUE(s.wait_state(*id, TunnelState::Running));
    // Statuses are kept in the order they came, so front() is still the first one, Starting,
    // although the tunnel has reached Running by now.
    auto first = s.statuses(*id).front();
    EXPECT_EQ(first.state, TunnelState::Starting);
    EXPECT_EQ(first.listen, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(first.target, "127.0.0.1:" + std::to_string(target.port()));
    EXPECT_EQ(first.session, s.id);
    EXPECT_EQ(first.kind, tunnel::TunnelKind::Local);
    auto listen = s.wait_log(*id, "listen");
    ASSERT_TRUE(listen);
    EXPECT_EQ(listen->message, "Local forward up; forwarding to " + first.target);

    {
        // The client lives only in this block. Its end closes the socket, and the wait for active
        // == 0 below depends on that.
        Fd client = connect_local(port);
        ASSERT_TRUE(client);
        ASSERT_TRUE(send_all(client.get(), "ping through the tunnel"));
        EXPECT_EQ(recv_some(client.get(), 23), "ping through the tunnel");
        EXPECT_TRUE(s.wait_status(*id, [](const auto& st) { return st.active == 1; }));
        auto connect = s.wait_log(*id, "connect");
        ASSERT_TRUE(connect);
        EXPECT_EQ(connect->target, first.target);
        ASSERT_TRUE(connect->peer);
        EXPECT_TRUE(connect->peer->starts_with("127.0.0.1:"));
        // The connection is counted in the status before its "connect" line goes out.
        bool counted = false;
        // Events are walked in the order they were recorded, and the walk stops at the first
        // "connect" line. A status with active == 1 that came later therefore cannot make the
        // check pass.
        for (const auto& e : s.sink->events()) {
            if (auto* st = std::get_if<ssh::event::TunnelStatusEvent>(&e);
                st && st->status->id == *id && st->status->active == 1)
                counted = true;
            if (auto* l = std::get_if<ssh::event::TunnelLog>(&e);
                l && l->entry.tunnel == *id && std::string_view(l->entry.event) == "connect") {
                EXPECT_TRUE(counted);
                break;
            }
        }
    }
    // active falls back when a connection ends, while connections is a running total and stays at
    // 1.
    EXPECT_TRUE(
        s.wait_status(*id, [](const auto& st) { return st.active == 0 && st.connections == 1; }));
    EXPECT_TRUE(s.wait_log(*id, "close"));

    // A large transfer both ways keeps its bytes in order.
    std::string payload(3 << 20, '\0');
    // The first term repeats every 256 bytes, so the second changes the pattern every 512: byte 0
    // is 0, byte 512 is 0 ^ 1 = 1. Blocks that swapped places would otherwise go unnoticed.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>((i * 131) ^ (i >> 9));
    {
        Fd client = connect_local(port);
        // Sending needs its own thread because the echo comes back while the payload is still
        // going out. If one thread sent all 3 MiB before reading, the buffers on the way could
        // fill and both ends would wait for each other.
        std::thread writer([&] { send_all(client.get(), payload); });
        const std::string back = recv_some(client.get(), payload.size(), 30s);
        writer.join();
        // Compared with == inside EXPECT_TRUE so that a failure prints the number of bytes
        // received, not two strings of 3 MiB.
        EXPECT_TRUE(back == payload) << back.size();
    }
    // Byte counts add up over the tunnel's connections: 23 from the first message plus 3145728
    // from the payload gives 3145751, the same each way because the target echoes.
    EXPECT_TRUE(s.wait_status(*id, [&](const auto& st) {
        return st.active == 0 && st.connections == 2 && st.bytes_up == 23 + payload.size()
            && st.bytes_down == 23 + payload.size();
    }));

    auto stopped = s.stop(*id);
    ASSERT_TRUE(stopped) << stopped.error().text();
    // The stop returns after the final status, with the port free again.
    auto last = s.statuses(*id).back();
    EXPECT_EQ(last.state, TunnelState::Stopped);
    EXPECT_TRUE(s.wait_log(*id, "shutdown"));
    EXPECT_TRUE(s.manager->tunnel_specs(s.id).empty());
    // listen_local takes the port by reference and fills it in when it is 0, so the const port is
    // copied first.
    std::uint16_t again = port;
    EXPECT_TRUE(listen_local(again));
    // The id is forgotten once the tunnel has stopped, so a second stop is an error and not a
    // silent success.
    auto twice = s.stop(*id);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().text(), "No active tunnel with id " + tunnel::tunnel_text(*id));
}

// Four clients send and read 2 MiB each at the same time over one session. Each has its own byte
// pattern, so bytes delivered to the wrong connection show up as damage just as lost or reordered
// ones do.
TEST(TunnelLocal, ConnectionsAtOnceEachGetTheirOwnBytesInOrder)
{
    SSH_TEST_SERVERS(servers);
    TcpServer target(echo);
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    auto id
        = s.start(local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(target.port())));
    ASSERT_TRUE(id) << id.error().text();
    ASSERT_TRUE(s.wait_state(*id, TunnelState::Running));
    // Busy channels of one session: while one connection reads, the others' bytes arrive.
    constexpr int count = 4;
    // Sized before the threads start. Each thread writes only its own element, so no lock is
    // needed, and the results are read only after the joins.
    std::vector<std::string> outcome(count);
    std::vector<std::thread> clients;
    // c is captured by value because the loop moves on while the threads are still running.
    for (int c = 0; c < count; ++c)
        clients.emplace_back([&, c] {
            std::string payload(2 << 20, '\0');
            // The connection number shifts the pattern: the first byte is 0, 61, 122 or 183 for
            // connections 0 to 3.
            for (std::size_t i = 0; i < payload.size(); ++i)
                payload[i]
                    = static_cast<char>((i * 131 + static_cast<std::size_t>(c) * 61) ^ (i >> 11));
            Fd client = connect_local(port);
            std::thread writer([&] { send_all(client.get(), payload); });
            const std::string back = recv_some(client.get(), payload.size(), 30s);
            writer.join();
            outcome[static_cast<std::size_t>(c)]
                = back == payload ? "intact" : "damaged, " + std::to_string(back.size()) + " bytes";
        });
    for (auto& client : clients)
        client.join();
    for (int c = 0; c < count; ++c)
        EXPECT_EQ(outcome[static_cast<std::size_t>(c)], "intact") << "connection " << c;
}

// The client ends only its sending side. The target's read loop can finish only if that end is
// passed on through the channel, and the answer can arrive only if the other direction stays open
// meanwhile.
TEST(TunnelLocal, HalfCloseReachesTheTargetAndItsAnswerStillComesBack)
{
    SSH_TEST_SERVERS(servers);
    // Reads everything, then answers with the byte count and closes.
    TcpServer target([](int fd) {
        std::size_t total = 0;
        char buf[4096];
        ssize_t n;
        // recv gives 0 once the client's half close has come through; until then the loop keeps
        // counting.
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            total += static_cast<std::size_t>(n);
        send_all(fd, "got " + std::to_string(total));
    });
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    auto id
        = s.start(local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(target.port())));
    ASSERT_TRUE(id) << id.error().text();
    ASSERT_TRUE(s.wait_state(*id, TunnelState::Running));
    Fd client = connect_local(port);
    ASSERT_TRUE(send_all(client.get(), std::string(100000, 'x')));
    ::shutdown(client.get(), SHUT_WR);
    // The answer is 10 bytes long while up to 100 are asked for, so extra bytes after it would
    // show in the comparison.
    EXPECT_EQ(recv_some(client.get(), 100, 10s), "got 100000");
    EXPECT_TRUE(closed_by_peer(client.get()));
}

// Many short connections in a row, each ended by one side right after its last bytes: those
// bytes still arrive, whichever side closes, while a terminal on the same session reads too.
TEST(TunnelLocal, ShortConnectionsEndedByEitherSideDeliverEveryByteBothWays)
{
    SSH_TEST_SERVERS(servers);
    // 'E': echoes to the end; 'S' + count: sends that many bytes and closes; 'R': reads to the
    // end and keeps what came.
    std::mutex mutex;
    // Filled by the target's handler and read by the test, so both take the mutex.
    std::vector<std::string> received;
    TcpServer target([&](int fd) {
        // Takes just the command byte and leaves what follows in the socket for the echo, the
        // count or the read loop.
        const std::string command = recv_some(fd, 1);
        if (command == "E")
            return echo(fd);
        if (command == "S") {
            // The count has a fixed width of six digits, so the handler knows where it ends: 1
            // arrives as "000001" and 32768 as "032768", and stoi drops the zeros.
            const std::string count = recv_some(fd, 6);
            send_all(fd, std::string(static_cast<std::size_t>(std::stoi(count)), 's'));
            return;
        }
        std::string got;
        char buf[65536];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            got.append(buf, static_cast<std::size_t>(n));
        std::lock_guard lock(mutex);
        received.push_back(std::move(got));
    });
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    auto terminal = s.manager->open_terminal(s.id, 80, 24);
    ASSERT_TRUE(terminal);
    const std::uint16_t port = free_port();
    auto id
        = s.start(local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(target.port())));
    ASSERT_TRUE(id) << id.error().text();
    ASSERT_TRUE(s.wait_state(*id, TunnelState::Running));
    struct Case {
        const char* name;
        std::size_t size; // of the payload
    };
    // Sizes below, at and above what one read of a socket or a packet holds.
    const Case cases[] = { { "one byte", 1 }, { "a packet", 32 * 1024 },
        { "more than the first window", 100000 } };
    for (const auto& c : cases) {
        std::string payload(c.size, '\0');
        // The size shifts the letters, so payloads of different cases start differently: size 1
        // starts with 'b', since (0 + 1) % 26 is 1.
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>('a' + (i * 7 + c.size) % 26);
        // Repeated because the order in which the last bytes and the close arrive can differ from
        // run to run.
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            {
                // The client closes first, once its echo came back.
                Fd client = connect_local(port);
                ASSERT_TRUE(client);
                ASSERT_TRUE(send_all(client.get(), "E" + payload));
                ASSERT_EQ(recv_some(client.get(), payload.size()), payload);
            }
            {
                // The target closes first, right after its bytes.
                Fd client = connect_local(port);
                ASSERT_TRUE(client);
                ASSERT_TRUE(send_all(client.get(), fmt::format("S{:06}", c.size)));
                // Asks for one byte more than was sent, so a surplus byte would be seen; the
                // target's close ends the read.
                ASSERT_EQ(recv_some(client.get(), c.size + 1), std::string(c.size, 's'));
                EXPECT_TRUE(closed_by_peer(client.get()));
            }
            {
                // The client closes right after its bytes, reading nothing.
                Fd client = connect_local(port);
                ASSERT_TRUE(client);
                ASSERT_TRUE(send_all(client.get(), "R" + payload));
            }
            // The client is gone by now and nothing comes back to it, so the target's own record
            // is the only proof of delivery. It is written only after the target has seen the end
            // of the stream.
            ASSERT_TRUE(eventually([&] {
                std::lock_guard lock(mutex);
                return !received.empty();
            }));
            std::lock_guard lock(mutex);
            // Only the 'R' command records anything and the list is emptied each round, so exactly
            // one entry is due.
            ASSERT_EQ(received.size(), 1u);
            EXPECT_TRUE(received.front() == payload) << received.front().size();
            // Without this, the next round's wait would be satisfied at once by the old entry.
            received.clear();
        }
    }
}

// The client stays silent until it has the whole greeting, so the tunnel has to open the channel
// and carry data down without waiting for a first byte from the client.
TEST(TunnelLocal, ATargetThatSpeaksFirstReachesTheClientBeforeItSendsAnything)
{
    SSH_TEST_SERVERS(servers);
    // More than a new channel's first window, sent before anything is read; then an echo.
    std::string greeting(100000, '\0');
    for (std::size_t i = 0; i < greeting.size(); ++i)
        greeting[i] = static_cast<char>('a' + (i * 7) % 26);
    // The handler holds greeting by reference, which works because greeting is declared before the
    // server and so outlives it.
    TcpServer target([&greeting](int fd) {
        if (send_all(fd, greeting))
            echo(fd);
    });
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    auto id
        = s.start(local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(target.port())));
    ASSERT_TRUE(id) << id.error().text();
    ASSERT_TRUE(s.wait_state(*id, TunnelState::Running));
    Fd client = connect_local(port);
    ASSERT_TRUE(client);
    EXPECT_EQ(recv_some(client.get(), greeting.size(), 10s), greeting);
    ASSERT_TRUE(send_all(client.get(), "and back"));
    EXPECT_EQ(recv_some(client.get(), 8), "and back");
}

// The listener accepts the client before the target is known to be reachable, so a refused target
// appears as a close on the client's socket and a "fail" line, while the tunnel itself reached
// Running.
TEST(TunnelLocal, RefusedTargetClosesTheClientAndLogsTheFailure)
{
    SSH_TEST_SERVERS(servers);
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    const std::uint16_t nothing = free_port();
    auto id = s.start(local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(nothing)));
    ASSERT_TRUE(id) << id.error().text();
    ASSERT_TRUE(s.wait_state(*id, TunnelState::Running));
    Fd client = connect_local(port);
    EXPECT_TRUE(closed_by_peer(client.get()));
    auto failed = s.wait_log(*id, "fail");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->level, tarvo_core::events::LogLevel::Error);
    ASSERT_TRUE(failed->message);
    // Only the prefix is fixed here; the reason after it is left open and printed if the check
    // fails.
    EXPECT_TRUE(failed->message->starts_with("channel_open_direct_tcpip: ")) << *failed->message;
    EXPECT_TRUE(s.wait_status(*id, [](const auto& st) { return st.active == 0; }));
}

TEST(TunnelLocal, BadSpecsFailWithTheParsersTextAndUseUpTheirNumber)
{
    SSH_TEST_SERVERS(servers);
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    struct Case {
        tunnel::TunnelSpec spec;
        std::string error;
    };
    // Each entry breaks one part of a spec: a host name where a socket address is needed, a target
    // without a port, an empty local address, an empty server port and an empty remote host.
    const std::vector<Case> cases = {
        { local_spec("localhost:8080", "h:1"),
            "Invalid bind address localhost:8080: invalid socket address syntax" },
        { local_spec("8080", "dbhost"), "Remote target \"dbhost\" must be host:port" },
        { local_spec("", "h:1"), "Local address is empty" },
        { remote_spec("host:", "h:1"),
            "Invalid server port: cannot parse integer from empty string" },
        { remote_spec("9000", ":5432"), "Remote host is empty" },
    };
    for (const auto& c : cases) {
        auto started = s.start(c.spec);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().text(), c.error);
    }
    TcpServer target(echo);
    auto a = s.start(local_spec("0", "127.0.0.1:" + std::to_string(target.port())));
    ASSERT_TRUE(a) << a.error().text();
    auto bad = s.start(local_spec("x", "h:1"));
    ASSERT_FALSE(bad);
    // A dynamic spec's target is not read; port 0 shows the port the system chose.
    auto b = s.start(dynamic_spec("127.0.0.1:0"));
    ASSERT_TRUE(b) << b.error().text();
    // The failed start between the two used up a number: if a were 7, the bad spec would take 8
    // and b would be 9.
    EXPECT_EQ(*b, *a + 2);
    auto shown = s.statuses(*b).front();
    EXPECT_EQ(shown.target, "SOCKS5");
    EXPECT_NE(shown.listen, "127.0.0.1:0");
    const auto chosen = static_cast<std::uint16_t>(std::stoi(shown.listen.substr(10)));
    EXPECT_TRUE(connect_local(chosen));
    // This session id was just made up and has no connection, so even a valid spec must fail.
    EXPECT_FALSE(run_on_core(s.manager->start_tunnel(SessionId::new_v4(), dynamic_spec("0"))));
}

// Starts one spec three times: while the port is held throughout, while it is released partway
// through the retries, and while the tunnel from the second start holds it.
TEST(TunnelLocal, BusyPortFailsAfterTheRetriesAndAPortFreedMeanwhileIsTaken)
{
    SSH_TEST_SERVERS(servers);
    TimingGuard timing;
    tunnel::timing().bind_retry_pause = 100ms;
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    std::uint16_t port = 0;
    Fd holder = listen_local(port);
    // No client connects in this test, so the target port is never contacted.
    const auto spec = local_spec("127.0.0.1:" + std::to_string(port), "127.0.0.1:9");
    const auto began = std::chrono::steady_clock::now();
    auto busy = s.start(spec);
    ASSERT_FALSE(busy);
    // Five pauses of 100 ms make only 500 ms, so this bound asks for more waiting than that before
    // the start gives up.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 550ms);
    EXPECT_EQ(busy.error().text(),
        "bind 127.0.0.1:" + std::to_string(port) + ": Address already in use (os error 98)");
    // The start occupies this thread while it retries, so the port has to be released from another
    // one. At 250 ms the release falls well inside the retry time measured above.
    std::thread release([&] {
        std::this_thread::sleep_for(250ms);
        holder.reset();
    });
    auto taken = s.start(spec);
    // Joined before anything else, since destroying a thread that is still joinable ends the
    // process.
    release.join();
    EXPECT_TRUE(taken) << taken.error().text();
    // A second equal spec fails to bind, and the session's list keeps one copy.
    auto twice = s.start(spec);
    EXPECT_FALSE(twice);
    EXPECT_EQ(s.manager->tunnel_specs(s.id).size(), 1u);
}

// Fills the limit of three, checks that a fourth connection is closed without a "connect" line,
// then frees one place and checks that it can be used again.
TEST(TunnelLocal, ConnectionsBeyondTheLimitAreClosedUnlogged)
{
    SSH_TEST_SERVERS(servers);
    TimingGuard timing;
    tunnel::timing().max_connections = 3;
    TcpServer target(echo);
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    auto id
        = s.start(local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(target.port())));
    ASSERT_TRUE(id);
    std::vector<Fd> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(connect_local(port));
        send_all(held.back().get(), "x");
        // The echoed byte shows that this connection is fully open and holds its place before the
        // next one is made.
        EXPECT_EQ(recv_some(held.back().get(), 1), "x");
    }
    Fd over = connect_local(port);
    EXPECT_TRUE(closed_by_peer(over.get()));
    std::size_t connects = 0;
    for (const auto& l : s.logs(*id))
        connects += std::string_view(l.event) == "connect";
    EXPECT_EQ(connects, 3u);
    held.pop_back();
    // The place is free only once the closed connection has been accounted for. Connecting earlier
    // could still meet the limit.
    EXPECT_TRUE(s.wait_status(*id, [](const auto& st) { return st.active == 2; }));
    Fd again = connect_local(port);
    send_all(again.get(), "y");
    EXPECT_EQ(recv_some(again.get(), 1), "y");
}

// Stops a tunnel with three live connections. The clients must see their sockets close, and the
// log must hold one line for the listener and one for each connection.
TEST(TunnelLocal, StopEndsOpenConnectionsWithTheirOwnLines)
{
    SSH_TEST_SERVERS(servers);
    TcpServer target(echo);
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    auto id
        = s.start(local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(target.port())));
    ASSERT_TRUE(id);
    std::vector<Fd> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connect_local(port));
        send_all(clients.back().get(), "z");
        // The round trip makes sure the channel is open, so the stop finds three established
        // connections and not half-made ones.
        EXPECT_EQ(recv_some(clients.back().get(), 1), "z");
    }
    ASSERT_TRUE(s.stop(*id));
    for (auto& c : clients)
        EXPECT_TRUE(closed_by_peer(c.get()));
    // The listener logs "shutdown" once, before the connections' own stop lines.
    EXPECT_TRUE(eventually([&] {
        // The counters start at zero on every attempt because the whole log is read again each
        // time.
        std::size_t stops = 0, shutdowns = 0;
        for (const auto& l : s.logs(*id)) {
            const std::string_view event = l.event;
            // A "stop" line counts only after the "shutdown" line. If one came before it, stops
            // would reach only 2 and the wait would fail, so the order is checked together with
            // the number.
            if (event == "stop" && l.message == "Tunnel stopped" && shutdowns == 1)
                ++stops;
            shutdowns += event == "shutdown";
        }
        return stops == 3 && shutdowns == 1;
    }));
    EXPECT_TRUE(s.wait_status(*id, [](const auto& st) { return st.active == 0; }));
}

// One byte is echoed, then nothing moves in either direction, and the tunnel has to close the
// connection by itself after the limit.
TEST(TunnelLocal, IdleConnectionsEndAtTheIdleLimit)
{
    SSH_TEST_SERVERS(servers);
    TimingGuard timing;
    tunnel::timing().idle = 400ms;
    TcpServer target(echo);
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    auto id
        = s.start(local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(target.port())));
    ASSERT_TRUE(id);
    Fd client = connect_local(port);
    send_all(client.get(), "a");
    EXPECT_EQ(recv_some(client.get(), 1), "a");
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(closed_by_peer(client.get(), 5s));
    // The bound is a little under the 400 ms limit because the idle time runs from the last byte,
    // which passed shortly before began was taken.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 350ms);
    EXPECT_TRUE(s.wait_log(*id, "close"));
}

// Bytes that only come down, written to the client as they arrive, keep a connection from
// counting as idle.
TEST(TunnelLocal, AConnectionThatOnlyReceivesIsNotIdle)
{
    SSH_TEST_SERVERS(servers);
    TimingGuard timing;
    tunnel::timing().idle = 400ms;
    // Twelve bytes at 100 ms apart take about 1.2 s, three times the idle limit, while each gap
    // stays well below it. If only bytes from the client counted as activity, the connection would
    // be cut after about four.
    TcpServer target([](int fd) {
        for (int i = 0; i < 12; ++i) {
            std::this_thread::sleep_for(100ms);
            if (!send_all(fd, "d"))
                return;
        }
    });
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    auto id
        = s.start(local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(target.port())));
    ASSERT_TRUE(id);
    Fd client = connect_local(port);
    EXPECT_EQ(recv_some(client.get(), 12, 5s), std::string(12, 'd'));
    EXPECT_TRUE(s.wait_status(*id, [](const auto& st) { return st.bytes_down == 12; }));
}

// Ends the session with a local and a dynamic tunnel still up. Both must be reported as Stopped,
// not as failed, and leave the manager's table.
TEST(TunnelLocal, DisconnectStopsTheSessionsTunnels)
{
    SSH_TEST_SERVERS(servers);
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    auto a = s.start(local_spec("0", "127.0.0.1:9"));
    auto b = s.start(dynamic_spec("0"));
    ASSERT_TRUE(a && b);
    s.manager->disconnect(s.id);
    // Read without waiting, so disconnect must have sent the final statuses before it returned.
    EXPECT_EQ(s.statuses(*a).back().state, TunnelState::Stopped);
    EXPECT_EQ(s.statuses(*b).back().state, TunnelState::Stopped);
    // The table is shared with the manager, so its mutex is held while it is read.
    std::lock_guard lock(s.manager->tunnel_table()->mutex);
    EXPECT_TRUE(s.manager->tunnel_table()->tunnels.empty());
}

} // namespace

// Tunnels and their session: saved tunnels started at connect, retried while the port is
// busy and started again after a reconnect; a session killed under many connections; an
// opening the server never answers while the session's terminal keeps working; and the
// backlog cap of a connection whose local peer stopped reading.

#include "tunnel_fixture.hpp"

#include "tarvo-core/ssh/exec.hpp"
#include "tarvo-core/tunnel/open_channel.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <thread>

namespace {

using namespace tunnel_test;
using tunnel::TunnelState;

/// The tunnels of the session that are live now.
std::vector<tunnel::TunnelStatus> live(TunnelSession& s)
{
    std::map<tunnel::TunnelId, tunnel::TunnelStatus> last;
    for (const auto& e : s.sink->events())
        if (auto* st = std::get_if<ssh::event::TunnelStatusEvent>(&e))
            last[st->status->id] = *st->status;
    std::vector<tunnel::TunnelStatus> out;
    for (const auto& [id, st] : last)
        if (st.live())
            out.push_back(st);
    return out;
}

void kill_server_side(TunnelSession& s)
{
    auto handle = s.manager->handle_of(s.id);
    ASSERT_TRUE(handle);
    [[maybe_unused]] auto killed
        = ssh::exec::exec_with_stdin_capture(*handle, "kill -9 $PPID", std::nullopt, 3s);
}

TEST(TunnelSession, SavedTunnelsStartAtConnectRetryWhileBusyAndReturnAfterAReconnect)
{
    SSH_TEST_SERVERS(servers);
    TimingGuard timing;
    tunnel::timing().bind_retry_pause = 20ms;
    ssh::SshManager::Timing manager_timing;
    manager_timing.reconnect_interval = 200ms;
    manager_timing.tunnel_restart = 500ms;
    TcpServer target(echo);
    TunnelSession s(servers, manager_timing);
    std::uint16_t busy_port = 0;
    Fd holder = listen_local(busy_port);
    const std::uint16_t free = free_port();
    const auto busy
        = local_spec(std::to_string(busy_port), "127.0.0.1:" + std::to_string(target.port()));
    const auto ok = local_spec(std::to_string(free), "127.0.0.1:" + std::to_string(target.port()));
    auto spec = key_spec(servers.key, servers.port);
    spec.tunnels = { busy, ok };
    s.manager->enable_auto_reconnect(s.id, spec);
    ASSERT_TRUE(s.connect(servers, { busy, ok }));
    ASSERT_TRUE(s.wait_connect_log("Tunnel started [tun-"));
    ASSERT_TRUE(s.wait_connect_log("Tunnel start failed (local " + std::to_string(busy_port)
        + "): bind 127.0.0.1:" + std::to_string(busy_port)
        + ": Address already in use (os error 98); will retry"));
    EXPECT_EQ(s.manager->tunnel_specs(s.id), (std::vector<tunnel::TunnelSpec> { busy, ok }));
    // Once the port is free the periodic run starts it; the running one is left alone.
    holder.reset();
    EXPECT_TRUE(eventually([&] { return live(s).size() == 2; }));
    // The connect log line of a start may come just after its status.
    auto started = [&] {
        std::size_t n = 0;
        for (const auto& line : s.connect_logs())
            n += line.starts_with("Tunnel started [tun-");
        return n;
    };
    EXPECT_TRUE(eventually([&] { return started() >= 2; }));
    EXPECT_EQ(started(), 2u);

    // A tunnel started on request joins the list of this connection only.
    const std::uint16_t asked_port = free_port();
    const auto asked
        = local_spec(std::to_string(asked_port), "127.0.0.1:" + std::to_string(target.port()));
    ASSERT_TRUE(s.start(asked));
    EXPECT_EQ(s.manager->tunnel_specs(s.id), (std::vector<tunnel::TunnelSpec> { busy, ok, asked }));

    // The session is lost: its tunnels fail, and the host's own come back with the reconnect,
    // which saves the host's list afresh.
    kill_server_side(s);
    ASSERT_TRUE(s.sink->wait_kind<ssh::event::SessionEnded>());
    EXPECT_TRUE(eventually([&] { return live(s).empty(); }));
    for (const auto& e : s.sink->events()) {
        auto* st = std::get_if<ssh::event::TunnelStatusEvent>(&e);
        if (st && st->status->state == TunnelState::Failed) {
            EXPECT_EQ(st->status->last_error, "the SSH connection was lost");
        }
    }
    ASSERT_TRUE(eventually([&] { return live(s).size() == 2; }, 20s));
    Fd client = connect_local(free);
    send_all(client.get(), "after the reconnect");
    EXPECT_EQ(recv_some(client.get(), 19), "after the reconnect");
    EXPECT_EQ(s.manager->tunnel_specs(s.id), (std::vector<tunnel::TunnelSpec> { busy, ok }));
    std::this_thread::sleep_for(4 * manager_timing.tunnel_restart);
    EXPECT_EQ(live(s).size(), 2u) << "the tunnel asked for on the lost connection stays down";
    s.manager->disconnect(s.id);
    EXPECT_TRUE(live(s).empty());
}

TEST(TunnelSession, AKilledSessionEndsEveryConnectionAndLeaksNoDescriptor)
{
    SSH_TEST_SERVERS(servers);
    TcpServer target(echo);
    {
        // The runtime, the resolver and the crypto library keep descriptors for the life of
        // the process; they are opened by a first session before counting.
        TunnelSession warm(servers);
        ASSERT_TRUE(warm.connect(servers));
        auto id = warm.start(local_spec("0", "127.0.0.1:" + std::to_string(target.port())));
        ASSERT_TRUE(id);
        warm.manager->disconnect(warm.id);
    }
    const std::size_t before = open_fds();
    {
        TunnelSession s(servers);
        ASSERT_TRUE(s.connect(servers));
        const std::uint16_t port = free_port();
        auto id = s.start(
            local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(target.port())));
        ASSERT_TRUE(id);
        std::vector<Fd> clients;
        for (int i = 0; i < 200; ++i) {
            clients.push_back(connect_local(port));
            ASSERT_TRUE(clients.back());
            send_all(clients.back().get(), "1");
        }
        for (auto& c : clients)
            EXPECT_EQ(recv_some(c.get(), 1), "1");
        EXPECT_TRUE(s.wait_status(*id, [](const auto& st) { return st.active == 200; }));
        kill_server_side(s);
        for (auto& c : clients)
            EXPECT_TRUE(closed_by_peer(c.get()));
        EXPECT_TRUE(s.wait_state(*id, TunnelState::Failed));
        EXPECT_TRUE(s.wait_status(*id, [](const auto& st) { return st.active == 0; }));
        clients.clear();
        s.manager->disconnect(s.id);
    }
    EXPECT_TRUE(eventually([&] { return open_fds() <= before; })) << open_fds() << " > " << before;
}

TEST(TunnelSession, AnOpeningTheServerNeverAnswersDoesNotStopTheTerminal)
{
    SSH_TEST_SERVERS(servers);
    TimingGuard timing;
    // Long enough that a loaded machine still echoes while the opening hangs.
    tunnel::timing().channel_open = 2500ms;
    // A listener whose accept queue is full: the server's connect to it never completes,
    // so it never answers the channel opening.
    std::uint16_t stuck = 0;
    Fd full = listen_local(stuck, 0);
    std::vector<Fd> fillers;
    for (int i = 0; i < 4; ++i) {
        Fd f(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(stuck);
        ::connect(f.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(std::move(f));
    }
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    auto terminal = s.manager->open_terminal(s.id, 80, 24);
    ASSERT_TRUE(terminal);
    const std::uint16_t port = free_port();
    auto id = s.start(local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(stuck)));
    ASSERT_TRUE(id);
    Fd client = connect_local(port);
    const auto began = std::chrono::steady_clock::now();
    // While the opening hangs, the terminal's echo keeps coming.
    std::this_thread::sleep_for(300ms);
    s.manager->write_terminal(*terminal, "echo still-here-$((40+2))\n");
    EXPECT_TRUE(eventually(
        [&] {
            return s.sink->terminal_output(*terminal).find("still-here-42") != std::string::npos;
        },
        2s));
    // Nor does it hold up the openings of other connections on the session.
    TcpServer echo_target(echo);
    auto other = s.start(local_spec("0", "127.0.0.1:" + std::to_string(echo_target.port())));
    ASSERT_TRUE(other);
    const auto other_port
        = static_cast<std::uint16_t>(std::stoi(s.statuses(*other).front().listen.substr(10)));
    Fd quick = connect_local(other_port);
    send_all(quick.get(), "q");
    EXPECT_EQ(recv_some(quick.get(), 1, 2s), "q");
    auto failed = s.wait_log(*id, "fail", std::nullopt, 10s);
    ASSERT_TRUE(failed);
    EXPECT_EQ(
        failed->message, "channel_open_direct_tcpip: channel open timed out after 2.5s (retry)");
    EXPECT_GE(std::chrono::steady_clock::now() - began, 4900ms);
    EXPECT_TRUE(closed_by_peer(client.get()));
}

TEST(TunnelSession, ALocalPeerThatStopsReadingIsCutAtTheBacklogCap)
{
    SSH_TEST_SERVERS(servers);
    TimingGuard timing;
    tunnel::timing().backlog_cap = 4 << 20;
    // Sends far more than the cap and the socket buffers can hold.
    TcpServer source([](int fd) {
        const std::string chunk(1 << 20, 's');
        for (int i = 0; i < 256; ++i)
            if (!send_all(fd, chunk))
                return;
    });
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    auto id
        = s.start(local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(source.port())));
    ASSERT_TRUE(id);
    Fd client = connect_local(port);
    const int small = 64 * 1024;
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Reading nothing, the client is cut off; what it then reads ends well before 256 MiB.
    ASSERT_TRUE(s.wait_log(*id, "close", std::nullopt, 30s));
    std::size_t total = 0;
    const std::string rest = recv_some(client.get(), 256u << 20, 20s);
    total += rest.size();
    EXPECT_LT(total, 64u << 20);
    EXPECT_TRUE(closed_by_peer(client.get()));
}

TEST(TunnelSession, ASlowReaderGetsEveryByteWhileTheChannelWaitsForIt)
{
    SSH_TEST_SERVERS(servers);
    TimingGuard timing;
    tunnel::timing().backlog_cap = 1 << 20;
    const std::size_t total = 24 << 20;
    TcpServer source([&](int fd) { send_all(fd, std::string(total, 'q')); });
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    auto id
        = s.start(local_spec(std::to_string(port), "127.0.0.1:" + std::to_string(source.port())));
    ASSERT_TRUE(id);
    Fd client = connect_local(port);
    // Far slower than the session: the backlog would pass the cap many times over.
    std::size_t got = 0;
    char buf[256 * 1024];
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (got < total && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::recv(client.get(), buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(got, total);
}

TEST(TunnelSession, AChannelDroppedOutsideTheRuntimeIsStillClosed)
{
    SSH_TEST_SERVERS(servers);
    std::promise<bool> ended;
    TcpServer target([&](int fd) {
        char c;
        ended.set_value(::recv(fd, &c, 1, 0) == 0);
    });
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    auto handle = s.manager->handle_of(s.id);
    ASSERT_TRUE(handle);
    const std::string host = "127.0.0.1";
    auto channel
        = run_on_core(tunnel::open_channel_with_retry(*handle, host, target.port(), host, 1));
    ASSERT_TRUE(channel) << channel.error();
    // Dropped on this thread, which runs no runtime.
    {
        auto stream
            = tunnel::drained_stream(std::move(*channel), tarvo_core::runtime::handle().executor());
    }
    auto future = ended.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(future.get());
}

/// What the reading side of a drained stream saw.
struct CapRun {
    bool overflow_raised = false;
    std::size_t read = 0;
    std::string read_error;
};

/// Opens a channel to `port` and waits, reading nothing, until the backlog holds `cap`
/// bytes (reported through `filled`); then waits for the overflow and reads what is queued.
asio::awaitable<CapRun> fill_then_read(const std::shared_ptr<ssh::SessionHandle>* handle,
    std::uint16_t port, std::size_t cap, std::promise<std::size_t>* filled)
{
    CapRun out;
    const std::string host = "127.0.0.1";
    auto channel = co_await tunnel::open_channel_with_retry(*handle, host, port, host, 1);
    if (!channel) {
        out.read_error = channel.error();
        filled->set_value(0);
        co_return out;
    }
    auto executor = co_await asio::this_coro::executor;
    auto stream = tunnel::drained_stream_with_cap(std::move(*channel), cap, executor);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    asio::steady_timer timer(executor);
    while (stream->backlog() < cap && std::chrono::steady_clock::now() < deadline) {
        timer.expires_after(10ms);
        co_await timer.async_wait(asio::use_awaitable);
    }
    timer.expires_after(200ms);
    co_await timer.async_wait(asio::use_awaitable);
    filled->set_value(stream->backlog());
    out.overflow_raised = co_await stream->overflow_signal().wait();
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        auto got = co_await stream->read_some(buffer);
        if (got.error) {
            out.read_error = got.error.message();
            break;
        }
        out.read += got.bytes;
    }
    co_return out;
}

TEST(TunnelSession, TheBacklogCapIsExactAndAnOverflowEndsTheReadsWithItsError)
{
    SSH_TEST_SERVERS(servers);
    const std::size_t cap = 1 << 20;
    std::promise<int> peer_fd;
    TcpServer source([&](int fd) {
        send_all(fd, std::string(cap, 'c'));
        peer_fd.set_value(fd);
        char c;
        while (::recv(fd, &c, 1, 0) > 0) { }
    });
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    auto handle = s.manager->handle_of(s.id);
    ASSERT_TRUE(handle);
    std::promise<std::size_t> filled;
    auto filled_future = filled.get_future();
    auto peer_future = peer_fd.get_future();
    auto run = asio::co_spawn(tarvo_core::runtime::handle().executor(),
        fill_then_read(&*handle, source.port(), cap, &filled), asio::use_future);
    ASSERT_EQ(filled_future.wait_for(20s), std::future_status::ready);
    // Exactly the cap is still accepted.
    EXPECT_EQ(filled_future.get(), cap);
    ASSERT_EQ(peer_future.wait_for(5s), std::future_status::ready);
    const int fd = peer_future.get();
    ASSERT_TRUE(send_all(fd, "!"));
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
    const CapRun result = run.get();
    EXPECT_TRUE(result.overflow_raised);
    EXPECT_EQ(result.read, cap);
    EXPECT_EQ(result.read_error, "forwarded connection closed: local peer stopped reading");
}

} // namespace

// Remote forwards on the real sshd: connections made on the server come back to a local
// target; refusals by a server that allows local forwards only; a port of 0; an overlapping
// start of the same port; unreachable targets; the cancel at stop; requests made between
// the session's keep-alive probes.

#include "tunnel_fixture.hpp"

namespace {

using namespace tunnel_test;
using tunnel::TunnelState;

std::string http_get(std::uint16_t port)
{
    return run_command(
        "curl -s -S --max-time 20 http://127.0.0.1:" + std::to_string(port) + "/ 2>&1");
}

TEST(TunnelRemote, ServerSideConnectionsReachTheLocalTargetUntilStopped)
{
    SSH_TEST_SERVERS(servers);
    HttpServer web;
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    auto id = s.start(remote_spec(
        "127.0.0.1:" + std::to_string(port), " 127.0.0.1:" + std::to_string(web.port()) + " "));
    ASSERT_TRUE(id) << id.error().text();
    ASSERT_TRUE(s.wait_state(*id, TunnelState::Running));
    const auto running = s.statuses(*id).back();
    EXPECT_EQ(running.listen, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(running.target, "127.0.0.1:" + std::to_string(web.port()));
    auto listen = s.wait_log(*id, "listen");
    ASSERT_TRUE(listen);
    EXPECT_EQ(listen->message,
        "Remote forward up on 127.0.0.1:" + std::to_string(port) + "; forwarding to "
            + running.target);
    EXPECT_EQ(http_get(port), "hello from the target\n");
    EXPECT_EQ(http_get(port), "hello from the target\n");
    EXPECT_TRUE(s.wait_status(*id, [](const auto& st) {
        return st.connections == 2 && st.active == 0 && st.bytes_down > 0 && st.bytes_up > 0;
    }));
    ASSERT_TRUE(s.stop(*id));
    EXPECT_EQ(s.statuses(*id).back().state, TunnelState::Stopped);
    EXPECT_TRUE(s.wait_log(*id, "shutdown"));
    // The cancel reached the server: nothing listens there any more.
    EXPECT_TRUE(eventually([&] { return !connect_local(port); }));
}

TEST(TunnelRemote, RefusedForwardFailsWithTheServersAdvice)
{
    SSH_TEST_SERVERS(servers);
    TORVANE_SERVER_ENV(local_only, "TEST_SSH_LOCALFWD_PORT");
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers, {}, static_cast<std::uint16_t>(std::stoi(local_only))));
    auto id = s.start(remote_spec("19090", "127.0.0.1:1"));
    ASSERT_TRUE(id) << id.error().text();
    ASSERT_TRUE(s.wait_state(*id, TunnelState::Failed));
    EXPECT_EQ(s.statuses(*id).back().last_error,
        "Server refused tcpip-forward on localhost:19090; check sshd_config's "
        "`AllowTcpForwarding` / `GatewayPorts`");
    // A stop of the failed tunnel still forgets its spec, so no periodic start brings it back.
    EXPECT_EQ(s.manager->tunnel_specs(s.id).size(), 1u);
    EXPECT_FALSE(s.stop(*id));
    EXPECT_TRUE(s.manager->tunnel_specs(s.id).empty());
    // Local forwards still work on that session.
    TcpServer target(echo);
    auto local = s.start(local_spec("0", "127.0.0.1:" + std::to_string(target.port())));
    EXPECT_TRUE(local) << local.error().text();
}

TEST(TunnelRemote, PortZeroIsRegisteredAndShownAsTheServersChoice)
{
    SSH_TEST_SERVERS(servers);
    HttpServer web;
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    auto id = s.start(remote_spec("127.0.0.1:0", "127.0.0.1:" + std::to_string(web.port())));
    ASSERT_TRUE(id) << id.error().text();
    ASSERT_TRUE(s.wait_state(*id, TunnelState::Running));
    const std::string listen = s.statuses(*id).back().listen;
    ASSERT_TRUE(listen.starts_with("127.0.0.1:"));
    const auto port = static_cast<std::uint16_t>(std::stoi(listen.substr(10)));
    ASSERT_NE(port, 0);
    EXPECT_EQ(http_get(port), "hello from the target\n");
}

TEST(TunnelRemote, ForwardsStartAndStopBetweenTheSessionsKeepAliveProbes)
{
    SSH_TEST_SERVERS(servers);
    HttpServer web;
    TunnelSession s(servers);
    // A keep-alive probe after each second without a byte from the server; its answer comes
    // in the slot where libssh keeps the answer of a forward's request too.
    s.watch = 2s;
    ASSERT_TRUE(s.connect(servers));
    std::this_thread::sleep_for(2500ms);
    const std::uint16_t port = free_port();
    auto id = s.start(remote_spec(
        "127.0.0.1:" + std::to_string(port), "127.0.0.1:" + std::to_string(web.port())));
    ASSERT_TRUE(id) << id.error().text();
    ASSERT_TRUE(s.wait_state(*id, TunnelState::Running))
        << s.statuses(*id).back().last_error.value_or("");
    EXPECT_EQ(http_get(port), "hello from the target\n");
    auto second = s.start(remote_spec("127.0.0.1:0", "127.0.0.1:" + std::to_string(web.port())));
    ASSERT_TRUE(second) << second.error().text();
    ASSERT_TRUE(s.wait_state(*second, TunnelState::Running))
        << s.statuses(*second).back().last_error.value_or("");
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(s.stop(*id));
    // The cancel reached the server: nothing listens there any more.
    EXPECT_TRUE(eventually([&] { return !connect_local(port); }));
    EXPECT_TRUE(s.manager->is_connected(s.id));
}

TEST(TunnelRemote, AnOverlappingStartOfTheSamePortLeavesTheRunningForwardAlone)
{
    SSH_TEST_SERVERS(servers);
    HttpServer web;
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    const auto spec = remote_spec(
        "127.0.0.1:" + std::to_string(port), "127.0.0.1:" + std::to_string(web.port()));
    auto first = s.start(spec);
    ASSERT_TRUE(first);
    ASSERT_TRUE(s.wait_state(*first, TunnelState::Running));
    auto second = s.start(spec);
    ASSERT_TRUE(second);
    ASSERT_TRUE(s.wait_state(*second, TunnelState::Failed));
    EXPECT_EQ(http_get(port), "hello from the target\n");
    EXPECT_EQ(s.statuses(*first).back().connections, 1u);
}

TEST(TunnelRemote, UnreachableTargetsCountTheConnectionAndCloseIt)
{
    SSH_TEST_SERVERS(servers);
    TunnelSession s(servers);
    ASSERT_TRUE(s.connect(servers));
    const std::uint16_t port = free_port();
    const std::uint16_t closed = free_port();
    auto id = s.start(
        remote_spec("127.0.0.1:" + std::to_string(port), "127.0.0.1:" + std::to_string(closed)));
    ASSERT_TRUE(id);
    ASSERT_TRUE(s.wait_state(*id, TunnelState::Running));
    Fd client = connect_local(port);
    ASSERT_TRUE(client);
    EXPECT_TRUE(closed_by_peer(client.get()));
    EXPECT_TRUE(s.wait_status(*id, [](const auto& st) { return st.connections == 1; }));
    // Names that do not resolve fail the same way.
    auto named = s.start(remote_spec("127.0.0.1:0", "no-such-host.invalid:80"));
    ASSERT_TRUE(named);
    ASSERT_TRUE(s.wait_state(*named, TunnelState::Running));
    const auto bound
        = static_cast<std::uint16_t>(std::stoi(s.statuses(*named).back().listen.substr(10)));
    Fd other = connect_local(bound);
    EXPECT_TRUE(closed_by_peer(other.get()));
}

} // namespace

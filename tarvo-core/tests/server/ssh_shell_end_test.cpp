// How a shell that the server ends reaches the terminal and the session, whatever the size of
// what the server sends with the end: an exit status, an exit signal whose message is short,
// just under or well over the largest packet libssh reads (256 KiB), a channel closed without
// either, a disconnect with a short or a huge message. OpenSSH's sshd cannot be made to send
// these, so the server is one of the test's own (testing/ending_sshd.hpp, libssh's server).

#include "ssh_fixture.hpp"
#include "testing/ending_sshd.hpp"

namespace {

using namespace ssh_test;
using tarvo_core::model::SessionId;
using Clock = std::chrono::steady_clock;

struct Ending {
    const char* user; // tells the server how to end the shell
    // The terminal reports an ended shell, not a lost link; either, when the server closes
    // its socket right behind a packet that is refused.
    std::optional<bool> shell_ended;
    bool session_stays; // the link is left for the window to close (it closes an ended shell's)
};

// An end that hangs stays for minutes; this bound only tells an end from a hang.
constexpr auto END_BOUND = 3s;

TEST(SshShellEnd, EveryWayAServerEndsAShellEndsTheTerminalAtOnce)
{
    const Ending endings[] = {
        { "status-3", true, true },
        { "signal-16", true, true },
        { "signal-200000", true, true },
        // Past the largest packet libssh reads: it gives the session up, and so do we.
        { "signal-300000", true, false },
        { "signal-1048576", true, false },
        { "close", true, true },
        { "disconnect-16", false, false },
        { "disconnect-1048576", std::nullopt, false },
    };
    torvane_testing::EndingSshd server;
    ASSERT_NE(server.port(), 0);
    ssh::SshManager::Timing timing;
    timing.reconnect_interval = 300ms;
    for (const auto& e : endings) {
        SCOPED_TRACE(e.user);
        auto store = std::make_shared<MemoryKnownHosts>();
        store->entries.push_back(
            { "127.0.0.1", server.port(), { server.fingerprint(), "ssh-ed25519" }, false });
        auto sink = std::make_shared<RecordingSink>();
        auto manager = ssh::SshManager::with_timing(tarvo_core::runtime::handle(), store, timing);
        const auto id = SessionId::new_v4();
        const auto spec = password_spec(server.port(), e.user, "any");
        manager->enable_auto_reconnect(id, spec);
        manager->connect(id, spec, sink);
        ASSERT_TRUE(sink->wait_kind<ssh::event::Connected>()) << sink->all_text();
        auto terminal = manager->open_terminal(id, 80, 24);
        ASSERT_TRUE(terminal.has_value()) << terminal.error().text();
        const auto ready_by = Clock::now() + 10s;
        while (sink->terminal_output(*terminal).find("ready") == std::string::npos
            && Clock::now() < ready_by)
            std::this_thread::sleep_for(10ms);
        ASSERT_NE(sink->terminal_output(*terminal).find("ready"), std::string::npos);

        manager->write_terminal(*terminal, "x");
        auto closed = sink->wait_kind<ssh::event::TerminalClosed>(END_BOUND);
        ASSERT_TRUE(closed) << sink->all_text() << server.log();
        EXPECT_EQ(closed->terminal, *terminal);
        if (e.shell_ended) {
            EXPECT_EQ(closed->shell_ended, *e.shell_ended) << sink->all_text();
        }
        if (e.session_stays) {
            EXPECT_TRUE(manager->is_connected(id));
        } else {
            const auto gone_by = Clock::now() + END_BOUND;
            while (manager->is_connected(id) && Clock::now() < gone_by)
                std::this_thread::sleep_for(10ms);
            EXPECT_FALSE(manager->is_connected(id));
        }
        if (!e.session_stays && std::string_view(e.user).starts_with("signal-")) {
            // The server sees its client go: the connection is closed, not left open.
            const auto seen_by = Clock::now() + END_BOUND;
            const std::string gone = std::string("the client's connection ended (") + e.user;
            while (!server.when(gone) && Clock::now() < seen_by)
                std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(server.when(gone)) << server.log();
            EXPECT_NE(sink->all_text().find("The session ended: the server sent what the SSH "
                                            "library refuses (read_packet(): Packet len too high"),
                std::string::npos)
                << sink->all_text();
            // Ended for good: a server that sent it once would send it again.
            std::this_thread::sleep_for(timing.reconnect_interval * 3);
            EXPECT_EQ(sink->count<ssh::event::Connected>(), 1u) << sink->all_text();
            EXPECT_EQ(sink->count<ssh::event::SessionEnded>(), 0u);
        }
        manager->disconnect(id);
    }
}

} // namespace

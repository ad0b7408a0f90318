// A PostgreSQL connection through the test sshd, ours beside OpenSSH's client, same run:
//  1. the connection test with no tunnel held: our SSH session, its local forward and
//     `tarvo_db::test` through it, against `ssh -N -L` and `psql -c 'select 1'` through that
//     forward (median of 20; both end with the forward and the session closed);
//  2. bench/pg's 1,000,000 rows fetched into the result grid through our forward and through an
//     `ssh -N -L` forward with the same client, with `psql -At` through `ssh -L` beside them;
//  3. 1,000 sequential `select 1` round trips through each forward.
// Needs the TEST_SSH_* and TEST_PG_PORT / TEST_PASSWORD settings of scripts/test-servers.

#include "bench/common/ssh_session.hpp"

#include "tarvo-db/session.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace tunnel = tarvo_core::tunnel;
using namespace std::chrono_literals;

// Read from the steady clock, so a change of the system time during a run cannot skew a figure.
double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Binding with port 0 lets the kernel choose an unused loopback port, and getsockname reads that
// choice back into the same `addr`. The socket is closed again before returning: the port is
// picked, not held, so that the forward started next can bind it.
std::uint16_t free_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Makes a full TCP connect and closes it without sending anything. Success means that something
// listens on the port, which SshForward::start takes as the sign that the forward is up.
bool accepts(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

/// OpenSSH's client holding `-N -L port:127.0.0.1:target` until it is stopped.
struct SshForward {
    // -1 stands for no child. stop() must signal only a positive pid, since kill with -1 addresses
    // every process the user may signal.
    pid_t pid = -1;
    std::uint16_t port = 0;

    // Starts the child and polls its port for up to 30 seconds. After a false return the child may
    // still be running; stop() or the destructor ends it.
    bool start(std::uint16_t target)
    {
        port = free_port();
        const std::string forward = std::to_string(port) + ":127.0.0.1:" + std::to_string(target);
        // Both strings are built before the fork, so the child has nothing left to do but exec.
        // main has checked that the variables are set, as a std::string cannot be made from a null
        // pointer.
        const std::string ssh_port = std::getenv("TEST_SSH_PORT");
        const std::string key = std::getenv("TEST_SSH_KEY");
        pid = ::fork();
        // _exit is reached only if execlp fails, and skips the destructors and stdio buffers
        // copied from the parent. ExitOnForwardFailure makes ssh quit instead of running on
        // without its forward.
        if (pid == 0) {
            ::execlp("ssh", "ssh", "-N", "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
                "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                "LogLevel=ERROR", "-o", "ExitOnForwardFailure=yes", "-i", key.c_str(), "-p",
                ssh_port.c_str(), "-L", forward.c_str(), "root@127.0.0.1",
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto end = Clock::now() + 30s;
        while (Clock::now() < end) {
            if (accepts(port))
                return true;
            // The wait is part of the timed connection test, so a short step keeps the polling
            // error to about a millisecond.
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Waits for the child to exit, so its shutdown counts in the timed test and no zombie remains.
    // With pid reset, the destructor's second call does nothing.
    void stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~SshForward() { stop(); }
};

/// Our session with a local forward to the target.
struct OurForward {
    bench_ssh::Session session;
    std::uint16_t port = 0;
    // Set only once the tunnel has started, so stop() knows whether there is one to end.
    std::optional<tunnel::TunnelId> tunnel;

    // The session must be connected before a tunnel can start on it. The result of start_tunnel is
    // awaited, so there is no port to poll here as SshForward does.
    bool start(std::uint16_t target)
    {
        if (!session.connect())
            return false;
        port = free_port();
        const tunnel::TunnelSpec spec { "127.0.0.1:" + std::to_string(port),
            "127.0.0.1:" + std::to_string(target), tunnel::TunnelKind::Local };
        auto started = session.wait(session.manager->start_tunnel(session.id, spec));
        if (!started)
            return false;
        tunnel = *started;
        return true;
    }
    // Ends the forward while its session is still connected, then the session itself. The outcome
    // of stop_tunnel is dropped because the disconnect follows either way.
    void stop()
    {
        if (tunnel)
            (void)session.wait(session.manager->stop_tunnel(*tunnel));
        tunnel.reset();
        session.manager->disconnect(session.id);
    }
};

// Holds the server's own port; the forward's port is passed separately through at(). TLS is off
// here as in psql's sslmode=disable, so neither side pays for encryption the other lacks.
tarvo_core::model::Database saved_pg(const std::string& password)
{
    tarvo_core::model::Database d;
    d.engine = tarvo_core::model::DbEngine::Postgres;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(std::getenv("TEST_PG_PORT")));
    d.user = "app";
    d.database = "appdb";
    d.password = password;
    d.ssl = tarvo_core::model::DbSsl::Disable;
    return d;
}

tarvo_db::Endpoint at(std::uint16_t port)
{
    return tarvo_db::Endpoint { "127.0.0.1", port, std::nullopt };
}

// Sorts its own copy, leaving the caller's order alone. An even count gives the upper of the two
// middle values: 20 runs yield v[10], the 11th smallest. An empty list gives -1, as when no psql
// fetch succeeded.
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The ratio is ours over the peer's, so below 1 means ours took less time: 40 ms against 80 ms
// prints 0.50. A peer figure of zero or less prints 0.00 instead of dividing.
void row(const char* what, double ours, double peer, const char* peer_name)
{
    std::printf("%-58s ours %9.2f ms  %s %9.2f ms  ratio %.2f\n", what, ours, peer_name, peer,
        peer > 0 ? ours / peer : 0.0);
}

/// Seconds to fetch the million rows into the grid through `port`; negative on failure.
double fetch_through(const tarvo_core::model::Database& saved, std::uint16_t port)
{
    auto session = tarvo_db::connect(saved, at(port));
    if (!session)
        return -1;
    auto& s = **session;
    // Started after connecting, so only the request and the fetch are timed. The result is in
    // milliseconds, the unit row() prints.
    const auto t0 = Clock::now();
    auto req = s.request("SELECT id, label, amount, at, even FROM bench_rows");
    auto fetched = tarvo_db::ops::fetch_grid(s.connection(), req);
    // A short grid counts as a failure, so a partial fetch cannot pass for a fast one. The count
    // must match the generate_series in main.
    if (!fetched || fetched->first.row_count() != 1000000)
        return -1;
    return ms_since(t0);
}

/// Milliseconds for 1,000 sequential `select 1` through `port`; negative on failure.
double round_trips_through(const tarvo_core::model::Database& saved, std::uint16_t port)
{
    auto session = tarvo_db::connect(saved, at(port));
    if (!session)
        return -1;
    const auto t0 = Clock::now();
    // Each query waits for its answer before the next is sent, so this measures latency: a total
    // of 250 ms means 0.25 ms a trip.
    for (int i = 0; i < 1000; ++i)
        if (!(*session)->run_impl("select 1", 1))
            return -1;
    return ms_since(t0);
}

} // namespace

int main(int argc, char** argv)
{
    const char* password = std::getenv("TEST_PASSWORD");
    if (!std::getenv("TEST_SSH_PORT") || !std::getenv("TEST_SSH_KEY")
        || !std::getenv("TEST_PG_PORT") || !password) {
        std::fprintf(stderr, "TEST_SSH_* and TEST_PG_PORT must be set (scripts/test-servers)\n");
        return 2;
    }
    // Sets the runs of part 1 only. atoi gives 0 for text that is not a number, and max lifts that
    // to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const auto saved = saved_pg(password);
    // Ends at "port=" on purpose: each use appends a port, the closing quote and its own -c
    // option.
    const std::string psql_conn_prefix = "PGPASSWORD='" + std::string(password)
        + "' psql -qAtX 'host=127.0.0.1 user=app dbname=appdb sslmode=disable port=";
    // Goes straight to the server, not through a tunnel, and keeps a table left by an earlier run.
    // The SQL uses $$ quotes because the shell argument around it is in single quotes. Row g = 2
    // is (2, name-2, 2.50, start + 2 s, true).
    if (std::system((psql_conn_prefix + std::to_string(saved.port)
            + "' -c 'CREATE TABLE IF NOT EXISTS bench_rows AS SELECT g::int8 AS id, "
              "$$name-$$ || g AS label, (g * 1.25)::numeric(12,2) AS amount, "
              "timestamptz $$2024-01-01$$ + g * interval $$1 second$$ AS at, "
              "(g % 2 = 0) AS even FROM generate_series(1, 1000000) g' >/dev/null")
                        .c_str())
        != 0) {
        std::fprintf(stderr, "the table bench_rows was not made\n");
        return 1;
    }

    // 1. The connection test with nothing held.
    std::vector<double> ours_test, peer_test;
    for (int i = 0; i < runs; ++i) {
        {
            // The clock starts before the session exists and is read after stop(), so setup and
            // teardown both count.
            const auto t0 = Clock::now();
            OurForward f;
            if (!f.start(saved.port) || !tarvo_db::test(saved, at(f.port))) {
                std::fprintf(stderr, "our connection test through the host failed\n");
                return 1;
            }
            f.stop();
            ours_test.push_back(ms_since(t0));
        }
        {
            const auto t0 = Clock::now();
            SshForward f;
            // psql runs only once the forward accepts connections.
            if (!f.start(saved.port)
                || std::system(
                       (psql_conn_prefix + std::to_string(f.port) + "' -c 'select 1' >/dev/null")
                           .c_str())
                    != 0) {
                std::fprintf(stderr, "ssh -L with psql failed\n");
                return 1;
            }
            f.stop();
            peer_test.push_back(ms_since(t0));
        }
    }
    row("connection test through the host, nothing held (median)", median(ours_test),
        median(peer_test), "ssh -N -L + psql");

    // 2 and 3. Through a held forward: ours and OpenSSH's, the same client on both.
    OurForward ours;
    SshForward peer;
    if (!ours.start(saved.port) || !peer.start(saved.port)) {
        std::fprintf(stderr, "a forward did not start\n");
        return 1;
    }
    std::vector<double> ours_fetch, peer_fetch, psql_fetch, ours_rt, peer_rt;
    for (int i = 0; i < 3; ++i) {
        ours_fetch.push_back(fetch_through(saved, ours.port));
        peer_fetch.push_back(fetch_through(saved, peer.port));
        const auto t0 = Clock::now();
        // Times a whole psql process, with its start and connect, which fetch_through leaves out.
        // Only successful runs are recorded.
        if (std::system((psql_conn_prefix + std::to_string(peer.port)
                + "' -c 'SELECT id, label, amount, at, even FROM bench_rows' "
                  ">/dev/null")
                            .c_str())
            == 0)
            psql_fetch.push_back(ms_since(t0));
        ours_rt.push_back(round_trips_through(saved, ours.port));
        peer_rt.push_back(round_trips_through(saved, peer.port));
    }
    row("1,000,000 rows into the grid through the forward", median(ours_fetch), median(peer_fetch),
        "ssh -L   ");
    std::printf("%-58s psql -At through ssh -L %.2f ms\n", "", median(psql_fetch));
    row("1,000 sequential select 1 through the forward", median(ours_rt), median(peer_rt),
        "ssh -L   ");
    ours.stop();
    peer.stop();
    return 0;
}

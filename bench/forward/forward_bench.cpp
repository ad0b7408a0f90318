// Port forwarding beside OpenSSH's ssh client, same sshd, same targets, same run:
//   1 GiB down and 1 GiB up through a local forward (MiB/s);
//   2,000 sequential connect, one-byte round trip, close (per second; the tools take turns
//   in blocks of 250 connections), twice: the client closing first (the target closes once it
//   sees the end), and the target closing first (it answers and closes; the client reads to
//   the end, then closes);
//   200 concurrent connections of 16 MiB each (aggregate MiB/s, p99 first byte, memory per
//   connection), through the local forward and through SOCKS5 on the dynamic forward;
//   terminal echo p95 on the same session while the 1 GiB download runs;
//   CPU time per MiB of the download of the threads that carry the forward (for ssh, its
//   process), which a busy machine disturbs less than the rate.
// Ours is one session of the engine with a terminal, a local and a dynamic forward; the
// peer is one `ssh -tt -L -D` process whose remote command echoes its terminal input.
// Needs the TEST_SSH_* settings of scripts/test-servers; without them it says so, exits 0.
//   forward_bench [MIB_EACH_WAY [CONNECTIONS [CONCURRENT]]]   defaults 1024 2000 200
// FORWARD_BENCH_ONLY=download or =connect runs that figure alone, to profile it.
// The two tools take turns, FORWARD_BENCH_ROUNDS times (3); each figure is the median of the
// rounds, beside Torvane's over the peer's ratio and the spread of the rounds' ratios.

#include "bench/common/ssh_session.hpp"

#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-core/ssh/manager.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace ssh = tarvo_core::ssh;
namespace tunnel = tarvo_core::tunnel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ----- sockets -----

int listen_on(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0)
        return -1;
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

std::uint16_t free_port()
{
    std::uint16_t port = 0;
    const int fd = listen_on(port);
    ::close(fd);
    return port;
}

int connect_to(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool send_all(int fd, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool recv_all(int fd, void* data, std::size_t n)
{
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

/// SOCKS5 CONNECT to 127.0.0.1:`port` on an open connection to the proxy.
bool socks5(int fd, std::uint16_t port)
{
    const unsigned char hello[] = { 5, 1, 0 };
    unsigned char answer[10];
    const unsigned char request[] = { 5, 1, 0, 1, 127, 0, 0, 1,
        static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port & 0xff) };
    return send_all(fd, hello, 3) && recv_all(fd, answer, 2) && answer[1] == 0
        && send_all(fd, request, sizeof request) && recv_all(fd, answer, 10) && answer[1] == 0;
}

// ----- the target: 'D' + 8-byte count sends that many bytes; 'U' reads to the end and
// answers the count; 'C' + one byte sends that byte back and closes; 'E' echoes -----

// It runs in a process of its own, so that its buffers and threads are not counted as the
// memory of the process carrying our tunnels.
class Target {
public:
    Target()
    {
        listener_ = listen_on(port_);
        pid_ = ::fork();
        if (pid_ == 0) {
            for (;;) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    ::_exit(0);
                std::thread([fd] { serve(fd); }).detach();
            }
        }
        ::close(listener_);
    }
    ~Target()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::uint16_t port() const { return port_; }

private:
    static void serve(int fd)
    {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char command = 0;
        if (!recv_all(fd, &command, 1)) {
            ::close(fd);
            return;
        }
        static const std::vector<char> zeros(1 << 20, 'z');
        std::vector<char> buf(1 << 20);
        if (command == 'D') {
            std::uint64_t count = 0;
            if (recv_all(fd, &count, 8))
                while (count > 0) {
                    const std::size_t n = std::min<std::uint64_t>(count, zeros.size());
                    if (!send_all(fd, zeros.data(), n))
                        break;
                    count -= n;
                }
        } else if (command == 'U') {
            std::uint64_t total = 0;
            ssize_t n;
            while ((n = ::recv(fd, buf.data(), buf.size(), 0)) > 0)
                total += static_cast<std::uint64_t>(n);
            send_all(fd, &total, 8);
        } else if (command == 'C') {
            char byte = 0;
            if (recv_all(fd, &byte, 1))
                send_all(fd, &byte, 1);
        } else {
            ssize_t n;
            while ((n = ::recv(fd, buf.data(), buf.size(), 0)) > 0)
                if (!send_all(fd, buf.data(), static_cast<std::size_t>(n)))
                    break;
        }
        ::close(fd);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// ----- one tool's ports and its terminal -----

struct Tool {
    std::string name;
    std::uint16_t local = 0; // local forward to the target
    std::uint16_t socks = 0; // dynamic forward
    /// Sends one byte to the terminal and waits until it comes back; false on time-out.
    std::function<bool()> echo;
    /// Resident memory of the process that carries the tunnels, in bytes.
    std::function<std::uint64_t()> rss;
    /// Seconds on a CPU so far of the threads that carry the tunnels.
    std::function<double()> cpu;
};

std::uint64_t rss_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
    std::uint64_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

/// Seconds on a CPU so far of `pid`'s threads but `except` (0 for none), from the
/// scheduler's nanosecond counts.
double cpu_seconds_of(pid_t pid, pid_t except)
{
    double total = 0;
    std::error_code error;
    const std::string skip = std::to_string(except);
    for (const auto& entry :
        std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (except != 0 && entry.path().filename() == skip)
            continue;
        std::ifstream in(entry.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns)
            total += static_cast<double>(ns) / 1e9;
    }
    return total;
}

int open_route(const Tool& tool, bool through_socks, std::uint16_t target)
{
    const int fd = connect_to(through_socks ? tool.socks : tool.local);
    if (fd < 0)
        return -1;
    if (through_socks && !socks5(fd, target)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

double download(const Tool& tool, std::uint16_t target, std::uint64_t bytes)
{
    const int fd = open_route(tool, false, target);
    const auto start = Clock::now();
    const char command = 'D';
    send_all(fd, &command, 1);
    send_all(fd, &bytes, 8);
    std::vector<char> buf(1 << 20);
    std::uint64_t got = 0;
    ssize_t n;
    while (got < bytes && (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0)
        got += static_cast<std::uint64_t>(n);
    const double took = seconds_since(start);
    ::close(fd);
    return got == bytes ? static_cast<double>(bytes) / 1048576.0 / took : 0;
}

double upload(const Tool& tool, std::uint16_t target, std::uint64_t bytes)
{
    const int fd = open_route(tool, false, target);
    const auto start = Clock::now();
    const char command = 'U';
    send_all(fd, &command, 1);
    std::vector<char> buf(1 << 20, 'u');
    std::uint64_t left = bytes;
    while (left > 0) {
        const std::size_t n = std::min<std::uint64_t>(left, buf.size());
        if (!send_all(fd, buf.data(), n))
            break;
        left -= n;
    }
    ::shutdown(fd, SHUT_WR);
    std::uint64_t counted = 0;
    recv_all(fd, &counted, 8);
    const double took = seconds_since(start);
    ::close(fd);
    return counted == bytes ? static_cast<double>(bytes) / 1048576.0 / took : 0;
}

/// Who ends a short connection: the client (it closes once the answer came; the target
/// closes after it), or the target (it closes after its answer; the client reads to the end).
enum class Closer { Client, Target };

/// Seconds for `count` sequential connect, one-byte round trip and close; negative on a
/// failure.
double round_trips(const Tool& tool, std::uint16_t target, int count, Closer closer)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const int fd = open_route(tool, false, target);
        const char message[] = { closer == Closer::Client ? 'E' : 'C', 'x' };
        char back = 0;
        if (fd < 0 || !send_all(fd, message, 2) || !recv_all(fd, &back, 1) || back != 'x')
            return -1;
        if (closer == Closer::Target && ::recv(fd, &back, 1, 0) != 0) {
            ::close(fd);
            return -1;
        }
        ::close(fd);
    }
    return seconds_since(start);
}

/// Both tools' connect rates over `count` connections each, taken in alternating blocks so
/// that a burst of load from elsewhere meets both; 0 for a tool that failed.
std::pair<double, double> paired_round_trips(const Tool& ours, const Tool& peer,
    std::uint16_t target, int count, bool ours_first, Closer closer)
{
    constexpr int BLOCK = 250;
    double mine = 0, theirs = 0;
    bool failed_mine = false, failed_theirs = false;
    for (int done = 0; done < count; done += BLOCK) {
        const int n = std::min(BLOCK, count - done);
        for (int turn = 0; turn < 2; ++turn) {
            const bool is_ours = (turn == 0) == ours_first;
            const double took = round_trips(is_ours ? ours : peer, target, n, closer);
            (is_ours ? failed_mine : failed_theirs) |= took < 0;
            (is_ours ? mine : theirs) += std::max(took, 0.0);
        }
    }
    return { failed_mine || mine <= 0 ? 0 : count / mine,
        failed_theirs || theirs <= 0 ? 0 : count / theirs };
}

struct ConcurrentFigures {
    double mib_per_s = 0;
    double p99_first_byte_ms = 0;
    std::uint64_t peak_rss = 0;
    bool complete = false;
};

/// The clients of the concurrent run, in a process of their own so that the memory of the
/// process carrying the tunnels is the tunnels' alone. Prints "mib_per_s p99_ms complete".
int run_clients(std::uint16_t port, bool through_socks, std::uint16_t target, int connections,
    std::uint64_t each)
{
    const Tool route { "clients", port, port, {}, {}, {} };
    std::vector<double> first_byte(static_cast<std::size_t>(connections), 1e9);
    std::atomic<std::uint64_t> total { 0 };
    std::vector<std::thread> clients;
    const auto start = Clock::now();
    for (int i = 0; i < connections; ++i)
        clients.emplace_back([&, i] {
            const auto began = Clock::now();
            const int fd = open_route(route, through_socks, target);
            if (fd < 0)
                return;
            const char command = 'D';
            send_all(fd, &command, 1);
            send_all(fd, &each, 8);
            std::vector<char> buf(64 * 1024);
            std::uint64_t got = 0;
            ssize_t n;
            bool first = true;
            while (got < each && (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0) {
                if (first) {
                    first_byte[static_cast<std::size_t>(i)]
                        = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
                    first = false;
                }
                got += static_cast<std::uint64_t>(n);
            }
            total += got;
            ::close(fd);
        });
    for (auto& c : clients)
        c.join();
    const double took = seconds_since(start);
    std::sort(first_byte.begin(), first_byte.end());
    std::printf("%f %f %d\n", static_cast<double>(total) / 1048576.0 / took,
        first_byte[static_cast<std::size_t>(connections * 99 / 100)],
        total == each * static_cast<std::uint64_t>(connections) ? 1 : 0);
    return 0;
}

std::string self_path;

ConcurrentFigures concurrent(
    const Tool& tool, bool through_socks, std::uint16_t target, int connections, std::uint64_t each)
{
    ConcurrentFigures out;
    std::atomic<bool> sampling { true };
    std::uint64_t peak = 0;
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak, tool.rss());
            std::this_thread::sleep_for(10ms);
        }
    });
    const std::string command = self_path + " clients "
        + std::to_string(through_socks ? tool.socks : tool.local) + " "
        + (through_socks ? "1" : "0") + " " + std::to_string(target) + " "
        + std::to_string(connections) + " " + std::to_string(each);
    if (FILE* p = ::popen(command.c_str(), "r")) {
        int complete = 0;
        if (std::fscanf(p, "%lf %lf %d", &out.mib_per_s, &out.p99_first_byte_ms, &complete) == 3)
            out.complete = complete == 1;
        ::pclose(p);
    }
    sampling = false;
    sampler.join();
    out.peak_rss = peak;
    return out;
}

/// p95 of terminal echoes (ms) sampled every 20 ms while a 1 GiB download runs.
std::pair<double, double> echo_under_load(
    const Tool& tool, std::uint16_t target, std::uint64_t bytes)
{
    std::vector<double> samples;
    std::atomic<bool> running { true };
    double rate = 0;
    std::thread load([&] {
        rate = download(tool, target, bytes);
        running = false;
    });
    std::this_thread::sleep_for(200ms);
    while (running) {
        const auto start = Clock::now();
        if (!tool.echo())
            break;
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(20ms);
    }
    load.join();
    if (samples.empty())
        return { 0, rate };
    std::sort(samples.begin(), samples.end());
    return { samples[samples.size() * 95 / 100], rate };
}

// ----- ours -----

using bench_ssh::BenchSink;
using bench_ssh::TrustAll;

struct Ours {
    std::shared_ptr<ssh::SshManager> manager;
    std::shared_ptr<BenchSink> sink = std::make_shared<BenchSink>(&manager);
    tarvo_core::model::SessionId id = tarvo_core::model::SessionId::new_v4();
    tarvo_core::model::TerminalId terminal;

    bool start(Tool& tool, std::uint16_t target)
    {
        manager = ssh::SshManager::with_runtime(
            tarvo_core::runtime::handle(), std::make_shared<TrustAll>());
        manager->connect(id, bench_ssh::test_spec(), sink);
        {
            std::unique_lock lock(sink->mutex);
            if (!sink->cv.wait_for(lock, 30s, [&] { return sink->connected || sink->failed; })
                || sink->failed)
                return false;
        }
        auto opened = manager->open_terminal(id, 80, 24);
        if (!opened)
            return false;
        terminal = *opened;
        manager->write_terminal(terminal, "stty raw -echo; exec cat\n");
        std::this_thread::sleep_for(500ms);
        tool.local = free_port();
        // A port just closed is often handed out again at once: the two must differ.
        do
            tool.socks = free_port();
        while (tool.socks == tool.local);
        const tunnel::TunnelSpec local { std::to_string(tool.local),
            "127.0.0.1:" + std::to_string(target), tunnel::TunnelKind::Local };
        const tunnel::TunnelSpec dynamic { std::to_string(tool.socks), {},
            tunnel::TunnelKind::Dynamic };
        for (const auto* spec_of : { &local, &dynamic }) {
            auto started = asio::co_spawn(tarvo_core::runtime::handle().executor(),
                manager->start_tunnel(id, *spec_of), asio::use_future)
                               .get();
            if (!started)
                return false;
        }
        tool.echo = [this] { return echo(); };
        tool.rss = [] { return rss_of(::getpid()); };
        // The measuring client runs on the main thread; the engine's threads are the rest.
        tool.cpu = [main = ::gettid()] { return cpu_seconds_of(::getpid(), main); };
        return true;
    }
    bool echo()
    {
        std::size_t before;
        {
            std::lock_guard lock(sink->mutex);
            before = sink->terminal.size();
        }
        manager->write_terminal(terminal, "e");
        std::unique_lock lock(sink->mutex);
        return sink->cv.wait_for(lock, 10s, [&] { return sink->terminal.size() > before; });
    }
};

// ----- the peer -----

struct Peer {
    pid_t pid = -1;
    int to_ssh = -1;
    int from_ssh = -1;

    bool start(Tool& tool, std::uint16_t target)
    {
        tool.local = free_port();
        // A port just closed is often handed out again at once: the two must differ.
        do
            tool.socks = free_port();
        while (tool.socks == tool.local);
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return false;
        const std::string port = std::getenv("TEST_SSH_PORT");
        const std::string key = std::getenv("TEST_SSH_KEY");
        const std::string forward
            = std::to_string(tool.local) + ":127.0.0.1:" + std::to_string(target);
        const std::string dynamic = std::to_string(tool.socks);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execlp("ssh", "ssh", "-tt", "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
                "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                "LogLevel=ERROR", "-o", "ExitOnForwardFailure=yes", "-i", key.c_str(), "-p",
                port.c_str(), "-L", forward.c_str(), "-D", dynamic.c_str(), "root@127.0.0.1",
                "stty raw -echo; exec cat", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ssh = in[1];
        from_ssh = out[0];
        for (int i = 0; i < 300; ++i) {
            const int probe = connect_to(tool.local);
            if (probe >= 0) {
                ::close(probe);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(500ms);
        tool.echo = [this] { return echo(); };
        tool.rss = [this] { return rss_of(pid); };
        tool.cpu = [this] { return cpu_seconds_of(pid, 0); };
        // Anything the remote shell printed so far is dropped.
        pollfd p { from_ssh, POLLIN, 0 };
        char buf[4096];
        while (::poll(&p, 1, 0) > 0 && ::read(from_ssh, buf, sizeof buf) > 0) { }
        return true;
    }
    bool echo()
    {
        if (::write(to_ssh, "e", 1) != 1)
            return false;
        pollfd p { from_ssh, POLLIN, 0 };
        char c;
        return ::poll(&p, 1, 10000) > 0 && ::read(from_ssh, &c, 1) == 1;
    }
    ~Peer()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(to_ssh);
        ::close(from_ssh);
    }
};

/// One figure of both tools over the rounds.
struct Figure {
    std::string what;
    std::string unit;
    bool higher_is_better = true;
    std::vector<double> ours, peer;
};

double median_of(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// Torvane's figure over the peer's, so that below 1 is better for times and memory and above
/// 1 for rates; with the spread of the rounds' own ratios.
void print(const Figure& f)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < f.ours.size() && i < f.peer.size(); ++i)
        if (f.peer[i] > 0)
            ratios.push_back(f.ours[i] / f.peer[i]);
    std::sort(ratios.begin(), ratios.end());
    const double mine = median_of(f.ours), theirs = median_of(f.peer);
    std::printf("%-46s torvane %9.1f %-5s ssh %9.1f %-5s torvane/ssh %.2f (rounds %.2f..%.2f)%s\n",
        f.what.c_str(), mine, f.unit.c_str(), theirs, f.unit.c_str(),
        theirs > 0 ? mine / theirs : 0, ratios.empty() ? 0 : ratios.front(),
        ratios.empty() ? 0 : ratios.back(),
        f.higher_is_better ? "  higher is better" : "  lower is better");
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 7 && std::string(argv[1]) == "clients")
        return run_clients(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3][0] == '1',
            static_cast<std::uint16_t>(std::atoi(argv[4])), std::atoi(argv[5]),
            std::strtoull(argv[6], nullptr, 10));
    self_path = "/proc/" + std::to_string(::getpid()) + "/exe";
    if (!std::getenv("TEST_SSH_PORT") || !std::getenv("TEST_SSH_KEY")) {
        std::puts("forward_bench: TEST_SSH_PORT and TEST_SSH_KEY are not set; start "
                  "scripts/test-servers");
        return 0;
    }
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int connections = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int concurrent_count = argc > 3 ? std::atoi(argv[3]) : 200;
    const std::uint64_t bytes = mib << 20;
    Target target;
    Tool ours_tool { "torvane", 0, 0, {}, {}, {} };
    Tool peer_tool { "ssh", 0, 0, {}, {}, {} };
    Ours ours;
    Peer peer;
    if (!ours.start(ours_tool, target.port()) || !peer.start(peer_tool, target.port())) {
        std::fprintf(stderr, "forward_bench: could not set up the forwards\n");
        return 1;
    }
    const int rounds = std::max(1,
        std::getenv("FORWARD_BENCH_ROUNDS") ? std::atoi(std::getenv("FORWARD_BENCH_ROUNDS")) : 3);
    std::printf("port forwarding, %llu MiB each way, %d sequential connections, %d concurrent, "
                "%d rounds (the tools take turns, the first one changing each round)\n",
        static_cast<unsigned long long>(mib), connections, concurrent_count, rounds);
    std::printf("peer: ssh -tt -F /dev/null -o BatchMode=yes -i KEY -p %s -L %u:127.0.0.1:%u -D %u "
                "root@127.0.0.1 'stty raw -echo; exec cat'\n",
        std::getenv("TEST_SSH_PORT"), unsigned(peer_tool.local), unsigned(target.port()),
        unsigned(peer_tool.socks));
    std::printf(
        "load before: %s on %ld cores\n", load_average().c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<Figure> figures {
        { "download through -L", "MiB/s", true, {}, {} },
        { "upload through -L", "MiB/s", true, {}, {} },
        { "connect, 1-byte round trip, client closes", "/s", true, {}, {} },
        { std::to_string(concurrent_count) + " x 16 MiB through -L", "MiB/s", true, {}, {} },
        { "p99 first byte through -L", "ms", false, {}, {} },
        { "memory per connection through -L", "KiB", false, {}, {} },
        { std::to_string(concurrent_count) + " x 16 MiB through SOCKS5 -D", "MiB/s", true, {}, {} },
        { "p99 first byte through SOCKS5 -D", "ms", false, {}, {} },
        { "memory per connection through SOCKS5 -D", "KiB", false, {}, {} },
        { "terminal echo p95 during a download", "ms", false, {}, {} },
        { "  the download meanwhile", "MiB/s", true, {}, {} },
        { "CPU per MiB of the download through -L", "ms", false, {}, {} },
        { "connect, 1-byte round trip, target closes", "/s", true, {}, {} },
    };
    auto grown = [&](std::uint64_t peak, std::uint64_t base) {
        return static_cast<double>(peak > base ? peak - base : 0) / 1024.0 / concurrent_count;
    };
    bool incomplete = false;
    // FORWARD_BENCH_ONLY=download or =connect takes that figure alone (to profile it).
    const std::string only
        = std::getenv("FORWARD_BENCH_ONLY") ? std::getenv("FORWARD_BENCH_ONLY") : "";
    for (int round = 0; round < rounds; ++round) {
        // Odd rounds run the peer first, so that neither always meets a warm or a cold system.
        const bool ours_first = round % 2 == 0;
        if (only != "download") {
            // Both closing orders, the first changing each round as the tools' order does.
            for (const Closer closer : ours_first ? std::array { Closer::Client, Closer::Target }
                                                  : std::array { Closer::Target, Closer::Client }) {
                const auto [mine_rate, peer_rate] = paired_round_trips(
                    ours_tool, peer_tool, target.port(), connections, ours_first, closer);
                const std::size_t at = closer == Closer::Client ? 2 : 12;
                figures[at].ours.push_back(mine_rate);
                figures[at].peer.push_back(peer_rate);
            }
        }
        for (int turn = 0; turn < 2 && only != "connect"; ++turn) {
            const bool mine = (turn == 0) == ours_first;
            const Tool& tool = mine ? ours_tool : peer_tool;
            auto put = [&](std::size_t i, double v) {
                (mine ? figures[i].ours : figures[i].peer).push_back(v);
            };
            const double cpu_before = tool.cpu();
            put(0, download(tool, target.port(), bytes));
            put(11, (tool.cpu() - cpu_before) * 1000.0 / static_cast<double>(mib));
            if (only == "download")
                continue;
            put(1, upload(tool, target.port(), bytes));
            for (bool socks : { false, true }) {
                const std::uint64_t base = tool.rss();
                auto c = concurrent(tool, socks, target.port(), concurrent_count, 16 << 20);
                const std::size_t at = socks ? 6 : 3;
                put(at, c.mib_per_s);
                put(at + 1, c.p99_first_byte_ms);
                put(at + 2, grown(c.peak_rss, base));
                incomplete = incomplete || !c.complete;
            }
            const auto [p95, rate] = echo_under_load(tool, target.port(), bytes);
            put(9, p95);
            put(10, rate);
        }
    }
    for (const auto& f : figures)
        if (!f.ours.empty())
            print(f);
    // The goals: the rates of the download and of both closing orders at least the peer's.
    for (std::size_t i : { std::size_t { 0 }, std::size_t { 2 }, std::size_t { 12 } }) {
        if (figures[i].ours.empty())
            continue;
        const double theirs = median_of(figures[i].peer);
        const double ratio = theirs > 0 ? median_of(figures[i].ours) / theirs : 0;
        std::printf("goal: %s, Torvane / ssh >= 1.00 (a rate): %.2f, %s\n", figures[i].what.c_str(),
            ratio, ratio >= 1.0 ? "met" : "MISSED");
    }
    if (incomplete)
        std::printf("  (a concurrent run did not carry every byte)\n");
    std::printf("load after: %s\n", load_average().c_str());
    ours.manager->disconnect(ours.id);
    return 0;
}

#pragma once

// Small TCP peers of the forwarding and fault tests on 127.0.0.1: an echo server, an HTTP server
// that answers "hello", a silent peer that accepts and never answers (or answers every
// connection with the same bytes and goes on reading), a relay that cuts its connections after
// so many bytes, one that reaches its server only after a delay, one that stalls them after so
// many, a free port, and a client that sends a text and reads the answer with a bound.

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace torvane_testing {

/// A listening socket on 127.0.0.1 (port 0: one of the system's choice); -1 on failure.
inline int listen_on(std::uint16_t& port)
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

/// A connection to 127.0.0.1:`port`; -1 when none is made.
inline int dial_loopback(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// A TCP server on 127.0.0.1 that serves one connection at a time: it sends back what each
/// connection sends, or, as an HTTP server, answers the first request with "hello".
class TestServer {
public:
    explicit TestServer(bool http = false)
        : http_(http)
    {
        listener_ = listen_on(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~TestServer()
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
            serve(client);
            ::close(client);
        }
    }
    void serve(int client)
    {
        std::string request;
        char buf[4096];
        while (!stop_) {
            pollfd c { client, POLLIN, 0 };
            if (::poll(&c, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            if (!http_) {
                if (::send(client, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                    return;
                continue;
            }
            request.append(buf, static_cast<std::size_t>(n));
            if (request.find("\r\n\r\n") != std::string::npos) {
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"
                                           "Connection: close\r\n\r\nhello";
                ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                return;
            }
        }
    }

    bool http_ = false;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

/// Polls `done` until it holds or `bound` has passed; whether it held.
template <class F> bool wait_until(F done, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

/// A hostile peer on 127.0.0.1: it accepts every connection and holds it open, reading what
/// comes and never answering (a hung server, or a firewall that swallows the traffic), or,
/// given `greeting`, sends those bytes once on each connection and then falls silent.
class SilentPeer {
public:
    explicit SilentPeer(std::string greeting = {})
        : greeting_(std::move(greeting))
    {
        listener_ = listen_on(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~SilentPeer()
    {
        stop_ = true;
        thread_.join();
        for (int fd : clients_)
            ::close(fd);
        ::close(listener_);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;
    std::uint16_t port() const { return port_; }
    /// How many connections it holds open now (a closed one counts no more).
    std::size_t open_connections() const { return open_.load(); }
    /// How many connections it has accepted since it started.
    std::size_t accepted() const { return accepted_.load(); }

private:
    void run()
    {
        while (!stop_) {
            std::vector<pollfd> wait { { listener_, POLLIN, 0 } };
            for (int fd : clients_)
                wait.push_back({ fd, POLLIN, 0 });
            if (::poll(wait.data(), wait.size(), 50) <= 0)
                continue;
            if (wait[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    if (!greeting_.empty())
                        ::send(client, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
                    clients_.push_back(client);
                    ++accepted_;
                }
            }
            for (std::size_t i = 1; i < wait.size(); ++i) {
                if (!(wait[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char sink[4096];
                if (::recv(wait[i].fd, sink, sizeof sink, MSG_DONTWAIT) == 0
                    || (wait[i].revents & (POLLHUP | POLLERR))) {
                    ::close(wait[i].fd);
                    std::erase(clients_, wait[i].fd);
                }
            }
            open_ = clients_.size();
        }
    }

    std::string greeting_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> clients_;
    std::atomic<std::size_t> open_ { 0 };
    std::atomic<std::size_t> accepted_ { 0 };
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

/// A relay on 127.0.0.1 to a server's port that cuts the connections it carries (closes both
/// ends) once more than `limit` bytes went from clients to the server in all: a network that
/// drops in the middle of an upload, as the server sees it.
class CuttingRelay {
public:
    CuttingRelay(std::uint16_t server_port, std::uint64_t limit)
        : server_port_(server_port)
        , limit_(limit)
    {
        listener_ = listen_on(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~CuttingRelay()
    {
        stop_ = true;
        thread_.join();
        for (auto [a, b] : pairs_) {
            ::close(a);
            ::close(b);
        }
        ::close(listener_);
    }
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;
    std::uint16_t port() const { return port_; }
    bool cut() const { return cut_.load(); }
    /// The first bytes that went from clients to the server (up to 8 KiB): a request's head.
    std::string carried_head() const
    {
        std::lock_guard lock(head_mutex_);
        return head_;
    }

private:
    int dial() const { return dial_loopback(server_port_); }
    /// Moves what `from` has to `to`; false when that connection is over.
    bool pass(int from, int to, bool upstream)
    {
        char chunk[65536];
        const auto n = ::recv(from, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0)
            return n < 0 && errno == EAGAIN;
        if (upstream) {
            std::lock_guard lock(head_mutex_);
            head_.append(chunk,
                std::min<std::size_t>(
                    static_cast<std::size_t>(n), head_limit - std::min(head_limit, head_.size())));
        }
        if (upstream && (sent_ += static_cast<std::uint64_t>(n)) > limit_) {
            cut_ = true;
            return false;
        }
        return ::send(to, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
    }
    void run()
    {
        while (!stop_) {
            std::vector<pollfd> wait { { listener_, POLLIN, 0 } };
            for (auto [client, server] : pairs_) {
                wait.push_back({ client, POLLIN, 0 });
                wait.push_back({ server, POLLIN, 0 });
            }
            if (::poll(wait.data(), wait.size(), 50) <= 0)
                continue;
            // A pair accepted below has no entry in `wait` yet: it is read from the next round.
            const std::size_t polled = pairs_.size();
            if (wait[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 && !cut_ ? dial() : -1;
                if (server >= 0)
                    pairs_.emplace_back(client, server);
                else if (client >= 0)
                    ::close(client);
            }
            std::vector<std::pair<int, int>> kept;
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                const auto [client, server] = pairs_[i];
                bool open = !cut_;
                if (open && i < polled && wait[1 + 2 * i].revents)
                    open = pass(client, server, true);
                if (open && i < polled && wait[2 + 2 * i].revents)
                    open = pass(server, client, false);
                if (open && !cut_) {
                    kept.emplace_back(client, server);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            pairs_ = std::move(kept);
        }
    }

    std::uint16_t server_port_ = 0;
    std::uint64_t limit_ = 0;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::pair<int, int>> pairs_;
    std::uint64_t sent_ = 0;
    static constexpr std::size_t head_limit = 8192;
    mutable std::mutex head_mutex_;
    std::string head_;
    std::atomic<bool> cut_ { false };
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

/// A relay on 127.0.0.1 to a server's port that reaches the server only `delay` after each
/// client connected, and then passes everything both ways: a server that answers late (its
/// greeting, so every question it asks, comes `delay` after the connection opened).
class LateRelay {
public:
    LateRelay(std::uint16_t server_port, std::chrono::milliseconds delay)
        : server_port_(server_port)
        , delay_(delay)
    {
        listener_ = listen_on(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~LateRelay()
    {
        stop_ = true;
        thread_.join();
        for (auto [a, b] : pairs_) {
            ::close(a);
            ::close(b);
        }
        for (auto [client, at] : waiting_)
            ::close(client);
        ::close(listener_);
    }
    LateRelay(const LateRelay&) = delete;
    LateRelay& operator=(const LateRelay&) = delete;
    std::uint16_t port() const { return port_; }

private:
    using Clock = std::chrono::steady_clock;
    /// Moves what `from` has to `to`; false when that connection is over.
    static bool pass(int from, int to)
    {
        char chunk[65536];
        const auto n = ::recv(from, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0)
            return n < 0 && errno == EAGAIN;
        return ::send(to, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
    }
    void run()
    {
        while (!stop_) {
            // The clients whose wait is over reach the server now; what they sent meanwhile
            // waited in their sockets.
            const auto now = Clock::now();
            std::vector<std::pair<int, Clock::time_point>> still;
            for (auto [client, at] : waiting_) {
                if (now < at + delay_) {
                    still.emplace_back(client, at);
                    continue;
                }
                const int server = dial_loopback(server_port_);
                if (server >= 0)
                    pairs_.emplace_back(client, server);
                else
                    ::close(client);
            }
            waiting_ = std::move(still);
            std::vector<pollfd> wait { { listener_, POLLIN, 0 } };
            for (auto [client, server] : pairs_) {
                wait.push_back({ client, POLLIN, 0 });
                wait.push_back({ server, POLLIN, 0 });
            }
            if (::poll(wait.data(), wait.size(), 20) <= 0)
                continue;
            const std::size_t polled = pairs_.size();
            if (wait[0].revents & POLLIN)
                if (const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                    client >= 0)
                    waiting_.emplace_back(client, Clock::now());
            std::vector<std::pair<int, int>> kept;
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                const auto [client, server] = pairs_[i];
                bool open = true;
                if (i < polled && wait[1 + 2 * i].revents)
                    open = pass(client, server);
                if (open && i < polled && wait[2 + 2 * i].revents)
                    open = pass(server, client);
                if (open) {
                    kept.emplace_back(client, server);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            pairs_ = std::move(kept);
        }
    }

    std::uint16_t server_port_ = 0;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::pair<int, int>> pairs_;
    std::vector<std::pair<int, Clock::time_point>> waiting_;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

/// A relay on 127.0.0.1 to a server's port that passes what goes each way until more than
/// `up_limit` bytes went from clients to the server, or `down_limit` bytes back, in all; from
/// then on it passes nothing more that way and keeps the connections open: a network that
/// stalls in the middle of a transfer. It stops holding when it is destroyed. With
/// `per_connection` the limits count each connection's own bytes: only a long answer stalls,
/// while short requests beside it (on connections of their own) still pass.
class StallingRelay {
public:
    StallingRelay(std::uint16_t server_port, std::uint64_t up_limit, std::uint64_t down_limit,
        bool per_connection = false)
        : server_port_(server_port)
        , limits_ { up_limit, down_limit }
        , per_connection_(per_connection)
    {
        listener_ = listen_on(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~StallingRelay()
    {
        stop_ = true;
        thread_.join();
        for (auto [a, b] : pairs_) {
            ::close(a);
            ::close(b);
        }
        ::close(listener_);
    }
    StallingRelay(const StallingRelay&) = delete;
    StallingRelay& operator=(const StallingRelay&) = delete;
    std::uint16_t port() const { return port_; }
    /// Whether it holds a way, how many connections it has had, and how many of them their
    /// client closed.
    bool stalled() const { return stalled_.load(); }
    int accepted() const { return accepted_.load(); }
    int closed_by_client() const { return closed_by_client_.load(); }

private:
    int dial() const { return dial_loopback(server_port_); }
    /// Bytes passed each way: all connections', or those of the connection at `at`.
    std::uint64_t* counted(std::size_t at) { return per_connection_ ? own_[at].data() : passed_; }
    bool held(std::size_t at, int way) { return counted(at)[way] > limits_[way]; }
    /// Moves what `from` has to `to`; false when that connection is over.
    bool pass(std::size_t at, int from, int to, int way)
    {
        char chunk[16384];
        const auto n = ::recv(from, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) {
            const bool open = n < 0 && errno == EAGAIN;
            if (!open && way == 0)
                ++closed_by_client_;
            return open;
        }
        counted(at)[way] += static_cast<std::uint64_t>(n);
        if (held(at, way))
            stalled_ = true;
        return ::send(to, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
    }
    void run()
    {
        while (!stop_) {
            // A way that is held is not read: its bytes wait in the kernel's buffers.
            std::vector<pollfd> wait { { listener_, POLLIN, 0 } };
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                wait.push_back({ held(i, 0) ? -1 : pairs_[i].first, POLLIN, 0 });
                wait.push_back({ held(i, 1) ? -1 : pairs_[i].second, POLLIN, 0 });
            }
            if (::poll(wait.data(), wait.size(), 50) <= 0)
                continue;
            const std::size_t polled = pairs_.size();
            if (wait[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? dial() : -1;
                if (server >= 0) {
                    pairs_.emplace_back(client, server);
                    own_.push_back({ 0, 0 });
                    ++accepted_;
                } else if (client >= 0) {
                    ::close(client);
                }
            }
            std::vector<std::pair<int, int>> kept;
            std::vector<std::array<std::uint64_t, 2>> kept_own;
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                const auto [client, server] = pairs_[i];
                bool open = true;
                if (i < polled && wait[1 + 2 * i].revents)
                    open = pass(i, client, server, 0);
                if (open && i < polled && wait[2 + 2 * i].revents)
                    open = pass(i, server, client, 1);
                if (open) {
                    kept.emplace_back(client, server);
                    kept_own.push_back(own_[i]);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            pairs_ = std::move(kept);
            own_ = std::move(kept_own);
        }
    }

    std::uint16_t server_port_ = 0;
    std::uint64_t limits_[2];
    bool per_connection_ = false;
    std::uint64_t passed_[2] = { 0, 0 };
    /// Each connection's own counts, beside `pairs_`.
    std::vector<std::array<std::uint64_t, 2>> own_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::pair<int, int>> pairs_;
    std::atomic<bool> stalled_ { false };
    std::atomic<int> accepted_ { 0 };
    std::atomic<int> closed_by_client_ { 0 };
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

/// A relay on 127.0.0.1 to a server's port that passes everything both ways until it is told
/// to hold a way: from then on it reads nothing more from that side of any connection (the
/// bytes wait in the kernel's buffers, the connections stay open) until it is released, as a
/// link stalls and comes back. `cut` closes every connection it carries, as a link drops.
class HoldingRelay {
public:
    enum Way : int { Up = 1, Down = 2, Both = 3 };
    explicit HoldingRelay(std::uint16_t server_port)
        : server_port_(server_port)
    {
        listener_ = listen_on(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~HoldingRelay()
    {
        stop_ = true;
        thread_.join();
        for (auto [a, b] : pairs_) {
            ::close(a);
            ::close(b);
        }
        ::close(listener_);
    }
    HoldingRelay(const HoldingRelay&) = delete;
    HoldingRelay& operator=(const HoldingRelay&) = delete;
    std::uint16_t port() const { return port_; }
    /// Holds a way (clients to the server, Up; the server's answers, Down) or both.
    void hold(Way way = Both) { held_ = way; }
    void release() { held_ = 0; }
    /// Closes every connection it carries now; later ones pass as before.
    void cut() { cut_ = true; }
    /// How many connections it carries now.
    std::size_t open_connections() const { return open_.load(); }

private:
    bool pass(int from, int to)
    {
        char chunk[16384];
        const auto n = ::recv(from, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0)
            return n < 0 && errno == EAGAIN;
        return ::send(to, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
    }
    void run()
    {
        while (!stop_) {
            if (cut_.exchange(false)) {
                for (auto [a, b] : pairs_) {
                    ::close(a);
                    ::close(b);
                }
                pairs_.clear();
            }
            open_ = pairs_.size();
            // A way that is held is not read: its bytes wait in the kernel's buffers.
            const int held = held_.load();
            std::vector<pollfd> wait { { listener_, POLLIN, 0 } };
            for (auto [client, server] : pairs_) {
                wait.push_back({ (held & Up) ? -1 : client, POLLIN, 0 });
                wait.push_back({ (held & Down) ? -1 : server, POLLIN, 0 });
            }
            if (::poll(wait.data(), wait.size(), 50) <= 0)
                continue;
            // A way held while the poll waited passes nothing from then on either.
            const int now_held = held_.load();
            std::vector<std::pair<int, int>> kept;
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                const auto [client, server] = pairs_[i];
                bool open = true;
                if (wait[1 + 2 * i].revents && !(now_held & Up))
                    open = pass(client, server);
                if (open && wait[2 + 2 * i].revents && !(now_held & Down))
                    open = pass(server, client);
                if (open) {
                    kept.emplace_back(client, server);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            pairs_ = std::move(kept);
            if (wait[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? dial_loopback(server_port_) : -1;
                if (server >= 0)
                    pairs_.emplace_back(client, server);
                else if (client >= 0)
                    ::close(client);
            }
        }
    }

    std::uint16_t server_port_ = 0;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::pair<int, int>> pairs_;
    std::atomic<int> held_ { 0 };
    std::atomic<bool> cut_ { false };
    std::atomic<std::size_t> open_ { 0 };
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

/// Whether no other test process took `port` in the last few minutes: each taker leaves a
/// file named by the port in a folder shared by the test processes of this machine, since tests
/// run in parallel processes that would otherwise be handed the same just-closed port.
inline bool claim_port_across_processes(std::uint16_t port)
{
    const std::string folder = "/tmp/torvane-test-ports";
    ::mkdir(folder.c_str(), 0777);
    const std::string file = folder + "/" + std::to_string(port);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        struct stat st { };
        if (::stat(file.c_str(), &st) != 0 || ::time(nullptr) - st.st_mtime < 300)
            return false;
        ::unlink(file.c_str()); // an old claim: the port is free to take again
    }
    return false;
}

/// A port free on 127.0.0.1 at the time of the call, never one this process or another test
/// process was given in the last minutes, for a listener the program under test opens later. It is
/// taken below the system's range for ports of its own choice (which starts at 32768), so that
/// a listener another test process opens on port 0 is not handed the same port meanwhile, and
/// claimed across the test processes.
inline std::uint16_t free_port()
{
    static std::mutex mutex;
    static std::set<std::uint16_t> given;
    static std::mt19937 pick { std::random_device {}() };
    std::lock_guard lock(mutex);
    std::uniform_int_distribution<int> below_system_range(20000, 32000);
    for (int i = 0; i < 1000; ++i) {
        auto port = static_cast<std::uint16_t>(below_system_range(pick));
        if (given.contains(port))
            continue;
        const int fd = listen_on(port);
        if (fd < 0)
            continue;
        ::close(fd);
        if (claim_port_across_processes(port)) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}

/// Connects to 127.0.0.1:`port`, sends `text` and returns what came back within 10 s.
inline std::string echo_through(std::uint16_t port, const std::string& text)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    std::string out;
    // With nothing listening, a connect to a port in the ephemeral range can be given that
    // same port as its source and connect to itself, echoing whatever it sends.
    const auto self_connected = [&] {
        sockaddr_in local {};
        socklen_t len = sizeof local;
        return ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0
            && local.sin_port == addr.sin_port;
    };
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && !self_connected()
        && ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size())) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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

} // namespace torvane_testing

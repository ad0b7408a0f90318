/*
 * Gives the forwarding tests both ends of a forward and a view of what the engine reports in
 * between. A test connects a TunnelSession, starts a tunnel from one of the spec helpers and waits
 * for its state; then it drives raw sockets against the listening port while a TcpServer plays the
 * target. Manager calls run on the core runtime and block the test thread, whereas statuses and
 * log lines arrive later in the RecordingSink, so the wait functions poll it until a deadline.
 * Sockets are owned by Fd, except for accepted ones, which the worker threads of TcpServer close.
 */
#pragma once

// Helpers of the forwarding tests: a connected session on the test sshd, small TCP servers
// on 127.0.0.1 (echo, a byte source, an HTTP responder), a raw-socket client with bounded
// reads, and readers of the tunnel events a sink recorded.

#include "ssh_fixture.hpp"
#include "testing/tcp_peers.hpp"

#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-core/tunnel/http_proxy.hpp"
#include "tarvo-core/tunnel/start.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <dirent.h>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tunnel_test {

using namespace ssh_test;
namespace tunnel = tarvo_core::tunnel;
using tarvo_core::model::SessionId;

/// Runs `task` on the core runtime and waits for its result.
template <typename T> T run_on_core(asio::awaitable<T> task)
{
    // use_future turns the coroutine's result, or the exception it throws, into a future, and
    // get() blocks until then. Call this from a test thread: on a thread of the runtime it could
    // block the very work it waits for.
    auto future = asio::co_spawn(
        tarvo_core::runtime::handle().executor(), std::move(task), asio::use_future);
    return future.get();
}

/// Restores the engine's limits when a test that shortened them ends.
struct TimingGuard {
    // The copy is made on construction, so the guard has to exist before a test changes a limit.
    tunnel::Timing saved = tunnel::timing();
    ~TimingGuard() { tunnel::timing() = saved; }
};

// Sole owner of a descriptor, with -1 for none. Declaring the moves removes the copies, so no two
// objects close the same number.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : fd_(fd)
    {
    }
    // The source is left at -1, so its destructor closes nothing.
    Fd(Fd&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        // The descriptor held so far is closed first; otherwise it would leak.
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~Fd() { reset(); }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // Makes a second reset() do nothing, where closing the old number again could hit a
        // descriptor opened since.
        fd_ = -1;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

/// A listening socket on ::1 with a port of the system's choice.
inline Fd listen_local_v6(std::uint16_t& port)
{
    // If no socket can be made, fd is empty and bind fails on -1, so that error takes the same way
    // out as the ones below.
    Fd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 addr {};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    // The address was zeroed, so sin6_port is 0 and the system picks the port. On failure the
    // caller gets an empty Fd and port keeps its value.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(fd.get(), 64) != 0)
        return {};
    // Only the socket knows which port the system chose, so it is read back from there.
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin6_port);
    return fd;
}

/// A listening socket on 127.0.0.1 with a port of the system's choice.
inline Fd listen_local(std::uint16_t& port, int backlog = 64)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Lets a given port be bound again while old connections on it are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // port works in both directions: 0 asks for any port, another value for exactly that one, and
    // the port really bound is stored back below.
    addr.sin_port = htons(port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(fd.get(), backlog) != 0)
        return {};
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

/// A free port on 127.0.0.1, never one this process was given before.
using torvane_testing::free_port;

inline bool send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into a false result, where SIGPIPE would end the whole test process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

/// Reads until `n` bytes came, the peer ended, or `limit` passed.
inline std::string recv_some(int fd, std::size_t n, std::chrono::milliseconds limit = 10s)
{
    std::string out;
    // A single deadline covers all reads, so a peer that sends one byte at a time cannot extend
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    while (out.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The check must come before poll, which takes a negative timeout as no limit at all. A
        // rest below one millisecond is rounded down to 0 and ends the loop too.
        if (left.count() <= 0)
            break;
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        // Never asks for more than is missing, so bytes after the n-th stay in the socket for the
        // next call. With n = 2, a handshake reply can be read without touching the data behind
        // it.
        const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        // End of stream and errors both return what has come so far; use closed_by_peer to tell an
        // ended connection from a slow one.
        if (got <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

/// True once the peer ended the connection (end of stream or reset) within `limit`.
inline bool closed_by_peer(int fd, std::chrono::milliseconds limit = 10s)
{
    // Data that arrives before the end is read and thrown away, so read any reply that matters
    // first. A peer that keeps sending cannot push the deadline back.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
        // 0 is an orderly end and -1 covers a reset; either one counts as closed.
        if (got <= 0)
            return true;
    }
}

// Returns an empty Fd when the connection is refused, which callers can test as a bool.
inline Fd connect_local(std::uint16_t port)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return {};
    return fd;
}

// Each value keeps its low eight bits, so 0xff works where char is signed, and zeros are kept as
// ordinary characters of the string.
inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

/// A TCP server on 127.0.0.1 that serves each connection on a thread of its own.
class TcpServer {
public:
    explicit TcpServer(std::function<void(int)> serve, bool v6 = false)
        : serve_(std::move(serve))
    {
        listener_ = v6 ? listen_local_v6(port_) : listen_local(port_);
        // Started in the body, when the listener is open and all members are constructed, because
        // accept_loop uses them at once.
        accept_thread_ = std::thread([this] { accept_loop(); });
    }
    ~TcpServer()
    {
        // Set before the shutdown that wakes accept4, so the loop takes the failure as the end and
        // does not try again.
        stopping_ = true;
        ::shutdown(listener_.get(), SHUT_RDWR);
        // After this join no worker can be added, which is why workers_ is walked below without
        // the lock.
        accept_thread_.join();
        {
            // The lock is released before the workers are joined, since each needs it to finish;
            // holding it would deadlock. The connections are only shut down here, which wakes a
            // blocked recv, and each worker closes its own.
            std::lock_guard lock(mutex_);
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : workers_)
            t.join();
    }
    std::uint16_t port() const { return port_; }
    std::size_t accepted() const { return accepted_.load(); }

private:
    void accept_loop()
    {
        for (;;) {
            const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Without a stop, a failed accept concerns one connection only, and the loop goes
                // on.
                if (stopping_)
                    return;
                continue;
            }
            ++accepted_;
            // Held until the worker is stored, so a connection that ends at once cannot remove its
            // descriptor before the destructor could find it in open_.
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            workers_.emplace_back([this, fd] {
                serve_(fd);
                // Removing and closing happen under one lock. Otherwise the system could reuse the
                // number in between, and the destructor would shut down a stranger's descriptor.
                std::lock_guard inner(mutex_);
                std::erase(open_, fd);
                ::close(fd);
            });
        }
    }

    // Called by several worker threads at the same time when connections overlap, so the state it
    // captures needs its own lock.
    std::function<void(int)> serve_;
    Fd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_ { false };
    std::atomic<std::size_t> accepted_ { 0 };
    std::mutex mutex_;
    std::vector<int> open_;
    // Finished threads stay here until the destructor joins them.
    std::vector<std::thread> workers_;
    std::thread accept_thread_;
};

// Returns when the client ends or can no longer be written to; the worker that called it closes
// fd.
inline void echo(int fd)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        if (!send_all(fd, std::string_view(buf, static_cast<std::size_t>(n))))
            return;
    }
}

/// Answers one HTTP request with `body`; the request head it read is kept.
class HttpServer {
public:
    explicit HttpServer(std::string body = "hello from the target\n")
        : body_(std::move(body))
        , server_([this](int fd) { serve(fd); })
    {
    }
    std::uint16_t port() const { return server_.port(); }
    std::vector<std::string> heads()
    {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    void serve(int fd)
    {
        std::string head;
        char c;
        // One byte per read stops exactly after the blank line. If the client ends earlier, the
        // partial head is still recorded and answered.
        while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
            head.push_back(c);
        {
            std::lock_guard lock(mutex_);
            // Stored before the answer is sent, so a client that has its reply can rely on heads()
            // containing its request.
            heads_.push_back(head);
        }
        send_all(fd,
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size())
                + "\r\nConnection: close\r\n\r\n" + body_);
        ::shutdown(fd, SHUT_WR);
        // Reading until the client ends keeps the close from meeting unread data, which would
        // reset the connection and could destroy the reply on its way.
        char drain[256];
        while (::recv(fd, drain, sizeof drain, 0) > 0) { }
    }

    std::string body_;
    std::mutex mutex_;
    std::vector<std::string> heads_;
    // Last for the same reason as in any user of TcpServer: its threads use the members above,
    // from construction until they are joined.
    TcpServer server_;
};

/// A manager with one connected session on the test sshd.
struct TunnelSession {
    // store has to stay above manager, whose initializer already uses it.
    std::shared_ptr<MemoryKnownHosts> store = std::make_shared<MemoryKnownHosts>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<ssh::SshManager> manager;
    SessionId id = SessionId::new_v4();

    explicit TunnelSession(const Servers& servers, ssh::SshManager::Timing timing = {})
        : manager(ssh::SshManager::with_timing(tarvo_core::runtime::handle(), store, timing))
    {
        // The sshd's own key is entered as known for its port before any connect.
        store->entries.push_back(
            { "127.0.0.1", servers.port, { host_fingerprint(servers.dir), "ssh-ed25519" }, false });
    }
    /// The sessions' watch (30 s in the product).
    std::chrono::nanoseconds watch = 30s;

    // Returns once the Connected event is recorded. A nonzero port replaces the sshd's own, for a
    // test that puts something in between, and tunnels are handed over as part of the session's
    // spec.
    bool connect(const Servers& servers, std::vector<tunnel::TunnelSpec> tunnels = {},
        std::uint16_t port = 0)
    {
        auto spec = key_spec(servers.key, port ? port : servers.port);
        spec.tunnels = std::move(tunnels);
        // Read at this moment, so a test that wants another watch sets it before calling connect.
        spec.watch = watch;
        // Known hosts are listed by address and port, so another port needs an entry of its own,
        // with the same key.
        if (port && port != servers.port)
            store->entries.push_back(
                { "127.0.0.1", port, { host_fingerprint(servers.dir), "ssh-ed25519" }, false });
        manager->connect(id, std::move(spec), sink);
        return sink->wait_kind<ssh::event::Connected>().has_value();
    }
    // The result only tells whether the start was accepted and under which id; the state is
    // reported through the sink, so wait_state has to follow.
    tarvo_base::Result<tunnel::TunnelId, ssh::error::Error> start(const tunnel::TunnelSpec& spec)
    {
        return run_on_core(manager->start_tunnel(id, spec));
    }
    tarvo_base::Result<void, ssh::error::Error> stop(tunnel::TunnelId tunnel)
    {
        return run_on_core(manager->stop_tunnel(tunnel));
    }

    /// The statuses of `tunnel` in the order they came.
    std::vector<tunnel::TunnelStatus> statuses(tunnel::TunnelId tunnel)
    {
        // Built anew from all recorded events on each call, so it holds the full history and not
        // just the current state.
        std::vector<tunnel::TunnelStatus> out;
        for (const auto& e : sink->events())
            if (auto* s = std::get_if<ssh::event::TunnelStatusEvent>(&e);
                s && s->status->id == tunnel)
                out.push_back(*s->status);
        return out;
    }
    std::vector<tunnel::TunnelLogEntry> logs(tunnel::TunnelId tunnel)
    {
        std::vector<tunnel::TunnelLogEntry> out;
        for (const auto& e : sink->events())
            if (auto* l = std::get_if<ssh::event::TunnelLog>(&e); l && l->entry.tunnel == tunnel)
                out.push_back(l->entry);
        return out;
    }
    /// Waits until the latest status of `tunnel` satisfies `match`.
    bool wait_status(tunnel::TunnelId tunnel,
        const std::function<bool(const tunnel::TunnelStatus&)>& match,
        std::chrono::milliseconds limit = 15s)
    {
        // Only the latest status is looked at, every 10 ms. A state that is left again between two
        // looks is missed; check statuses() for short-lived ones.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto all = statuses(tunnel);
            if (!all.empty() && match(all.back()))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool wait_state(
        tunnel::TunnelId tunnel, tunnel::TunnelState state, std::chrono::milliseconds limit = 15s)
    {
        return wait_status(
            tunnel, [state](const tunnel::TunnelStatus& s) { return s.state == state; }, limit);
    }
    /// Waits for a log line of `tunnel` with `event` (and `message` when given).
    std::optional<tunnel::TunnelLogEntry> wait_log(tunnel::TunnelId tunnel, std::string_view event,
        std::optional<std::string> message = std::nullopt, std::chrono::milliseconds limit = 15s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Lines recorded before the call count as well, and the first match wins. To await a
            // repeated event, give its message or compare logs() instead.
            for (const auto& l : logs(tunnel))
                if (l.event == event && (!message || l.message == message))
                    return l;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
    std::vector<std::string> connect_logs()
    {
        std::vector<std::string> out;
        // Filtered by session, since a sink may record events of more than one.
        for (const auto& e : sink->events())
            if (auto* l = std::get_if<ssh::event::ConnectLog>(&e); l && l->session == id)
                out.push_back(l->text);
        return out;
    }
    bool wait_connect_log(std::string_view prefix, std::chrono::milliseconds limit = 15s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& line : connect_logs())
                if (line.starts_with(prefix))
                    return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

inline tunnel::TunnelSpec local_spec(std::string listen, std::string target)
{
    return { std::move(listen), std::move(target), tunnel::TunnelKind::Local };
}
inline tunnel::TunnelSpec remote_spec(std::string listen, std::string target)
{
    return { std::move(listen), std::move(target), tunnel::TunnelKind::Remote };
}
// The target stays empty because each client names its own in the handshake.
inline tunnel::TunnelSpec dynamic_spec(std::string listen)
{
    return { std::move(listen), {}, tunnel::TunnelKind::Dynamic };
}

/// Open descriptors of this process.
inline std::size_t open_fds()
{
    // The count includes "." and ".." and the descriptor that opendir itself uses, so only the
    // difference between two calls means anything. It is 0 when the directory cannot be opened.
    std::size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++n;
        ::closedir(dir);
    }
    return n;
}

/// Waits until `check` holds, with a bound.
inline bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit = 15s)
{
    // check runs on the calling thread and usually many times, so it must bear being repeated.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (check())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last look after the deadline catches a change during the final sleep, and makes check
    // run at least once even with a limit of 0.
    return check();
}

} // namespace tunnel_test

#pragma once

// Small TCP helpers for the database tab tests: a free port, a port held closed until a
// forwarder opens it, a listener that accepts nothing and
// answers nothing (a server that hangs), and a forwarder that relays a local port to a server
// (a server that comes up once the forwarder starts), or that lets only so many connections
// through and closes each later one at once (a proxy in front of the server that turns them
// away).

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarvo_ui::view::db_session::testing {

inline int listen_on(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline std::uint16_t port_of(int fd)
{
    sockaddr_in a {};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

/// A port nothing listens on (it was free a moment ago).
inline std::uint16_t free_port()
{
    int fd = listen_on(0);
    std::uint16_t p = port_of(fd);
    ::close(fd);
    return p;
}

/// A port that refuses connections until `take` hands its socket to a listener: the socket is
/// bound and does not listen, so that no other process, given a port of the system's choice
/// meanwhile, can take this one.
class ClosedPort {
public:
    ClosedPort()
        : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ClosedPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::uint16_t port() const { return fd_ >= 0 ? port_of(fd_) : 0; }
    /// The bound socket, now listening; -1 when it could not.
    int take()
    {
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::listen(fd, 16) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    int fd_;
};

/// Completes TCP handshakes in its backlog and never reads or writes.
class SilentListener {
public:
    SilentListener()
        : fd_(listen_on(0))
    {
    }
    ~SilentListener() { ::close(fd_); }
    std::uint16_t port() const { return port_of(fd_); }

private:
    int fd_;
};

/// Relays every connection to `port` on 127.0.0.1 to `target`.
class Forwarder {
public:
    Forwarder(std::uint16_t port, std::uint16_t target)
        : Forwarder(AtSocket {}, listen_on(port), target)
    {
    }
    /// On a port held until now, as a ClosedPort's socket.
    Forwarder(ClosedPort& port, std::uint16_t target)
        : Forwarder(AtSocket {}, port.take(), target)
    {
    }
    /// How many connections a forwarder relays.
    struct Limit {
        std::size_t connections = 0;
    };
    /// On a port of the system's choice, relaying the first connections only: each later one
    /// is closed as soon as it is accepted.
    Forwarder(std::uint16_t target, Limit limit)
        : Forwarder(AtSocket {}, listen_on(0), target, limit.connections)
    {
    }
    std::uint16_t port() const { return port_of(fd_); }
    ~Forwarder()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        for (auto& t : relays_)
            t.join();
    }
    bool listening() const { return fd_ >= 0; }

private:
    struct AtSocket { };
    Forwarder(AtSocket, int listening, std::uint16_t target,
        std::size_t limit = static_cast<std::size_t>(-1))
        : fd_(listening)
        , target_(target)
        , limit_(limit)
    {
        thread_ = std::thread([this] { run(); });
    }
    void run()
    {
        while (!stop_) {
            pollfd p { fd_, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                continue;
            if (accepted_++ >= limit_) {
                ::close(client);
                continue;
            }
            int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(target_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            relays_.emplace_back([this, client, server] { relay(client, server); });
        }
    }
    void relay(int a, int b)
    {
        char buffer[16384];
        while (!stop_) {
            pollfd p[2] = { { a, POLLIN, 0 }, { b, POLLIN, 0 } };
            if (::poll(p, 2, 100) <= 0)
                continue;
            bool done = false;
            for (int k = 0; k < 2 && !done; ++k)
                if (p[k].revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t n = ::read(p[k].fd, buffer, sizeof buffer);
                    if (n <= 0 || ::write(k == 0 ? b : a, buffer, static_cast<std::size_t>(n)) != n)
                        done = true;
                }
            if (done)
                break;
        }
        ::close(a);
        ::close(b);
    }

    int fd_;
    std::uint16_t target_;
    std::size_t limit_;
    std::size_t accepted_ = 0;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
    std::vector<std::thread> relays_;
};

} // namespace tarvo_ui::view::db_session::testing

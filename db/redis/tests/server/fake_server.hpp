/*
 * One thread accepts connections and starts a session thread for each. A session parses incoming
 * bytes into commands, records them and sends back whatever the answer function returns. The
 * sessions share the client list and the command log under one lock, but the answer function runs
 * outside it and may be called from several sessions at once. Destruction shuts the sockets down
 * to wake blocked calls, then joins the threads.
 */
#pragma once

// A stand-in server for the few behaviours no Redis here has: it accepts connections on a
// port of its own and answers each command with the reply a function gives (replies recorded
// from a real server of that behaviour), or with silence. It records the commands it got.

#include "db/redis/client/resp.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace redis_test {

class FakeServer {
public:
    /// The raw RESP reply to a command; nothing means no reply (a silent server).
    using Answer = std::function<std::optional<std::string>(const std::vector<std::string>&)>;

    explicit FakeServer(Answer answer)
        : answer_(std::move(answer))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 8);
        // The port was left at 0, so the kernel chose a free one at bind, and only getsockname can
        // tell which.
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, since serve() reads the listener set up above.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeServer()
    {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        {
            // Shut down, not closed: a session blocked in recv wakes and returns, while the
            // descriptor number stays taken until serve() has joined the sessions.
            std::lock_guard lock(lock_);
            for (int fd : clients_)
                ::shutdown(fd, SHUT_RDWR);
        }
        thread_.join();
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }
    std::vector<std::vector<std::string>> commands() const
    {
        // Returns a copy made under the lock, because sessions may still be appending.
        std::lock_guard lock(lock_);
        return commands_;
    }

private:
    void serve()
    {
        std::vector<std::thread> sessions;
        while (!stopping_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                break;
            {
                std::lock_guard lock(lock_);
                clients_.push_back(fd);
            }
            sessions.emplace_back([this, fd] { session(fd); });
        }
        for (auto& s : sessions)
            s.join();
        std::lock_guard lock(lock_);
        for (int fd : clients_)
            ::close(fd);
    }

    void session(int fd)
    {
        tarvo_db_redis::client::RespReader reader;
        char buf[4096];
        for (;;) {
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            reader.feed(std::string_view(buf, static_cast<std::size_t>(n)));
            // One recv may bring several pipelined commands or part of one, so whole ones are
            // drained here and the rest waits in the reader.
            for (;;) {
                auto next = reader.next();
                if (!next || !*next)
                    break;
                std::vector<std::string> command;
                for (const auto& e : (*next)->elements)
                    command.push_back(e.text);
                {
                    // Recorded before the reply goes out, so a client that has its reply will find
                    // its command in commands().
                    std::lock_guard lock(lock_);
                    commands_.push_back(command);
                }
                if (auto reply = answer_(command))
                    (void)::send(fd, reply->data(), reply->size(), MSG_NOSIGNAL);
            }
        }
    }

    Answer answer_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_ { false };
    mutable std::mutex lock_;
    std::vector<int> clients_;
    std::vector<std::vector<std::string>> commands_;
    std::thread thread_;
};

} // namespace redis_test

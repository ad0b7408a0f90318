#pragma once

// A byte stream to one server: a TCP or Unix socket, plain or under TLS (OpenSSL). Every wait
// is bounded: the connect and the TLS handshake by the connect time-out, each later read or
// write by the read time-out (the time without a byte moving), and all of them by the
// deadline of the stream's interrupt group while it has one. `interrupt` from another thread
// makes a waiting call fail at once, which is how a closed tab stops waiting on a silent
// server.
// Threading: one user at a time for reads and writes; `interrupt` from any thread.

#include "db/redis/client/error.hpp"
#include "db/redis/client/info.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_redis::client {

class Stream {
public:
    /// Connects to the address of `info`, with TLS when it asks for it.
    static ClientResult<std::unique_ptr<Stream>> open(const ConnectionInfo& info);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    /// Reads at most `size` bytes; an end of stream is the I/O error UnexpectedEof, a wait
    /// past the bound the I/O error TimedOut.
    ClientResult<std::size_t> read_some(char* buffer, std::size_t size);
    ClientResult<void> write_all(std::string_view bytes);
    /// Reads wait without the read time-out (a command that blocks on the server by design);
    /// the group's deadline and `interrupt` still end them.
    void set_unbounded_reads(bool unbounded) { unbounded_reads_ = unbounded; }
    /// Shuts the socket down in both directions; blocked and later calls fail.
    void interrupt();

private:
    struct Tls;
    friend struct SocketIo;
    Stream(const ConnectionInfo& info);
    ClientResult<void> connect_tcp(const ConnectionInfo& info);
    ClientResult<void> connect_unix(const ConnectionInfo& info);
    ClientResult<void> start_tls(const ConnectionInfo& info);
    /// Adopts a fresh socket (closing the one before); false when interrupted meanwhile.
    bool adopt(int fd);
    /// Waits until the socket is ready for `events` (POLLIN, POLLOUT) within the bound of the
    /// current phase.
    ClientResult<void> await(short events, bool reading);
    /// One non-blocking receive or send on the socket after a bounded wait.
    ClientResult<std::size_t> receive(char* buffer, std::size_t size);
    ClientResult<std::size_t> send(const char* data, std::size_t size);
    ClientError closed() const;

    // Guards the socket's replacement and closing against an interrupt from another thread.
    std::mutex fd_lock_;
    std::atomic<int> fd_ { -1 };
    std::shared_ptr<InterruptGroup> group_;
    std::unique_ptr<Tls> tls_;
    std::atomic<bool> interrupted_ { false };
    std::string address_;
    std::chrono::milliseconds connect_timeout_;
    std::chrono::milliseconds read_timeout_;
    bool connecting_ = true;
    bool unbounded_reads_ = false;
    // The socket failure behind a failed TLS call, which OpenSSL reports only as SYSCALL.
    std::optional<ClientError> io_failure_;
};

} // namespace tarvo_db_redis::client

#pragma once

// A byte stream to one server: a TCP or Unix socket, plain or under TLS (OpenSSL). Reads and
// writes block without a timeout; `interrupt` from another thread makes a blocked call fail
// at once, which is how a closed tab stops waiting on a silent server.
// Threading: one user at a time for reads and writes; `interrupt` from any thread.

#include "db/redis/client/error.hpp"
#include "db/redis/client/info.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>

namespace tarvo_db_redis::client {

class Stream {
public:
    /// Connects to the address of `info`, with TLS when it asks for it.
    static ClientResult<std::unique_ptr<Stream>> open(const ConnectionInfo& info);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    /// Reads at most `size` bytes; an end of stream is the I/O error UnexpectedEof.
    ClientResult<std::size_t> read_some(char* buffer, std::size_t size);
    ClientResult<void> write_all(std::string_view bytes);
    /// Shuts the socket down in both directions; blocked and later calls fail.
    void interrupt();

private:
    struct Tls;
    Stream(int fd, std::shared_ptr<InterruptGroup> group);
    std::atomic<int> fd_;
    std::shared_ptr<InterruptGroup> group_;
    std::unique_ptr<Tls> tls_;
    std::atomic<bool> interrupted_ { false };
};

} // namespace tarvo_db_redis::client

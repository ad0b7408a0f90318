#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-link/protocol.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

// GNU mode predefines `unix` as a macro; the server's namespace carries that name.
#ifdef unix
#undef unix
#endif

// The single-instance socket server: one accept thread, one thread per connection, one
// request line in and one reply line out. Only processes of this user are served.
namespace torvane::ipc {

/// Turns one request into one reply; called on a connection thread, may block.
using Handler = std::function<tarvo_link::protocol::Reply(tarvo_link::protocol::Request)>;

/// Longest request line served; a longer one is answered with an error.
inline constexpr std::size_t MAX_LINE = 1024 * 1024;

/// A bound, listening Unix socket.
// Threading: owned by one thread at a time; moved into the accept thread.
class Listener {
public:
    explicit Listener(int fd)
        : fd_(fd)
    {
    }
    Listener(Listener&& other) noexcept
        : fd_(other.fd_)
    {
        other.fd_ = -1;
    }
    Listener& operator=(Listener&&) = delete;
    Listener(const Listener&) = delete;
    ~Listener();
    int fd() const { return fd_; }

private:
    int fd_;
};

/// Binds and listens at `path` with mode 0600, applying the stale-socket rule: on
/// "address in use" a probe connection decides; a file nobody answers on is removed and
/// the bind tried once more. The path appears only once the socket listens. The error text
/// is the system's.
tarvo_base::Result<Listener, std::string> bind_listener(const std::filesystem::path& path);

/// Answers one accepted connection: reads the line, decodes, calls `handler`, writes the
/// reply. Never throws; a bad line gets an error reply.
void serve_connection(int fd, const Handler& handler);

namespace unix {

    /// Starts the detached accept thread "torvane-ipc" and returns; fails only when the
    /// thread cannot be started.
    tarvo_base::Result<void, std::string> serve(
        Listener listener, std::shared_ptr<const Handler> handler);

} // namespace unix

} // namespace torvane::ipc

#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-link/protocol.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// GNU mode predefines `unix` as a macro; the server's namespace carries that name.
#ifdef unix
#undef unix
#endif

// The single-instance socket server: one request line in and one reply line out per connection.
// One thread, "torvane-ipc", accepts the connections and reads and writes all of them without
// blocking, so an idle client costs a descriptor and its buffer, not a thread; the handler runs
// on a bounded set of "torvane-ipc-request" threads, started when requests wait and ended when
// idle. Only processes of this user are served.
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

/// Answers one accepted connection on the calling thread: reads the line, decodes, calls
/// `handler`, writes the reply. Never throws; a bad line gets an error reply.
void serve_connection(int fd, const Handler& handler);

/// The reply line, its line feed included, to a request line as read (or to the failure of the
/// read): decoded and handed to `handler`, or an error reply for a bad line. None when the reply
/// cannot be encoded (the client then sees the connection close without an answer).
std::optional<std::string> reply_line(
    const tarvo_base::Result<std::string, std::string>& line, const Handler& handler);

/// How the socket is served; tests shorten the times.
struct ServeOptions {
    /// A client that sends nothing for this long while its line is unfinished gets an error
    /// reply; one that takes no part of its reply for this long is dropped.
    std::chrono::milliseconds read_timeout { 30000 };
    /// Handler calls that run at once at most; more wait their turn.
    std::size_t request_threads = 8;
    /// A request thread that has had nothing to do for this long ends.
    std::chrono::milliseconds idle_thread_timeout { 5000 };
};

namespace unix {

    /// Starts the detached accept thread "torvane-ipc" and returns; fails only when the
    /// thread (or its event loop) cannot be started.
    tarvo_base::Result<void, std::string> serve(
        Listener listener, std::shared_ptr<const Handler> handler, ServeOptions options = {});

} // namespace unix

} // namespace torvane::ipc

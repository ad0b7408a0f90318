#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-core/ssh/connect_spec.hpp"
#include "tarvo-core/ssh/error.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace tarvo_core::ssh {

/// An owned file descriptor, closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : fd_(fd)
    {
    }
    UniqueFd(UniqueFd&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

/// A proxy command's process, killed and reaped on destruction.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(pid_t pid)
        : pid_(pid)
    {
    }
    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1))
    {
    }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess() { reset(); }
    void reset();

private:
    pid_t pid_ = -1;
};

/// A byte stream to the SSH server: a socket, or one end of a socketpair whose other end
/// belongs to a proxy command.
struct Transport {
    UniqueFd fd;
    ChildProcess child;
};

using Deadline = std::chrono::steady_clock::time_point;

/// Opens a TCP connection to host:port, bounded by `deadline`. Errors: Unreachable
/// (resolution, refusal, no route) or TimedOut.
tarvo_base::Result<UniqueFd, ConnectFailure> tcp_connect(
    const std::string& host, std::uint16_t port, Deadline deadline);

/// Reaches host:port directly or through `proxy`, bounded by `deadline`. Proxy errors are
/// ProxyFailed with the proxy's reason; the proxy password never appears in a message.
tarvo_base::Result<Transport, ConnectFailure> open_transport(const std::string& host,
    std::uint16_t port, const std::optional<ProxySpec>& proxy, Deadline deadline);

/// Waits until `fd` is ready for `events` (poll flags) or the deadline passes.
bool wait_fd(int fd, short events, Deadline deadline);

} // namespace tarvo_core::ssh

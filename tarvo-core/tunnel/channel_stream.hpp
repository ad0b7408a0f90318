#pragma once

// An open SSH channel as one byte stream for a task of the core runtime.
//
//   session owner thread                      core runtime task
//   ChannelPump (a ChannelJob)   ChannelLink   DrainedChannelStream
//   reads every data message --> inbound  --> read_some (one message at a time)
//   writes within the window <-- outbound <-- write_some (waits above the write limit)
//   EOF, close               <-- requests <-- shutdown_write, drop
//
// The pump drains the channel at once; the data waiting in `inbound` (the backlog) is
// capped. While the reader keeps taking data, draining pauses above a soft limit, so the
// channel's window holds the rest on the server and a reader slower than the session loses
// nothing (other channels of the session go on; libssh keeps a window per channel). A
// reader that took nothing for a while is drained past the soft limit up to the cap; past
// the cap the connection is given up: draining stops, a warning is logged, the overflow
// signal is raised and, after the queued data, reads fail with "forwarded connection
// closed: local peer stopped reading". Extended data is dropped.
// Once the stream is given its local socket (`deliver_to`), the pump writes what it drains
// straight to that socket while the reader has nothing in hand and waits for more: the bytes
// are copied once and sit in the socket's buffer, not here. What the socket does not take at
// once is queued as above, and the reader writes it; it waits again only once that is out.
// Threading: the link is thread-safe; a stream is used by one task at a time.

#include "tarvo-core/ssh/libssh.hpp"
#include "tarvo-core/ssh/session_handle.hpp"
#include "tarvo-core/tunnel/byte_stream.hpp"
#include "tarvo-core/tunnel/signal.hpp"

#include <asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarvo_core::tunnel {

inline constexpr std::size_t DRAIN_BACKLOG_CAP = 64 * 1024 * 1024;
/// Above this backlog a reader that keeps reading is not drained further.
inline constexpr std::size_t DRAIN_SOFT_LIMIT = 256 * 1024;
/// How long a reader may take nothing before it counts as stopped.
inline constexpr std::chrono::milliseconds READER_PATIENCE { 2000 };
/// Bytes a writer may queue before it waits for the channel to take them.
inline constexpr std::size_t CHANNEL_WRITE_LIMIT = 512 * 1024;

class ChannelLink;

/// Has `channel` drop its extended data (stderr) as it arrives, so that reading never has to
/// ask for that side: each ask of an empty side makes libssh poll the session's socket once.
void drop_extended_data(ssh_channel channel);

/// An open channel whose pump already runs on the session's owner thread. Dropping it
/// closes the channel.
class OpenChannel {
public:
    OpenChannel() = default;
    explicit OpenChannel(std::shared_ptr<ChannelLink> link);
    OpenChannel(OpenChannel&&) noexcept = default;
    OpenChannel& operator=(OpenChannel&& other) noexcept;
    ~OpenChannel();
    explicit operator bool() const { return link_ != nullptr; }
    std::shared_ptr<ChannelLink> release() { return std::move(link_); }

private:
    std::shared_ptr<ChannelLink> link_; // shared with the pump job
};

/// Owner side: the job that pumps `channel` through a new link, and the link.
/// `cap` is the backlog limit in bytes.
std::pair<std::unique_ptr<ssh::ChannelJob>, OpenChannel> start_channel_pump(
    ssh::ChannelPtr channel, std::shared_ptr<ssh::SessionHandle> handle, std::size_t cap);

class DrainedChannelStream final : public ByteStream {
public:
    DrainedChannelStream(std::shared_ptr<ChannelLink> link, asio::any_io_executor executor);
    DrainedChannelStream(const DrainedChannelStream&) = delete;
    DrainedChannelStream& operator=(const DrainedChannelStream&) = delete;
    /// Closes the channel (the close goes out from the owner thread).
    ~DrainedChannelStream() override;

    asio::awaitable<IoResult> read_some(std::span<std::uint8_t> buffer) override;
    asio::awaitable<IoResult> write_some(std::span<const std::uint8_t> buffer) override;
    /// Sends the channel's end of file once everything written went out.
    asio::awaitable<asio::error_code> shutdown_write() override;

    /// From now on what arrives may be written by the pump straight to `fd`, a connected
    /// socket, adding what it wrote to `counter` (if any); -1 ends that. The caller keeps the
    /// socket open until it ended it.
    void deliver_to(int fd, std::atomic<std::uint64_t>* counter);
    /// Bytes the pump wrote to the socket itself, so far.
    std::uint64_t delivered() const;

    /// Raised once when the backlog passed its cap.
    Signal& overflow_signal();
    /// Bytes drained and not yet read.
    std::size_t backlog() const;

private:
    std::shared_ptr<ChannelLink> link_; // shared with the pump job
    std::vector<std::uint8_t> pending_;
    std::size_t pending_offset_ = 0;
};

/// Wraps an open channel; the signals wake tasks on `executor` (the caller's).
std::unique_ptr<DrainedChannelStream> drained_stream(
    OpenChannel channel, asio::any_io_executor executor);
std::unique_ptr<DrainedChannelStream> drained_stream_with_cap(
    OpenChannel channel, std::size_t cap, asio::any_io_executor executor);

} // namespace tarvo_core::tunnel

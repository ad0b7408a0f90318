#pragma once

// The protocol state of one SFTP client session, apart from any transport: the request
// ids, the table of requests waiting for their replies, the queue of encoded packets and
// the parser of what the server sends. Callers on any thread queue requests; a driver (the
// session's owner thread for a libssh channel, or a test's pipe) moves the bytes.
//
// Bad input: a packet over the size limit or one that does not decode leaves the stream
// unusable, so every waiting request fails with SftpError::closed and the driver is asked
// to close. A well-formed reply with an unknown id (a late answer to a timed-out request)
// is dropped. Each request fails with SftpError::timeout when no reply came within the
// request limit.
// Threading: thread-safe.

#include "tarvo-base/result.hpp"
#include "tarvo-core/sftp/pending.hpp"
#include "tarvo-core/sftp/protocol.hpp"
#include "tarvo-core/sftp/sftp_error.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvo_core::sftp {

using Clock = std::chrono::steady_clock;

/// The fixed settings of every client session.
struct ClientSettings {
    std::size_t reads_in_flight = 16;
    std::size_t writes_in_flight = 16;
    std::chrono::milliseconds request_limit = std::chrono::seconds(240);
    /// Upper bound of one read or write request; the server's announced limits lower it.
    std::uint32_t max_io_size = 262144;
    /// The size of one read or write request when the server announces no limits.
    std::uint32_t plain_io_size = 32768;
};

using ReplyResult = tarvo_base::Result<protocol::ReplyBody, SftpError>;
using PendingReply = Pending<ReplyResult>;
using VersionResult = tarvo_base::Result<protocol::Version, SftpError>;

class Engine {
public:
    explicit Engine(ClientSettings settings);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const ClientSettings& settings() const { return settings_; }

    /// How the driver is told that packets are queued or a close is wanted.
    void set_wake(std::function<void()> wake);

    /// Queues the INIT packet; the VERSION reply completes the returned value.
    std::shared_ptr<Pending<VersionResult>> send_init();
    /// Queues one request built by `encode` with a fresh id; the reply completes the
    /// returned value. Fails at once when the engine is closed.
    std::shared_ptr<PendingReply> send(const std::function<std::string(std::uint32_t)>& encode);
    /// The same with a shorter limit than the session's.
    std::shared_ptr<PendingReply> send(
        const std::function<std::string(std::uint32_t)>& encode, std::chrono::milliseconds limit);

    /// How many requests of `type` were sent (for diagnostics and benchmarks).
    std::uint64_t sent(protocol::PacketType type) const
    {
        return sent_[static_cast<std::uint8_t>(type)].load();
    }

    /// Asks the driver to close the channel; waiting requests then fail.
    void request_close();
    bool close_requested() const { return close_requested_.load(); }
    bool ended() const;
    /// Set once the driver has ended (every request failed or answered).
    Latch& end_signal() { return ended_signal_; }

    /// The sizes agreed with the server (set once while the session starts).
    void set_io_sizes(std::uint32_t read_size, std::uint32_t write_size);
    std::uint32_t read_size() const { return read_size_.load(); }
    std::uint32_t write_size() const { return write_size_.load(); }

    // ---- Driver side ----
    /// Moves every queued byte to the end of `out`.
    void take_outbound(std::string& out);
    bool has_outbound() const;
    /// Parses bytes from the server and completes the requests they answer.
    void receive(std::string_view bytes);
    /// The transport is gone: every waiting request fails with SftpError::closed(why).
    void end(std::string why);
    /// The same because the SSH connection under the channel went away.
    void end_with_connection(std::string why);
    bool connection_lost() const { return connection_lost_.load(); }
    /// Fails the requests whose limit has passed; returns the time of the next limit.
    std::optional<Clock::time_point> expire(Clock::time_point now);

private:
    void fail_everything(const SftpError& error);
    void deliver(protocol::Reply reply);

    ClientSettings settings_;
    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::string outbound_;
    std::map<std::uint32_t, std::shared_ptr<PendingReply>> waiting_;
    // Limits in the order requests were sent (they share one length), and the shorter ones.
    std::deque<std::pair<Clock::time_point, std::uint32_t>> limits_;
    std::multimap<Clock::time_point, std::uint32_t> short_limits_;
    std::shared_ptr<Pending<VersionResult>> version_;
    std::optional<Clock::time_point> version_limit_;
    std::uint32_t next_id_ = 1;
    bool ended_ = false;
    std::string end_reason_;
    std::atomic<bool> close_requested_ { false };
    std::atomic<bool> connection_lost_ { false };
    std::atomic<std::uint32_t> read_size_;
    std::atomic<std::uint32_t> write_size_;
    protocol::Framer framer_; // driver side only
    std::array<std::atomic<std::uint64_t>, 256> sent_ {};
    Latch ended_signal_;
};

} // namespace tarvo_core::sftp

#pragma once

// An open SFTP client session: the shared handle that listings, transfers and entry
// operations of one SSH session use at the same time. Its requests are multiplexed over
// one channel; dropping the last handle closes that channel.
// Threading: thread-safe; every operation is a coroutine of the core runtime, and the
// caller keeps the session (and the arguments it passes by reference) alive until the
// operation's result is back.

#include "tarvo-base/result.hpp"
#include "tarvo-core/sftp/engine.hpp"
#include "tarvo-core/sftp/protocol.hpp"
#include "tarvo-core/sftp/sftp_error.hpp"

#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvo_core::sftp {

template <typename T> using SftpResult = tarvo_base::Result<T, SftpError>;
using protocol::Attributes;
using protocol::NameEntry;

/// How long a clean-up after a cancel waits for the server's answer.
inline constexpr std::chrono::milliseconds CLEANUP_LIMIT { 500 };

/// At most this many entries are kept from one folder listing.
inline constexpr std::size_t MAX_LISTING_ENTRIES = 4'000'000;

/// The replies one transfer waits for. Once it is cancelled, each of them fails at once with
/// SftpError::cancelled, so that a server that stopped answering cannot hold the transfer
/// (the requests already sent are still carried out by the server), and the transfer's view
/// of the session sends nothing new but detached clean-up requests.
// Threading: thread-safe.
class CancelWatch {
public:
    void watch(const std::shared_ptr<PendingReply>& reply);
    void cancel();
    bool cancelled() const;

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<std::weak_ptr<PendingReply>> replies_;
};

class SftpSession {
public:
    /// A session over `engine`, whose driver is already moving bytes. `start` must succeed
    /// before other requests are sent.
    explicit SftpSession(std::shared_ptr<Engine> engine);
    /// The same session for one transfer: its replies are watched by `watch`. It keeps
    /// `shared` open and does not close the channel when dropped.
    static std::shared_ptr<SftpSession> watched(
        std::shared_ptr<SftpSession> shared, std::shared_ptr<CancelWatch> watch);
    ~SftpSession();
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    /// INIT and VERSION, then the server's limits when it offers them.
    asio::awaitable<SftpResult<void>> start();

    bool has_posix_rename() const { return posix_rename_; }
    bool has_limits() const { return limits_; }
    std::uint32_t read_size() const { return engine_->read_size(); }
    std::uint32_t write_size() const { return engine_->write_size(); }
    const ClientSettings& settings() const { return engine_->settings(); }
    Engine& engine() { return *engine_; }

    asio::awaitable<SftpResult<std::string>> realpath(const std::string& path);
    asio::awaitable<SftpResult<Attributes>> stat(const std::string& path);
    asio::awaitable<SftpResult<Attributes>> lstat(const std::string& path);
    asio::awaitable<SftpResult<void>> setstat(const std::string& path, const Attributes& attrs);
    asio::awaitable<SftpResult<std::string>> open(
        const std::string& path, std::uint32_t flags, const Attributes& attrs);
    asio::awaitable<SftpResult<void>> close_handle(const std::string& handle);
    asio::awaitable<SftpResult<std::string>> opendir(const std::string& path);
    /// One batch of names; an empty list at the end of the folder.
    asio::awaitable<SftpResult<std::vector<NameEntry>>> readdir(const std::string& handle);
    /// Open, read to the end, close. "." and ".." are kept: callers decide. The names read so
    /// far are stored in `read` after each batch when it is given. A read cut by the cancel of
    /// this view still closes the folder's handle on the server (its answer is not awaited).
    asio::awaitable<SftpResult<std::vector<NameEntry>>> read_dir(
        const std::string& path, std::atomic<std::size_t>* read = nullptr);
    asio::awaitable<SftpResult<void>> remove(const std::string& path);
    asio::awaitable<SftpResult<void>> mkdir(const std::string& path, const Attributes& attrs);
    asio::awaitable<SftpResult<void>> rmdir(const std::string& path);
    /// The plain version 3 rename (refused by the server when `to` exists).
    asio::awaitable<SftpResult<void>> rename(const std::string& from, const std::string& to);
    /// "posix-rename@openssh.com": replaces `to` atomically.
    asio::awaitable<SftpResult<void>> posix_rename(const std::string& from, const std::string& to);

    /// Queues a READ without waiting; for pipelined reads.
    std::shared_ptr<PendingReply> send_read(
        const std::string& handle, std::uint64_t offset, std::uint32_t length);
    /// Queues a STAT under a limit of its own without waiting.
    std::shared_ptr<PendingReply> send_stat(
        const std::string& path, std::chrono::milliseconds limit);
    /// Queues the plain RENAME without waiting; its answer goes with the requests after it. It
    /// goes out also after the transfer of this view was cancelled.
    std::shared_ptr<PendingReply> send_rename(const std::string& from, const std::string& to);
    /// Queues a WRITE without waiting; for pipelined writes.
    std::shared_ptr<PendingReply> send_write(
        const std::string& handle, std::uint64_t offset, std::string_view data);
    /// Queues the request `encode` builds without waiting.
    std::shared_ptr<PendingReply> send(const std::function<std::string(std::uint32_t)>& encode);
    /// The same for a request that must go out even after the transfer of this view was
    /// cancelled (a close); its wait is still cut by the cancel.
    std::shared_ptr<PendingReply> send_always(
        const std::function<std::string(std::uint32_t)>& encode);
    /// Queues the removal of `path`, also after a cancel (what a cancelled upload made). Its
    /// wait is not cut but bounded by CLEANUP_LIMIT, so that a server that answers gets it done
    /// before the transfer ends and one that stopped answering cannot hold the cancel.
    std::shared_ptr<PendingReply> remove_cleanup(const std::string& path);

    /// Closes the channel and waits until the driver has ended.
    asio::awaitable<void> close();

private:
    // `encode` is the caller's lambda itself, not a std::function made from it: a temporary
    // with a destructor inside a co_await expression is what g++ 12 destroys wrongly.
    template <typename Encode> asio::awaitable<ReplyResult> call(const Encode& encode);
    template <typename Encode> asio::awaitable<SftpResult<void>> call_status(const Encode& encode);
    template <typename Encode>
    asio::awaitable<SftpResult<Attributes>> call_attrs(const Encode& encode);

    /// Sends the request unless the view's transfer was cancelled, watching its reply.
    template <typename Encode> std::shared_ptr<PendingReply> request(const Encode& encode);

    std::shared_ptr<Engine> engine_; // co-owned with the driver that moves its bytes
    std::shared_ptr<SftpSession> shared_; // the session a transfer's view keeps open
    std::shared_ptr<CancelWatch> watch_; // shared with the transfer's registry entry
    bool posix_rename_ = false;
    bool limits_ = false;
};

/// The reply of a request that answers with a status only: OK, or the status as an error.
SftpResult<void> status_only(ReplyResult reply);
/// The attributes of an ATTRS reply, or the failure.
SftpResult<Attributes> attributes_of(ReplyResult reply);

} // namespace tarvo_core::sftp

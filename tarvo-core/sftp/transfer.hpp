#pragma once

// Long SFTP operations as transfers: a process-wide identifier, progress sent as core events
// through the session's sink (running events at most ten a second), cancellation by
// identifier, and one activity-log line when a transfer is done.
// Threading: `Transfer` is owned by the task that moves the data; the registry is
// thread-safe; the cancel flag is set from any thread.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/ssh/core_event.hpp"
#include "tarvo-core/ssh/error.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvo_core::sftp {

using TransferId = std::uint64_t;

enum class TransferKind : std::uint8_t { Download = 0, Upload = 1, Removal = 2 };
/// Partial: the transfer ended, but not all of it went as asked (items of a folder that could
/// not be written, a file that changed while it was copied); its note says what.
enum class TransferState : std::uint8_t {
    Running = 0,
    Done = 1,
    Cancelled = 2,
    Failed = 3,
    Partial = 4
};

/// The payload of the transfer-progress core event.
struct TransferProgress {
    std::string name;
    /// The failure text; the done or partly-done event of a folder transfer carries its note of
    /// what it left out, and a file that changed while it was copied says so here.
    std::optional<std::string> error;
    model::SessionId session;
    TransferId id = 0;
    /// Bytes moved so far (for a removal: entries removed).
    std::uint64_t done = 0;
    /// Bytes expected, 0 when unknown.
    std::uint64_t total = 0;
    TransferKind kind = TransferKind::Download;
    TransferState state = TransferState::Running;
};

/// The cancel flags of the running transfers, by identifier.
// Threading: thread-safe.
class TransferRegistry {
public:
    /// `on_cancel`, when given, runs after the flag is set by `cancel` (outside the lock, on
    /// the caller's thread; it must not block).
    void enter(TransferId id, std::shared_ptr<std::atomic<bool>> flag,
        std::function<void()> on_cancel = {});
    /// Sets the flag of `id` when it is registered; does nothing otherwise.
    void cancel(TransferId id);
    /// Removes `id` only if the lock is free at once; never waits.
    void try_remove(TransferId id);
    bool contains(TransferId id) const;

private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> flag;
        std::function<void()> on_cancel;
    };
    mutable std::mutex mutex_;
    std::map<TransferId, Entry> flags_;
};

/// The next identifier of the process-wide counter (1, 2, 3, …).
TransferId next_transfer_id();

/// "999 B", "1.0 KB", "1000.0 KB", … in powers of 1000 up to TB.
std::string transfer_amount(TransferKind kind, std::uint64_t done);

class Transfer {
public:
    /// Registers a new transfer; sends no event. `on_cancel` runs when it is cancelled.
    static Transfer begin(std::string name, std::shared_ptr<TransferRegistry> registry,
        std::shared_ptr<ssh::EventSink> sink, model::SessionId session, TransferKind kind,
        std::function<void()> on_cancel = {});
    Transfer(Transfer&&) noexcept;
    Transfer& operator=(Transfer&&) = delete;
    ~Transfer();

    /// A running event unless one was sent less than 100 ms ago.
    void progress(std::uint64_t done, std::uint64_t total);
    /// One event with exactly these values; for the states done and partly done the activity
    /// line first.
    void emit(std::uint64_t done, std::uint64_t total, TransferState state,
        std::optional<std::string> error = std::nullopt);
    /// A failed event carrying `text`; returns Error::Message with it. After a cancel the
    /// failure is the cancel's doing (it cuts the waits): a cancelled event, Error::Cancelled.
    ssh::error::Error fail(std::uint64_t done, std::uint64_t total, std::string text);
    /// A cancelled event; returns Error::Cancelled.
    ssh::error::Error cancelled_error(std::uint64_t done, std::uint64_t total);

    bool cancel_requested() const { return cancel_->load(); }
    const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_; }
    TransferId id() const { return id_; }
    const std::string& name() const { return name_; }

private:
    Transfer() = default;
    void send(std::uint64_t done, std::uint64_t total, TransferState state,
        std::optional<std::string> error);

    std::string name_;
    std::chrono::steady_clock::time_point last_emit_;
    std::shared_ptr<ssh::EventSink> sink_; // co-owned with the session's entry
    std::shared_ptr<std::atomic<bool>> cancel_; // shared with the registry
    std::shared_ptr<TransferRegistry> registry_; // co-owned with the SshManager
    model::SessionId session_;
    TransferId id_ = 0;
    TransferKind kind_ = TransferKind::Download;
};

} // namespace tarvo_core::sftp

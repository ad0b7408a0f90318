#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-core/vault/error.hpp"
#include "tarvo-core/vault/poison_mutex.hpp"
#include "tarvo-core/vault/sqlite.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace tarvo_core::vault {

class Hlc;
class SaveWriter;
class VaultClaim;

/// How long locking, switching or closing a vault waits for its queued saves.
inline constexpr std::chrono::milliseconds DRAIN_BOUND { 10000 };
struct SaveTicket;

/// Whether a thread waits for the vault file when it changes a vault. The window's thread never
/// does: its writes, batches and saves change the rows, hand the file to the writer thread and
/// return at once; a write that fails later goes to `on_save_failure`, and the rows keep the
/// change for the next save.
enum class SaveWaitKind { Waits, NeverWaits };
/// Sets the kind of the calling thread, for its whole life; every thread starts as `Waits`.
void set_thread_save_wait(SaveWaitKind kind);
/// The kind of the calling thread.
SaveWaitKind thread_save_wait();

/// Where the saves of a vault stand, for the window to say: nothing asked since it opened, a
/// write queued or under way, all written, or the last write failed (the file lacks what
/// memory holds).
enum class SaveProgress { None, Saving, Saved, NotSaved };

/// Whether any vault file of the process has a save queued or under way.
bool saves_in_flight();
/// Waits at most `bound` until no vault file of the process has a save queued or under way;
/// false when the bound passed first. Blocks: never call it on the window's thread.
bool drain_all_saves(std::chrono::milliseconds bound);
/// The same for the one file at `path` (any `Vault` of it, a closed one included); true at once
/// when nothing writes it.
bool drain_saves_of(const std::filesystem::path& path, std::chrono::milliseconds bound);

/// A save that found the vault file changed outside this program and wrote to a copy beside it.
/// An edit a save carries, named so that a failed write can tell which edits are not in the
/// file yet: `key` says what was edited ("host:<id>"), `name` what the user calls it.
struct SavedEdit {
    std::string key;
    std::string name;
    bool operator==(const SavedEdit&) const = default;
};

struct VaultConflict {
    std::filesystem::path vault_file;
    std::filesystem::path copy;
    /// The text that tells the user.
    std::string message() const;
};

/// The key material of an open vault: the 32-byte key (wiped when dropped or replaced) and
/// the 16-byte salt of its file (no secret).
struct Keys {
    tarvo_base::SecretBytes key;
    std::array<std::uint8_t, 16> salt {};
};

/// The open vault of one profile: the in-memory database, its clock, its key material and
/// the path of its file. Every write goes through it and saves the whole file.
///
/// Saves: the caller copies the database image and the key (cheap, under the locks); the
/// compression, encryption and file write run on the one writer thread of the vault's file,
/// shared by every Vault open on that path. Saves run one at a time in the order they were
/// taken; a save still waiting is replaced by a newer one, which holds everything it held.
///
/// Lock order: `keys` before `conn` before the writer's queue. A writer releases `conn`
/// before it saves.
// Threading: thread-safe; shared by every window and background task through VaultPtr.
class Vault {
public:
    /// `file_claim` is the hold on the file of a vault that saves (null when `persist_flag` is
    /// false): it guards each save against a file changed outside.
    Vault(std::filesystem::path path, Connection connection, std::shared_ptr<Hlc> clock,
        Keys key_material, bool persist_flag, std::shared_ptr<VaultClaim> file_claim = nullptr);
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;
    /// Waits (bounded) for the saves already asked for, then closes the connection.
    ~Vault();

    const std::filesystem::path path;
    // Co-owned by the vault and by anyone holding the connection across a call.
    const std::shared_ptr<PoisonMutex<Connection>> conn;
    // Co-owned by the vault and the `hlc_now` SQL function registered on `conn`.
    const std::shared_ptr<Hlc> hlc;
    PoisonMutex<Keys> keys;
    std::atomic<std::uint64_t> batch_depth { 0 };
    const bool persist;

    /// Writes the whole vault file with the current keys. Blocks until the writer has written
    /// and synced it (after the saves asked before); callable from any thread. On a thread that
    /// never waits (`SaveWaitKind::NeverWaits`) it is `save_soon`.
    Result<void> save();
    /// Writes the whole vault file with the given keys. Callers hold the key lock.
    Result<void> save_with(const Keys& with_keys);
    /// Leaves the file write to the writer thread, which copies the image when it starts; returns
    /// at once, never waiting on a lock held by a save in progress (a thread that holds the key
    /// lock queues this save as it lets go of it). An image that no longer fits a file is the
    /// result; a failed write goes to the handler of `on_save_failure` (the rows stay changed in
    /// memory and reach the file with the next save). Callable from any thread; what the UI
    /// thread calls.
    Result<void> save_soon(std::optional<SavedEdit> edit = std::nullopt);
    /// Where this vault's saves stand. Callable from any thread; never waits on the disk.
    SaveProgress save_progress() const;
    /// Sets what runs on the writer thread each time a write of this vault ends, however it
    /// ended (after the failure report). It must not block.
    void on_settled(std::function<void()> settled);
    /// The edits whose write failed and that no write since has carried into the file, oldest
    /// first, one per key (with its latest name). Empty once a whole save succeeds.
    std::vector<SavedEdit> unsaved_edits() const;
    /// Whether the last write of the file failed, so that the file lacks what memory holds.
    bool behind() const;
    /// Sets what a failed `save_soon` write reports. It runs on the writer thread and must not
    /// block; it is not called when a caller of `save` waited for the same write.
    void on_save_failure(std::function<void(const VaultError&)> report);
    /// Sets what a save reports when it found the file changed outside and wrote to a copy
    /// instead (once per copy). It runs on the writer thread and must not block.
    void on_conflict(std::function<void(const VaultConflict&)> report);
    /// The check a save makes, run when the program quits after the last save: when the file
    /// is no longer the one this program last read or wrote, the vault is saved as a copy beside
    /// it, whose path is the result. Blocks for the save, on any thread (also one that never
    /// waits: it runs as the program ends).
    Result<std::optional<std::filesystem::path>> keep_if_changed_outside();
    /// Waits at most `bound` until every save asked for so far has been written or has failed.
    /// False when the bound passed first.
    bool drain_saves(std::chrono::milliseconds bound);
    /// Re-keys the vault under a new master password (at least 8 characters). Runs the key
    /// derivation: never call it on the UI thread.
    Result<void> change_password(std::string_view new_password);

    /// Runs `reader(sqlite3*)` under the connection lock and returns its result.
    template <typename F> auto read(F&& reader) -> std::invoke_result_t<F, sqlite3*>
    {
        auto guard = TRY(conn->lock());
        return reader(guard->get());
    }

    /// Save after write: runs `writer(sqlite3*)` under the connection lock, releases the
    /// lock, then saves unless the calling thread runs a batch. A failed writer saves nothing.
    /// A failed save is the result and takes the change back out of memory as well, so that
    /// the vault holds what the file holds and a retry makes the change once (the key lock is
    /// held from the statement to the end of its save, so no other save carries the change
    /// meanwhile). A write of another thread while a batch runs waits for the batch to end and
    /// then saves as always. On a thread that never waits the save is `save_soon`: only a
    /// change that takes the vault past the size a file can hold is taken back and failed.
    template <typename F> auto write(F&& writer) -> std::invoke_result_t<F, sqlite3*>
    {
        using R = std::invoke_result_t<F, sqlite3*>;
        if (!persist || batching_here()) {
            auto guard = TRY(conn->lock());
            return writer(guard->get());
        }
        if (thread_save_wait() == SaveWaitKind::NeverWaits)
            return write_behind(std::forward<F>(writer));
        R result = write_waiting(std::forward<F>(writer));
        let_owed_save_go();
        return result;
    }

    /// Saves unless the calling thread runs a batch; what a writer that ran its own
    /// statements calls after releasing the connection lock.
    Result<void> save_unless_batched();

    /// Whether the calling thread is inside a batch of this vault, whose writes do not save.
    bool batching_here() const
    {
        return batch_depth.load() != 0 && batch_thread_.load() == std::this_thread::get_id();
    }

    /// Runs `writes()` with saving deferred and saves once at the end of the outermost batch.
    /// The connection stays held from the first write to the last, so that no save (of an
    /// edit another thread makes meanwhile) copies a batch half done: the file gets the batch
    /// whole or not at all, and that edit is saved as soon as the batch lets go. Keep the
    /// writes short: other threads wait for them. The writes' error comes first unless the
    /// closing save fails too, which then wins; a failed closing save takes the batch's
    /// changes back out of memory, as `write` does, and so does a batch that takes the vault
    /// past the size a file can hold.
    template <typename F> auto batch(F&& writes) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (batching_here()) {
            DepthGuard depth(*this);
            return writes();
        }
        auto hold = TRY(conn->lock());
        Undo undo;
        if (persist)
            undo = TRY(take_undo(hold->get()));
        R result = [&]() -> R {
            DepthGuard depth(*this);
            return writes();
        }();
        if (!persist)
            return result;
        undo.changes = total_changes(hold->get());
        if (auto fits = fits_in_file(hold->get()); !fits) {
            restore(hold->get(), undo);
            return tarvo_base::fail(std::move(fits).error());
        }
        hold.release();
        if (auto saved = save(); !saved) {
            roll_back(undo);
            return tarvo_base::fail(std::move(saved).error());
        }
        return result;
    }

    /// As `batch`, but the closing save is `save_soon`: the rows change at once and the file
    /// follows on the writer thread.
    template <typename F>
    auto batch_soon(F&& writes, std::optional<SavedEdit> edit = std::nullopt)
        -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (batching_here()) {
            DepthGuard depth(*this);
            return writes();
        }
        R result = [&]() -> R {
            auto hold = TRY(conn->lock());
            DepthGuard depth(*this);
            return writes();
        }();
        if (auto taken = save_soon(std::move(edit)); !taken)
            return tarvo_base::fail(std::move(taken).error());
        return result;
    }

private:
    template <typename F> auto write_waiting(F&& writer) -> std::invoke_result_t<F, sqlite3*>
    {
        using R = std::invoke_result_t<F, sqlite3*>;
        auto held_keys = TRY(keys.lock());
        Undo undo;
        R result = [&]() -> R {
            auto guard = TRY(conn->lock());
            undo = TRY(take_undo(guard->get()));
            R written = writer(guard->get());
            undo.changes = total_changes(guard->get());
            return written;
        }();
        if (!result.has_value())
            return result;
        if (auto saved = save_with(*held_keys); !saved) {
            roll_back(undo);
            return tarvo_base::fail(std::move(saved).error());
        }
        return result;
    }

    template <typename F> auto write_behind(F&& writer) -> std::invoke_result_t<F, sqlite3*>
    {
        using R = std::invoke_result_t<F, sqlite3*>;
        R result = [&]() -> R {
            auto guard = TRY(conn->lock());
            Undo undo = TRY(take_undo(guard->get()));
            R written = writer(guard->get());
            if (!written.has_value())
                return written;
            undo.changes = total_changes(guard->get());
            if (auto fits = fits_in_file(guard->get()); !fits) {
                restore(guard->get(), undo);
                return tarvo_base::fail(std::move(fits).error());
            }
            return written;
        }();
        if (!result.has_value())
            return result;
        if (auto taken = save_soon(); !taken)
            return tarvo_base::fail(std::move(taken).error());
        return result;
    }

    /// Queues the save a thread that never waits asked for while the key lock was held, once
    /// the lock is free; what every holder of the key lock calls after letting go of it.
    Result<void> queue_owed_save();
    /// As `queue_owed_save`, a failure going to the failure report.
    void let_owed_save_go();
    /// `save` that waits, on any thread.
    Result<void> save_waiting();

    /// The database as it was before a change, put back when the change's save fails.
    struct Undo {
        tarvo_base::SecretBytes image;
        bool taken = false;
        /// SQLite's count of changed rows once the change was made.
        std::int64_t changes = 0;
    };
    static Result<Undo> take_undo(sqlite3* db);
    static std::int64_t total_changes(sqlite3* db);
    /// Puts the image back unless the database changed again since the change (another
    /// writer's rows, which the next save carries); logs nothing, fails quietly.
    void roll_back(Undo& undo);
    /// As `roll_back`, for a caller that holds the connection.
    static void restore(sqlite3* db, Undo& undo);
    /// Fails, as a save would, when the image has grown past what a vault file may hold.
    static Result<void> fits_in_file(sqlite3* db);

    /// Copies the image under the connection lock and queues it with `with_keys`; a null
    /// `report` marks a save whose caller waits for it.
    Result<std::shared_ptr<SaveTicket>> queue_save(const Keys& with_keys,
        std::function<void(const VaultError&)> report, std::vector<SavedEdit> edits = {});

    // Co-owned by every Vault of this file in the process and by the saves in flight; declared
    // before the writer, so that the lock is let go only after the writer has drained.
    const std::shared_ptr<VaultClaim> claim_;
    // Co-owned by every Vault of this file in the process; handed to a thread of its own when
    // the last one goes on a thread that never waits, so that it drains there.
    std::shared_ptr<SaveWriter> writer_;
    std::mutex report_mutex_;
    std::function<void(const VaultError&)> report_;
    std::function<void(const VaultConflict&)> conflict_report_;
    std::function<void()> settled_;

    // A save asked for by a thread that found the key lock held; whoever holds the lock next, or
    // lets go of it, queues it. The edits it carries wait beside it.
    std::atomic<bool> owed_ { false };
    std::mutex owed_mutex_;
    std::vector<SavedEdit> owed_edits_;

    // The thread whose batch is open; no thread while `batch_depth` is 0.
    std::atomic<std::thread::id> batch_thread_ {};

    /// One level of the calling thread's batch, which holds the connection.
    struct DepthGuard {
        explicit DepthGuard(Vault& v)
            : vault(v)
        {
            vault.batch_thread_.store(std::this_thread::get_id());
            vault.batch_depth.fetch_add(1);
        }
        ~DepthGuard()
        {
            if (vault.batch_depth.fetch_sub(1) == 1)
                vault.batch_thread_.store(std::thread::id {});
        }
        Vault& vault;
    };
};

// Shared by every window and background task that reads or writes the open vault.
using VaultPtr = std::shared_ptr<Vault>;

/// The temporary sibling a save writes before renaming: the extension becomes "torvane.tmp".
std::filesystem::path temp_path_for(const std::filesystem::path& vault_path);

/// Counts Unicode scalar values of UTF-8 text (invalid bytes count one each).
std::size_t count_chars(std::string_view text);

namespace detail {

    /// The file steps of a save, for tests that make one of them fail.
    enum class SaveStep { Create, Write, Sync, Rename };
    /// Returns an errno value to make the step fail, or 0 to let it run.
    using SaveFaultHook = int (*)(SaveStep);
    /// Installs (or with nullptr removes) the process-wide hook; for tests only.
    void set_save_fault_hook(SaveFaultHook hook);

} // namespace detail

} // namespace tarvo_core::vault

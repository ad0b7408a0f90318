#pragma once

// The shared state of one opened SQLite database: its connection behind one mutex, and the
// interrupt handle that other threads may use without that mutex.
// Threading: thread-safe; the connection is touched only while a StateLock is held.

#include "db/sqlite/driver/errors.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvo_db_sqlite::driver {

/// Interrupts whatever the connection runs; does nothing once the connection has closed.
class InterruptHandle {
public:
    explicit InterruptHandle(sqlite3* db)
        : db_(db)
    {
    }
    void interrupt();
    void detach();

private:
    std::mutex mutex_;
    sqlite3* db_;
};

struct StateContents {
    std::optional<std::string> unusable_reason;
    sqlite3* connection = nullptr;
};

class SqliteConnectionState {
public:
    /// Takes ownership of an open connection.
    explicit SqliteConnectionState(sqlite3* db);
    ~SqliteConnectionState();
    SqliteConnectionState(SqliteConnectionState const&) = delete;
    SqliteConnectionState& operator=(SqliteConnectionState const&) = delete;

    std::shared_ptr<InterruptHandle> interrupt_handle() const { return interrupt_; }
    /// Transactions this connection committed, DDL included; read without the lock.
    std::uint64_t commit_count() const { return commits_.load(); }

private:
    friend class StateLock;
    friend DbResult<class StateLock> lock_checked(
        std::shared_ptr<SqliteConnectionState> const& state);
    friend tarvo_base::Result<class StateLock, std::string> lock_raw(
        std::shared_ptr<SqliteConnectionState> const&);
    std::mutex mutex_;
    bool poisoned_ = false;
    StateContents contents_;
    std::shared_ptr<InterruptHandle> interrupt_;
    std::atomic<std::uint64_t> commits_ { 0 };
};

/// The held state mutex. Leaving its scope by exception marks the state poisoned.
class StateLock {
public:
    StateLock(StateLock&&) noexcept = default;
    StateLock& operator=(StateLock&&) noexcept = default;
    ~StateLock();

    StateContents& contents() { return state_->contents_; }
    sqlite3* db() { return state_->contents_.connection; }
    std::shared_ptr<SqliteConnectionState> const& state() const { return state_; }

private:
    friend DbResult<StateLock> lock_checked(std::shared_ptr<SqliteConnectionState> const& state);
    friend tarvo_base::Result<StateLock, std::string> lock_raw(
        std::shared_ptr<SqliteConnectionState> const&);
    StateLock(std::shared_ptr<SqliteConnectionState> state, std::unique_lock<std::mutex> lock);
    std::shared_ptr<SqliteConnectionState> state_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_ = 0;
};

/// Waits for the state mutex; fails when the state is poisoned or marked unusable.
DbResult<StateLock> lock_checked(std::shared_ptr<SqliteConnectionState> const& state);
/// Waits for the state mutex and fails only when it is poisoned ("connection mutex poisoned").
tarvo_base::Result<StateLock, std::string> lock_raw(
    std::shared_ptr<SqliteConnectionState> const& state);
/// Records why the connection can no longer be trusted; the caller holds the lock.
void mark_unusable(StateContents& contents, std::string reason);

} // namespace tarvo_db_sqlite::driver

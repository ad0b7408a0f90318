/*
 * Guards one SQLite connection with a mutex and decides when it may be used. lock_checked and
 * lock_raw hand out a StateLock that holds the mutex until it is destroyed, while InterruptHandle
 * has a mutex of its own, so an interrupt need not wait for a running statement. The state's
 * destructor detaches that handle before it closes the connection.
 */
#include "db/sqlite/driver/connection_state.hpp"

#include <exception>

namespace tarvo_db_sqlite::driver {

using tarvo_base::fail;

void InterruptHandle::interrupt()
{
    std::lock_guard guard(mutex_);
    // Holding mutex_ across the call keeps detach(), and the close that follows it, from coming
    // between the check and the interrupt.
    if (db_ != nullptr)
        sqlite3_interrupt(db_);
}

void InterruptHandle::detach()
{
    std::lock_guard guard(mutex_);
    db_ = nullptr;
}

SqliteConnectionState::SqliteConnectionState(sqlite3* db)
    : contents_ { .unusable_reason = {}, .connection = db }
    , interrupt_(std::make_shared<InterruptHandle>(db))
{
    sqlite3_commit_hook(
        db,
        [](void* counter) {
            static_cast<std::atomic<std::uint64_t>*>(counter)->fetch_add(1);
            // Zero lets the commit proceed; any other value would turn it into a rollback.
            return 0;
        },
        &commits_);
}

SqliteConnectionState::~SqliteConnectionState()
{
    interrupt_->detach();
    if (contents_.connection != nullptr)
        sqlite3_close_v2(contents_.connection);
}

StateLock::StateLock(
    std::shared_ptr<SqliteConnectionState> state, std::unique_lock<std::mutex> lock)
    : state_(std::move(state))
    , lock_(std::move(lock))
    , uncaught_(std::uncaught_exceptions())
{
}

StateLock::~StateLock()
{
    // Compared with the count at locking, so a lock taken and left normally during unwinding does
    // not poison the state.
    if (state_ && lock_.owns_lock() && std::uncaught_exceptions() > uncaught_)
        state_->poisoned_ = true;
}

DbResult<StateLock> lock_checked(std::shared_ptr<SqliteConnectionState> const& state)
{
    std::unique_lock lock(state->mutex_);
    if (state->poisoned_)
        return fail(query_message("SQLite connection mutex poisoned"));
    if (state->contents_.unusable_reason)
        return fail(query_message(
            "SQLite connection is unavailable: " + *state->contents_.unusable_reason));
    return StateLock(state, std::move(lock));
}

tarvo_base::Result<StateLock, std::string> lock_raw(
    std::shared_ptr<SqliteConnectionState> const& state)
{
    std::unique_lock lock(state->mutex_);
    if (state->poisoned_)
        return fail(std::string("connection mutex poisoned"));
    return StateLock(state, std::move(lock));
}

void mark_unusable(StateContents& contents, std::string reason)
{
    contents.unusable_reason = std::move(reason);
}

} // namespace tarvo_db_sqlite::driver

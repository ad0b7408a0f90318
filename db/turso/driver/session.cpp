/*
 * Gives each session its own child connection and makes sure that an open transaction is rolled
 * back when the session ends. The factory keeps weak pointers to the sessions it opened, so
 * callers own them and shutdown can still close those alive. Closing happens once per session,
 * guarded by an atomic flag, whether it comes from the caller, from the end of an operation or
 * from shutdown.
 */
#include "db/turso/driver/session.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_db_turso::driver::session {

using core::DbError;
using core::FormattedError;
using tarvo_base::fail;

core::DbResult<void> TursoSession::close()
{
    // Only the first call does the work; later ones return success at once, even if the first
    // failed or is still running.
    if (closed_.exchange(true))
        return {};
    std::optional<DbError> rollback_error;
    // The rollback needs the stream, so it goes first; its error is held back so that the stream
    // is still closed.
    if (!child_->is_autocommit())
        if (auto r = child_->run("ROLLBACK"); !r)
            rollback_error = std::move(r.error());
    auto closed = child_->close_stream();
    if (rollback_error)
        return fail(std::move(*rollback_error));
    return closed;
}

core::DbResult<void> TursoSession::finish_operation()
{
    if (closed_.load())
        return {};
    // Read before close, which would end the transaction and hide that one was open.
    const bool autocommit = child_->is_autocommit();
    auto closed = close();
    if (autocommit)
        return closed;
    std::string message = "Operation finished with an open transaction; it was rolled back";
    if (!closed)
        message += " (cleanup also failed: " + closed.error().text() + ")";
    return fail(DbError::query(FormattedError::create(std::move(message))));
}

core::DbResult<std::shared_ptr<core::ExecutionSession>> TursoSessionFactory::open()
{
    if (shut_down_.load())
        return fail(DbError::connection(FormattedError::create(
            "Turso connection is shut down; no new sessions can be opened")));
    auto child = std::make_shared<TursoConnection>(database_, worker_, false);
    auto session = std::make_shared<TursoSession>(std::move(child));
    {
        std::lock_guard lock(mutex_);
        // Checked again under the lock: a shutdown that emptied the registry meanwhile
        // would never close a session registered after it.
        if (shut_down_.load())
            return fail(DbError::connection(FormattedError::create(
                "Turso connection is shut down; no new sessions can be opened")));
        // Dropping expired entries on each open keeps the list from growing with sessions long
        // gone.
        std::erase_if(sessions_, [](const auto& weak) { return weak.expired(); });
        sessions_.push_back(session);
    }
    return std::shared_ptr<core::ExecutionSession>(std::move(session));
}

core::DbResult<void> TursoSessionFactory::shutdown()
{
    // Set before the lock is taken: an open that gets the lock afterwards sees the flag, and one
    // that had it earlier has its session in the list.
    shut_down_.store(true);
    std::vector<std::shared_ptr<TursoSession>> alive;
    {
        std::lock_guard lock(mutex_);
        for (auto& weak : sessions_)
            if (auto s = weak.lock())
                alive.push_back(std::move(s));
        sessions_.clear();
    }
    // A failed close does not stop the loop; the first error is returned and each one is logged.
    std::optional<DbError> first;
    for (auto& s : alive)
        if (auto r = s->close(); !r) {
            spdlog::warn("[tarvo_db_turso::session] Turso child session failed to close: {}",
                r.error().text());
            if (!first)
                first = std::move(r.error());
        }
    if (first)
        return fail(std::move(*first));
    return {};
}

} // namespace tarvo_db_turso::driver::session

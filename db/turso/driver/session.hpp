#pragma once

// Execution sessions of a Turso connection: each session holds a child connection on a
// stream of its own (sharing the parent's I/O thread), so that a transaction opened in it
// stays there. A session ends with `close` (a transaction still open is rolled back) or
// `finish_operation`, which also reports such a rollback as a failure; the factory's
// `shutdown` closes every session still alive and refuses new ones.
// Threading: `open` and `shutdown` may race from any threads; the registry lock is held
// only while the list is read or changed, never while talking to the server.

#include "db/core/core/companions.hpp"
#include "db/turso/driver/connection.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvo_db_turso::driver::session {

namespace core = tarvo_db_core::core;
using connection::TursoConnection;

class TursoSession final : public core::ExecutionSession {
public:
    explicit TursoSession(std::shared_ptr<TursoConnection> child)
        : child_(std::move(child))
    {
    }
    std::shared_ptr<core::Connection> connection() override { return child_; }
    core::DbResult<void> close() override;
    core::DbResult<void> finish_operation() override;
    bool is_closed() const override { return closed_.load(); }

private:
    std::shared_ptr<TursoConnection> child_;
    std::atomic<bool> closed_ { false };
};

class TursoSessionFactory final : public core::ExecutionSessionFactory {
public:
    TursoSessionFactory(std::shared_ptr<const connection::Database> database,
        std::shared_ptr<connection::Worker> worker)
        : database_(std::move(database))
        , worker_(std::move(worker))
    {
    }
    core::DbResult<std::shared_ptr<core::ExecutionSession>> open() override;
    core::DbResult<void> shutdown() override;

private:
    std::shared_ptr<const connection::Database> database_;
    std::shared_ptr<connection::Worker> worker_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<TursoSession>> sessions_;
    std::atomic<bool> shut_down_ { false };
};

} // namespace tarvo_db_turso::driver::session

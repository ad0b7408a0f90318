// The connections a tab's session owns: opening the session, the gate that gives each
// operation its connection, and the second connection of the tab's own reads.

#include "tarvo-base/text.hpp"
#include "tarvo-db/session.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>

namespace tarvo_db {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_core::model::DbEngine;

namespace {

    // What a session does for an engine whose descriptor is gone (never the case for a
    // session opened through the registry): no SQL paths, no transactions.
    const tarvo_db_core::driver::EngineDescriptor& no_engine()
    {
        static const tarvo_db_core::driver::EngineDescriptor descriptor {};
        return descriptor;
    }

} // namespace

Outcome<std::shared_ptr<DbSession>> DbSession::open(const tarvo_core::model::Database& saved,
    const std::optional<Endpoint>& endpoint, tarvo_db_core::connection::ConnectAbortPtr abort)
{
    auto opened = drivers::connect(saved, endpoint, std::move(abort));
    if (!opened)
        return tarvo_base::fail(std::move(opened.error()));
    auto session = std::make_shared<DbSession>(saved, std::move(opened->connection),
        std::move(opened->server), endpoint ? endpoint->local : std::nullopt);
    session->endpoint_ = endpoint;
    return session;
}

Outcome<std::shared_ptr<DbSession>> connect(const tarvo_core::model::Database& saved,
    const std::optional<Endpoint>& endpoint, tarvo_db_core::connection::ConnectAbortPtr abort)
{
    return DbSession::open(saved, endpoint, std::move(abort));
}

Outcome<TestReport> test(const tarvo_core::model::Database& saved,
    const std::optional<Endpoint>& endpoint, tarvo_db_core::connection::ConnectAbortPtr abort)
{
    const auto start = std::chrono::steady_clock::now();
    auto session = TRY(connect(saved, endpoint, abort));
    // Some engines send nothing while connecting (InfluxDB over HTTP): ask the server once,
    // so that a stopped server or a refused login does not pass as a working connection.
    {
        const auto stop = tarvo_db_core::connection::on_abort(
            abort, drivers::cancel_aside(session->connection().cancel_handle()));
        auto pinged = session->connection().ping();
        if (abort && abort->tripped())
            return tarvo_base::fail(std::string(drivers::CANCELLED));
        if (!pinged)
            return tarvo_base::fail(pinged.error().text());
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    return TestReport { session->server(),
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, ms)) };
}

DbSession::DbSession(tarvo_core::model::Database saved,
    std::unique_ptr<core::Connection> connection, std::string server,
    std::optional<LocalCopy> local)
    : saved_(std::move(saved))
    , local_(std::move(local))
    , connection_(std::move(connection))
    , server_(std::move(server))
    , cancel_(connection_->cancel_handle())
{
    const auto* descriptor = drivers::engine_for(saved_.engine);
    engine_ = descriptor ? descriptor : &no_engine();
}

Outcome<DbSession::Held> DbSession::users()
{
    return engine_->manual_transactions ? alone() : shared();
}

Outcome<DbSession::Held> DbSession::alone()
{
    Held held;
    held.connection_ = connection_.get();
    held.turn_ = TRY(order_.take(WorkOrder::Use::Alone));
    return held;
}

Outcome<DbSession::Held> DbSession::shared()
{
    Held held;
    held.connection_ = connection_.get();
    held.turn_ = TRY(order_.take(WorkOrder::Use::Shared));
    return held;
}

Outcome<DbSession::Held> DbSession::own()
{
    // No transaction to keep out of: a script's statements are waited for.
    if (!engine_->manual_transactions)
        return shared();
    for (;;) {
        if (!holds_transaction()) {
            // Alone on the connection, as every operation is where the engine has transactions,
            // so that a cancel of this read reaches this read only; nothing opens a
            // transaction while the turn is held.
            Held held = TRY(alone());
            if (!holds_transaction()) {
                std::lock_guard refused(refused_lock_);
                second_refused_.reset();
                return held;
            }
        }
        if (can_open_second())
            break;
        if (order_.cancelled())
            return tarvo_base::fail(core::DbError::cancelled().text());
        std::unique_lock wait(ended_lock_);
        ended_.wait_for(wait, std::chrono::seconds(1), [&] { return !holds_transaction(); });
    }
    Held held;
    held.turn_ = TRY(order_.take_second());
    held.second_ = TRY(second_connection());
    held.connection_ = held.second_.get();
    return held;
}

bool DbSession::can_open_second() const
{
    if (!connection_->metadata().file_based)
        return true;
    const std::string path = local_ ? local_->local_path.string() : saved_.file;
    const std::string trimmed(tarvo_base::text::trim_ascii(path));
    // A second connection to an in-memory database opens another, empty one.
    return !trimmed.empty() && trimmed != ":memory:"
        && !(trimmed.starts_with("file:") && trimmed.find("memory") != std::string::npos);
}

Outcome<std::shared_ptr<core::Connection>> DbSession::second_connection()
{
    std::lock_guard lock(second_lock_);
    if (!second_) {
        auto opened = drivers::connect(saved_, endpoint_);
        if (!opened) {
            auto refused = fmt::format("The tab's own reads need a connection of their own "
                                       "while a transaction is open, and it could not be "
                                       "opened: {}",
                opened.error());
            std::lock_guard refusal(refused_lock_);
            second_refused_ = refused;
            return tarvo_base::fail(std::move(refused));
        }
        if (!engine_->lock_wait_bound.empty())
            if (auto bounded = opened->connection->execute(
                    query::QueryRequest::from_statement(std::string(engine_->lock_wait_bound)));
                !bounded)
                spdlog::warn("[tarvo_db] the second connection waits for locks without a bound: {}",
                    bounded.error().text());
        second_ = std::move(opened->connection);
    }
    std::lock_guard refusal(refused_lock_);
    second_refused_.reset();
    return second_;
}

std::optional<std::string> DbSession::reads_refused() const
{
    std::lock_guard lock(refused_lock_);
    return second_refused_;
}

void DbSession::drop_second_connection()
{
    std::shared_ptr<core::Connection> dropped;
    {
        std::lock_guard lock(second_lock_);
        dropped = std::move(second_);
    }
    // A read still using it keeps it until that read ends.
}

} // namespace tarvo_db

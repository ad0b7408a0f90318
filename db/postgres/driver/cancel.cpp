// Cancellation of a PostgreSQL connection's running statement from another thread, and the
// clean-up of the session after a cancel. A cancel never takes the client mutex: it reads the
// running query's identifier and sends the server's cancel request on a connection of its own
// (cancel_request.hpp), which gives up within a bound.

#include "db/postgres/driver/connection.hpp"

#include <spdlog/spdlog.h>

#include <sys/socket.h>

namespace tarvo_db_postgres::driver {

namespace {

    constexpr const char* log_tag = "[tarvo_db_postgres::driver]";

} // namespace

namespace {

    bool query_running(ActiveQuery& active)
    {
        std::shared_lock lock(active.lock);
        return active.id.has_value();
    }

} // namespace

DbResult<void> PostgresCancelHandle::cancel()
{
    cancelled_->store(true);
    if (!query_running(*active_)) {
        spdlog::debug("{} [CANCEL] No query is running, no cancel request sent", log_tag);
        return {};
    }
    TRY(send_cancel_request(*token_));
    spdlog::info("{} [CANCEL] PostgreSQL cancel request sent", log_tag);
    return {};
}

void PostgresCancelHandle::sever()
{
    cancelled_->store(true);
    if (const int fd = token_->socket.load(); fd >= 0) {
        spdlog::info(
            "{} [CANCEL] Closing the connection of a statement the server did not stop", log_tag);
        ::shutdown(fd, SHUT_RDWR);
    }
}

DbResult<void> PostgresConnection::cancel()
{
    return cancel_active();
}

DbResult<void> PostgresConnection::cancel(std::string_view query_id)
{
    {
        std::shared_lock lock(active_query_->lock);
        if (!active_query_->id || *active_query_->id != query_id)
            return tarvo_base::fail(
                DbError::query(core::FormattedError::create("No matching active query to cancel")));
        // Set while the statement is known to run, so that a request the server drops is sent
        // again and the flag never lands on a later statement.
        cancelled_->store(true);
    }
    spdlog::info("{} [CANCEL] Sending cancel request for query {}", log_tag, query_id);
    TRY(send_cancel_request(*cancel_token_));
    spdlog::info("{} [CANCEL] Cancel request sent successfully", log_tag);
    return {};
}

DbResult<void> PostgresConnection::cancel_active()
{
    cancelled_->store(true);
    if (!query_running(*active_query_)) {
        spdlog::debug("{} [CANCEL] No query is running, no cancel request sent", log_tag);
        return {};
    }
    spdlog::info("{} [CANCEL] Sending cancel request for the running query", log_tag);
    TRY(send_cancel_request(*cancel_token_));
    spdlog::info("{} [CANCEL] Cancel request sent successfully", log_tag);
    return {};
}

std::optional<std::string> PostgresConnection::running_query() const
{
    std::shared_lock lock(active_query_->lock);
    return active_query_->id;
}

std::shared_ptr<core::QueryCancelHandle> PostgresConnection::cancel_handle()
{
    return std::make_shared<PostgresCancelHandle>(cancel_token_, active_query_, cancelled_);
}

DbResult<void> PostgresConnection::cleanup_after_cancel()
{
    if (!cancelled_->load())
        return {};
    spdlog::info("{} [CLEANUP] Running ROLLBACK after cancelled query", log_tag);
    std::lock_guard lock(*client_mutex_);
    // Outside a transaction the server only warns; a failure here is no failure of the caller,
    // whose statement was cancelled either way.
    if (auto rb = client_->simple("ROLLBACK"); !rb)
        spdlog::warn("{} [CLEANUP] ROLLBACK failed (may not have been in transaction): {}", log_tag,
            flatten_error(*rb.error));
    cancelled_->store(false);
    spdlog::info("{} [CLEANUP] Connection cleanup complete", log_tag);
    return {};
}

} // namespace tarvo_db_postgres::driver

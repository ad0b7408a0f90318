// Stopping the work of a session: a unit of the tab's work cancelled through the work order
// (the engine's cancel of its statement in flight), and the severing of a connection whose
// server does not stop.

#include "tarvo-db/session.hpp"

namespace tarvo_db {

void DbSession::sever()
{
    if (transaction_open())
        tx_lost_.store(true, std::memory_order_release);
    cancel_->sever();
}

Outcome<Cancelled> DbSession::cancel(WorkId work)
{
    // No unit: nothing the caller started is known to run.
    if (work == 0)
        return Cancelled::Dropped;
    return stop_work(work);
}

Outcome<Cancelled> DbSession::cancel()
{
    return stop_work(0);
}

Outcome<Cancelled> DbSession::stop_work(WorkId work)
{
    auto stopped = order_.cancel(work, [this](WorkOrder::Line line) -> Outcome<Cancelled> {
        std::shared_ptr<tarvo_db_core::core::QueryCancelHandle> handle = cancel_;
        if (line == WorkOrder::Line::Second) {
            std::lock_guard lock(second_lock_);
            if (!second_)
                return Cancelled::Dropped;
            handle = second_->cancel_handle();
        }
        if (auto r = handle->cancel(); !r) {
            // A request that never reached the server leaves the statement as it was.
            if (r.error().kind() == tarvo_db_core::core::DbErrorKind::Connection)
                return Cancelled::Undelivered;
            return tarvo_base::fail(r.error().text());
        }
        return Cancelled::Asked;
    });
    // A read waiting for the user's transaction to end, for want of a second connection,
    // stops waiting.
    ended_.notify_all();
    return stopped;
}

} // namespace tarvo_db

// Stopping the work of a session: the engine's cancel of the statement in flight, and the
// severing of a connection whose server does not stop.

#include "tarvo-db/session.hpp"

namespace tarvo_db {

void DbSession::sever()
{
    if (transaction_open())
        tx_lost_.store(true, std::memory_order_release);
    cancel_->sever();
}

Outcome<void> DbSession::cancel()
{
    auto r = cancel_->cancel();
    if (!r)
        return tarvo_base::fail(r.error().text());
    return {};
}

} // namespace tarvo_db

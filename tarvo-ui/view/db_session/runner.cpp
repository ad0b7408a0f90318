#include "tarvo-ui/view/db_session/runner.hpp"

#include "tarvo-ui/blocking_jobs.hpp"

#include <thread>

namespace tarvo_ui::view::db_session {

void run_blocking(std::function<void()> job)
{
    run_blocking_job(std::move(job));
}

void release_session(std::shared_ptr<tarvo_db::DbSession> session)
{
    if (!session)
        return;
    // Closing a connection may wait on the server.
    std::thread([s = std::move(session)]() mutable { s.reset(); }).detach();
}

} // namespace tarvo_ui::view::db_session

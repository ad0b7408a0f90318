/*
 * Counts nested statement scopes under a mutex, so that only the outermost one resets the shared
 * flag. Cancel takes the same mutex and changes nothing while the count is 0, so a cancel between
 * statements cannot stop the next one.
 */
#include "db/core/connection/request_stop.hpp"

#include <utility>

namespace tarvo_db_core::connection {

std::shared_ptr<RequestStop> RequestStop::make(std::shared_ptr<std::atomic<bool>> flag)
{
    if (!flag)
        flag = std::make_shared<std::atomic<bool>>(false);
    return std::shared_ptr<RequestStop>(new RequestStop(std::move(flag)));
}

RequestStop::Statement::Statement(std::shared_ptr<RequestStop> stop)
    : stop_(std::move(stop))
{
    std::lock_guard lock(stop_->lock_);
    if (stop_->running_++ == 0) {
        stop_->flag_->store(false);
        stop_->cancelled_.store(false);
    }
}

RequestStop::Statement::~Statement()
{
    // The requests after the statement (a schema read, the next page) go out unstopped.
    std::lock_guard lock(stop_->lock_);
    // `cancelled_` keeps its value here, so the cancel handle still reports the cancel after the
    // scope has ended.
    if (--stop_->running_ == 0)
        stop_->flag_->store(false);
}

void RequestStop::cancel()
{
    std::lock_guard lock(lock_);
    if (running_ == 0)
        return;
    cancelled_.store(true);
    flag_->store(true);
}

} // namespace tarvo_db_core::connection

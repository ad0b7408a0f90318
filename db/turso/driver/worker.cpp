/*
 * Runs posted jobs one by one, in order, on a single thread: post appends under the mutex and
 * signals, and loop takes the front job and runs it with the mutex released.
 */
#include "db/turso/driver/worker.hpp"

#include <pthread.h>
#include <system_error>

namespace tarvo_db_turso::driver::connection {

std::shared_ptr<Worker> Worker::start(std::string& error)
{
    auto worker = std::shared_ptr<Worker>(new Worker());
    try {
        // The thread gets a raw pointer: a shared_ptr held by it would keep the worker alive, and
        // the destructor that stops the loop would never run.
        worker->thread_ = std::thread([w = worker.get()] { w->loop(); });
    } catch (const std::system_error& e) {
        error = e.what();
        return nullptr;
    }
    pthread_setname_np(worker->thread_.native_handle(), "torvane-turso-io");
    return worker;
}

Worker::~Worker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        // The last handle may be dropped by a job on the thread itself.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void Worker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void Worker::loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Only an empty queue ends the loop, so jobs queued before the stop are still taken.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace tarvo_db_turso::driver::connection

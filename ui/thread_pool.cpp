/*
 * Workers share one queue under mutex_: post appends a job and wakes one of them, and run takes
 * jobs from the front.
 */
#include "ui/thread_pool.hpp"

#include <pthread.h>

namespace ui {

ThreadPool::ThreadPool(std::size_t threads, std::string name)
{
    if (threads == 0)
        threads = 1;
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { run(); });
        // Linux limits thread names to 15 bytes.
        std::string thread_name = (name + "-" + std::to_string(i)).substr(0, 15);
        pthread_setname_np(threads_.back().native_handle(), thread_name.c_str());
    }
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void ThreadPool::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

bool ThreadPool::wait_idle(std::chrono::milliseconds bound)
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, bound, [&] { return running_ == 0 && jobs_.empty(); });
}

void ThreadPool::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // Tested instead of stopping_, so that a stopping worker leaves only once the queue is
            // empty.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Counted under the lock that took the job, or wait_idle could find it neither queued
            // nor running.
            ++running_;
        }
        job();
        // Frees what the job captured outside the lock and before running_ drops, so wait_idle
        // returns after that too.
        job = nullptr;
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        idle_.notify_all();
    }
}

} // namespace ui

/*
 * Keeps a pool of detached threads around one queue. Posting queues the job and either starts a
 * thread or wakes an idle one; each thread takes jobs from the front until it has waited 30
 * seconds for nothing. One mutex guards the queue and both counters.
 */
#include "tarvo-ui/blocking_jobs.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace tarvo_ui {

namespace {

    class Workers {
    public:
        void post(std::function<void()> job)
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            // A woken thread counts as idle until it runs again, so the queue length is compared,
            // not just idle_ with zero: with one idle thread and one job queued, a second job
            // gives 2 > 1 and starts a thread. At the bound, jobs wait in the queue.
            if (jobs_.size() > idle_ && threads_ < MAX_THREADS) {
                ++threads_;
                std::thread([this] { run(); }).detach();
            } else {
                wake_.notify_one();
            }
        }

    private:
        static constexpr std::size_t MAX_THREADS = 64;

        void run()
        {
            pthread_setname_np(pthread_self(), "torvane-block");
            std::unique_lock lock(mutex_);
            for (;;) {
                ++idle_;
                wake_.wait_for(lock, std::chrono::seconds(30), [&] { return !jobs_.empty(); });
                --idle_;
                // Tests the queue and not the time-out, so a job that arrived at the last moment
                // is still taken.
                if (jobs_.empty()) {
                    --threads_;
                    return;
                }
                auto job = std::move(jobs_.front());
                jobs_.pop_front();
                // Unlocked while the job runs and is dropped, so that either may post again
                // without a deadlock.
                lock.unlock();
                job();
                job = nullptr; // what the job held goes here, off the UI thread
                lock.lock();
            }
        }

        std::mutex mutex_;
        std::condition_variable wake_;
        std::deque<std::function<void()>> jobs_;
        std::size_t idle_ = 0;
        std::size_t threads_ = 0;
    };

    Workers& workers()
    {
        // Never destroyed: its threads may still be inside a driver call at exit.
        static auto* w = new Workers;
        return *w;
    }

} // namespace

void run_blocking_job(std::function<void()> job)
{
    workers().post(std::move(job));
}

} // namespace tarvo_ui

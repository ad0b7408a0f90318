#pragma once

// A fixed pool of named worker threads for blocking and CPU-heavy work.
// Threading: thread-safe. The destructor runs the queued jobs to the end, then joins.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ui {

class ThreadPool {
public:
    ThreadPool(std::size_t threads, std::string name);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

    void post(std::function<void()> job);
    /// Waits at most `bound` until no job runs or waits; false when the bound passed first.
    bool wait_idle(std::chrono::milliseconds bound);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace ui

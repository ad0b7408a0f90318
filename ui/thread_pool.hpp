#pragma once

// A fixed pool of named worker threads for blocking and CPU-heavy work.
// Threading: thread-safe. The destructor runs the queued jobs to the end, then joins.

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

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace ui

#pragma once

// The private I/O thread of a Turso connection, "torvane-turso-io": every request of the
// connection, of its sessions' child connections and of their streams runs on it, one at a
// time, while the calling thread of the blocking pool waits. Parent and children share the
// worker; its thread ends with the last of them.
// Threading: `block_on` may be called from any thread; a call from the I/O thread itself
// (a job that waits for another) runs on a short-lived helper thread instead of deadlocking.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace tarvo_db_turso::driver::connection {

class Worker {
public:
    /// Starts the I/O thread; the system's reason when it cannot.
    static std::shared_ptr<Worker> start(std::string& error);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    /// Runs `job` on the I/O thread and returns its result to the caller.
    template <typename F> std::invoke_result_t<F> block_on(F&& job)
    {
        using R = std::invoke_result_t<F>;
        std::packaged_task<R()> task(std::forward<F>(job));
        auto done = task.get_future();
        if (std::this_thread::get_id() == thread_.get_id()) {
            std::thread helper([&task] { task(); });
            helper.join();
        } else {
            post([&task] { task(); });
        }
        return done.get();
    }

    bool on_io_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    Worker() = default;
    void post(std::function<void()> job);
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tarvo_db_turso::driver::connection

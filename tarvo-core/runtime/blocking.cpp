/*
 * Runs queued functions on a fixed number of detached threads. Callers append under a mutex and
 * wake one thread; the threads take work from the front, so pieces start in queue order but may
 * overlap and finish in any order.
 */
#include "tarvo-core/runtime/blocking.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace tarvo_core::runtime {

namespace {

    struct Pool {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> queue;

        void serve()
        {
            pthread_setname_np(pthread_self(), BLOCKING_THREAD_NAME);
            for (;;) {
                // Declared inside the loop so that the function and its captures are destroyed
                // after each run, not held during the next wait.
                std::function<void()> work;
                {
                    std::unique_lock lock(mutex);
                    ready.wait(lock, [&] { return !queue.empty(); });
                    work = std::move(queue.front());
                    queue.pop_front();
                }
                // Runs with the mutex released, so other threads can take work meanwhile and the
                // work itself may post more.
                work();
            }
        }
    };

    // Leaked on purpose, like the runtime: joining at static destruction could hang.
    Pool* POOL = nullptr;
    std::once_flag built;

} // namespace

void post_blocking(std::function<void()> work)
{
    std::call_once(built, [] {
        POOL = new Pool;
        for (std::size_t i = 0; i < BLOCKING_THREADS; ++i)
            std::thread([] { POOL->serve(); }).detach();
    });
    {
        std::lock_guard lock(POOL->mutex);
        POOL->queue.push_back(std::move(work));
    }
    POOL->ready.notify_one();
}

} // namespace tarvo_core::runtime

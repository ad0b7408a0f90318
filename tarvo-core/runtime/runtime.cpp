#include "tarvo-core/runtime/runtime.hpp"

#include <asio/executor_work_guard.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvo_core::runtime {

namespace {

    struct Runtime {
        asio::io_context context;
        asio::executor_work_guard<asio::io_context::executor_type> keep_alive {
            context.get_executor()
        };
        std::vector<std::thread> workers;
        std::mutex mutex;
        std::condition_variable left;
        std::size_t running = 0; // workers inside `run`
    };

    // Leaked on purpose: the runtime lives until the process ends, and joining its workers at
    // static destruction would hang on tasks still waiting.
    Runtime* RUNTIME = nullptr;
    std::once_flag built;
    std::atomic<std::size_t> started { 0 };

    [[noreturn]] void fatal(const char* why)
    {
        std::fprintf(stderr,
            "fatal: the core asynchronous runtime must build, since nothing else can run without "
            "it: %s\n",
            why);
        std::abort();
    }

    void build()
    {
        try {
            auto runtime = std::make_unique<Runtime>();
            unsigned count = std::max(1u, std::thread::hardware_concurrency());
            for (unsigned i = 0; i < count; ++i) {
                runtime->workers.emplace_back([rt = runtime.get()] {
                    pthread_setname_np(pthread_self(), WORKER_THREAD_NAME);
                    for (;;) {
                        try {
                            rt->context.run();
                            break;
                        } catch (const std::exception&) {
                            // A task that escaped with an exception must not take a worker down.
                        }
                    }
                    std::lock_guard lock(rt->mutex);
                    --rt->running;
                    rt->left.notify_all();
                });
                {
                    std::lock_guard lock(runtime->mutex);
                    ++runtime->running;
                }
                ++started;
            }
            for (auto& worker : runtime->workers)
                worker.detach();
            RUNTIME = runtime.release();
            // Registered after the objects made before the runtime, so it runs before their
            // destructors.
            std::atexit([] { shutdown(); });
        } catch (const std::exception& error) {
            fatal(error.what());
        }
    }

} // namespace

Handle handle()
{
    std::call_once(built, build);
    return Handle(RUNTIME->context);
}

std::size_t worker_count()
{
    return started.load();
}

void shutdown(std::chrono::milliseconds bound)
{
    if (!RUNTIME || RUNTIME->context.stopped())
        return;
    RUNTIME->context.stop();
    // A worker that is shutting down itself cannot wait for its own end.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    const std::size_t own = std::string_view(name) == WORKER_THREAD_NAME ? 1 : 0;
    std::unique_lock lock(RUNTIME->mutex);
    RUNTIME->left.wait_for(lock, bound, [&] { return RUNTIME->running <= own; });
}

} // namespace tarvo_core::runtime

/*
 * Builds one shared io_context with its worker threads on first use, and on request further
 * contexts with a single thread each. Both kinds of thread run the same loop, and a work guard
 * keeps that loop from ending when no task is pending.
 */
#include "tarvo-core/runtime/runtime.hpp"

#include <asio/executor_work_guard.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace tarvo_core::runtime {

namespace {

    struct Runtime {
        asio::io_context context;
        // Without this guard run() would return as soon as the context ran out of work, and the
        // workers would end. It needs the context's executor, so it is declared after the context.
        asio::executor_work_guard<asio::io_context::executor_type> keep_alive {
            context.get_executor()
        };
        std::vector<std::thread> workers;
    };

    // Leaked on purpose: the runtime lives until the process ends, and joining its workers at
    // static destruction would hang on tasks still waiting.
    Runtime* RUNTIME = nullptr;
    std::once_flag built;
    std::atomic<std::size_t> started { 0 };

    // A worker's loop: an exception a task lets escape must not take the thread down.
    void serve(asio::io_context& context)
    {
        // After an exception run() may be called again without a restart and goes on with the
        // remaining handlers; only a normal return ends the loop.
        for (;;) {
            try {
                context.run();
                return;
            } catch (const std::exception&) {
            }
        }
    }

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
            // hardware_concurrency() may return 0 when the number is unknown; that still gives one
            // worker.
            unsigned count = std::max(1u, std::thread::hardware_concurrency());
            for (unsigned i = 0; i < count; ++i) {
                runtime->workers.emplace_back([context = &runtime->context] {
                    pthread_setname_np(pthread_self(), WORKER_THREAD_NAME);
                    serve(*context);
                });
                ++started;
            }
            for (auto& worker : runtime->workers)
                worker.detach();
            RUNTIME = runtime.release();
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
    // Threads made by dedicated_context are not counted.
    return started.load();
}

asio::io_context& dedicated_context(const char* thread_name)
{
    // The hint of 1 tells Asio that a single thread will run this context.
    auto* context = new asio::io_context(1);
    // The name is copied into the closure because the caller's text may be gone before the new
    // thread reads it.
    std::thread([context, name = std::string(thread_name)] {
        pthread_setname_np(pthread_self(), name.c_str());
        auto work = asio::make_work_guard(*context);
        serve(*context);
    }).detach();
    return *context;
}

} // namespace tarvo_core::runtime

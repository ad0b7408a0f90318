#pragma once

// The process-wide core runtime: one Asio io_context served by one "torvane-core" worker per
// processor, built on first use and never stopped. SSH, SFTP, forwarding, tunnel and cloud
// tasks run on it as C++20 coroutines.
// Threading: thread-safe; concurrent first calls build it once.

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <cstddef>

namespace tarvo_core::runtime {

inline constexpr const char* WORKER_THREAD_NAME = "torvane-core";

/// A cheap, copyable reference to the core runtime.
class Handle {
public:
    explicit Handle(asio::io_context& context)
        : context_(&context)
    {
    }

    asio::io_context& context() const { return *context_; }
    asio::io_context::executor_type executor() const { return context_->get_executor(); }

    /// Starts a task that runs independently of the caller; its result is dropped.
    void spawn(asio::awaitable<void> task) const
    {
        asio::co_spawn(context_->get_executor(), std::move(task), asio::detached);
    }

    bool operator==(const Handle&) const = default;

private:
    asio::io_context* context_;
};

/// The core runtime, built on the first call. If it cannot be built the process stops with
/// a fatal message: nothing else can run without it.
Handle handle();

/// Number of worker threads the runtime started (0 before the first `handle()`).
std::size_t worker_count();

/// A new io_context served by one thread of its own named `thread_name`, which runs its tasks
/// as the runtime's workers do (an escaped exception does not end it). Never stopped, and
/// leaked on purpose as the runtime is: for work whose steps should follow each other on one
/// thread without waking a runtime worker for each.
asio::io_context& dedicated_context(const char* thread_name);

} // namespace tarvo_core::runtime

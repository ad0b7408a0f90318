#pragma once

// The process-wide core runtime: one Asio io_context served by one "torvane-core" worker per
// processor, built on first use and never stopped. SSH, SFTP, forwarding, tunnel and cloud
// tasks run on it as C++20 coroutines. This header names the runtime without Asio, for headers
// and views that only hand it on; runtime.hpp adds what spawns and posts onto it.
// Threading: thread-safe; concurrent first calls build it once.

#include <cstddef>
#include <functional>

namespace asio {
class io_context;
} // namespace asio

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

    /// Runs `work` on one of the runtime's workers, without waiting for it.
    void post(std::function<void()> work) const;

    bool operator==(const Handle&) const = default;

private:
    asio::io_context* context_;
};

/// The core runtime, built on the first call. If it cannot be built the process stops with
/// a fatal message: nothing else can run without it.
Handle handle();

/// Number of worker threads the runtime started (0 before the first `handle()`).
std::size_t worker_count();

} // namespace tarvo_core::runtime

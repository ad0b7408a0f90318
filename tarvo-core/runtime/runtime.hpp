#pragma once

// Spawning coroutines on the core runtime (handle.hpp).
// Threading: thread-safe.

#include "tarvo-core/runtime/handle.hpp"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace tarvo_core::runtime {

/// Starts a task on `runtime` that runs independently of the caller; its result is dropped.
inline void spawn(Handle runtime, asio::awaitable<void> task)
{
    asio::co_spawn(runtime.context().get_executor(), std::move(task), asio::detached);
}

} // namespace tarvo_core::runtime

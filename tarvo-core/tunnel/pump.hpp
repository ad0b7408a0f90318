#pragma once

// Moving the bytes of one forwarded connection both ways until it is over: an end of
// stream on one side becomes a half-close on the other, a connection on which nothing
// moved for the idle limit ends, and the channel stream's overflow ends it at once.
// Threading: runs inside the connection's task.

#include "tarvo-core/tunnel/byte_stream.hpp"
#include "tarvo-core/tunnel/channel_stream.hpp"

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tarvo_core::tunnel {

inline constexpr std::size_t PUMP_BUFFER = 65536;

/// Where a pump adds the bytes it carries: up from the local side, down to it.
struct ByteCounters {
    std::atomic<std::uint64_t>* up = nullptr;
    std::atomic<std::uint64_t>* down = nullptr;
};

/// Copies `a` to `b` and back until both ended, an error, or `idle` passed with no byte
/// moved (checked every quarter of it, at least every millisecond). Reports nothing.
asio::awaitable<void> pump_bidirectional_with_idle(
    ByteStream& a, ByteStream& b, std::chrono::milliseconds idle, ByteCounters counters);

/// The pump of a forwarded connection: `local` and the channel, with the engine's idle
/// limit, raced against the channel's overflow signal.
asio::awaitable<void> pump_channel(
    ByteStream& local, DrainedChannelStream& channel, ByteCounters counters);

} // namespace tarvo_core::tunnel

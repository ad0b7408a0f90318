#pragma once

// Opening the direct-tcpip channel of one forwarded connection, under a time limit counted
// from the moment the session's owner sends the request; a failed opening is tried once
// more after a short pause unless the session closed. Openings of one session run side by
// side, so one the server never answers holds up no other.
// Threading: call from a task of the core runtime.

#include "tarvo-base/result.hpp"
#include "tarvo-core/ssh/session_handle.hpp"
#include "tarvo-core/tunnel/channel_stream.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace tarvo_core::tunnel {

/// One request: the channel, or the SSH library's text for the failure, or "channel open
/// timed out after 10s" (the limit written in seconds). Dropping the wait abandons the
/// request: a channel the server opens later is closed at once.
asio::awaitable<tarvo_base::Result<OpenChannel, std::string>> open_channel_once(
    const std::shared_ptr<ssh::SessionHandle>& handle, const std::string& host, std::uint32_t port,
    const std::string& originator, std::uint32_t originator_port, bool* timed_out);

/// Two attempts at most: the second, " (retry)" added to a time-out text, comes after a
/// pause unless the first failed on a closed session. All references must outlive the call.
asio::awaitable<tarvo_base::Result<OpenChannel, std::string>> open_channel_with_retry(
    const std::shared_ptr<ssh::SessionHandle>& handle, const std::string& host, std::uint32_t port,
    const std::string& originator, std::uint32_t originator_port);

} // namespace tarvo_core::tunnel

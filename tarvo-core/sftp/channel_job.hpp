#pragma once

// The SFTP client's transport over a libssh channel: a job on the session's owner thread
// that opens a session channel, starts the server (the "sftp" subsystem, or a command on
// an exec channel, with an optional secret on its standard input and a ready marker on its
// output), and then moves the engine's bytes both ways. Every step is non-blocking, so
// terminals and forwards of the same session keep flowing while SFTP runs.
// Threading: the job runs on the owner thread; `start_channel` on the core runtime.

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-core/sftp/engine.hpp"
#include "tarvo-core/ssh/error.hpp"
#include "tarvo-core/ssh/session_handle.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_core::sftp {

/// How the server side of the channel is started.
struct ChannelPlan {
    /// The exec command; empty for the "sftp" subsystem.
    std::string command;
    /// Bytes written to the command's standard input before anything is read (a sudo
    /// password and its line feed); wiped once written.
    std::optional<tarvo_base::SecretString> secret_input;
    /// A line the command prints before the SFTP stream starts; empty for none.
    std::string ready_marker;
    std::chrono::milliseconds marker_limit = std::chrono::seconds(20);
    std::chrono::milliseconds reply_limit = std::chrono::seconds(5);
};

inline constexpr std::size_t MARKER_SEARCH_LIMIT = 65536;

/// Opens the channel described by `plan` (its secret is moved out) on `handle` and hands its byte
/// stream to `engine`. Resolves once the server side is started (the SFTP handshake is the
/// caller's). Errors: Error::NotConnected when the session is gone, Error::Message with the SSH
/// client's text, "This server doesn't offer SFTP." when the subsystem is refused or not
/// answered in time, Error::Sudo (Other) for a missing ready marker.
asio::awaitable<tarvo_base::Result<void, ssh::error::Error>> start_channel(
    const std::shared_ptr<ssh::SessionHandle>& handle, const std::shared_ptr<Engine>& engine,
    ChannelPlan& plan);

} // namespace tarvo_core::sftp

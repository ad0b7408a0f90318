#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-core/ssh/error.hpp"
#include "tarvo-core/ssh/session_handle.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_core::ssh::exec {

inline constexpr std::size_t exec_read_size = 4096;
inline constexpr std::size_t exec_keep_limit = 65536;

struct ExecOutput {
    std::string stdout_text; // raw bytes, at most exec_keep_limit
    std::string stderr_text;
    std::optional<int> exit_status;
};

/// Runs `command` on a new session channel of `handle`, writes `stdin_bytes` (then EOF)
/// and gathers its output until the channel closes or `limit` passes ("exec timed out
/// after {seconds}s"). Blocks the calling thread, which must not be the session's owner.
tarvo_base::Result<ExecOutput, error::Error> exec_with_stdin_capture(
    const std::shared_ptr<SessionHandle>& handle, const std::string& command,
    const std::optional<std::string>& stdin_bytes, std::chrono::milliseconds limit);
/// The same with a secret standard input (a password), wiped from every buffer it passes.
tarvo_base::Result<ExecOutput, error::Error> exec_with_secret_stdin_capture(
    const std::shared_ptr<SessionHandle>& handle, const std::string& command,
    const std::optional<tarvo_base::SecretString>& stdin_secret, std::chrono::milliseconds limit);

} // namespace tarvo_core::ssh::exec

#pragma once

// Root mode: the server's sftp-server run through sudo on an exec channel, and the probe
// that finds the program and asks sudo whether this user may run it.
// Threading: plain functions and values; the probe is a coroutine of the core runtime.

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-core/ssh/error.hpp"
#include "tarvo-core/ssh/session_handle.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_core::sftp {

/// Whether a session's SFTP runs as root, and whether without a stored password.
struct SftpElevationStatus {
    bool elevated = false;
    bool passwordless = false;
    friend bool operator==(const SftpElevationStatus&, const SftpElevationStatus&) = default;
};

} // namespace tarvo_core::sftp

namespace tarvo_core::sftp::elevated {

/// The settings of the elevated mode of one SSH session.
struct SftpElevation {
    /// Absolute path of the server's sftp-server, as the probe reported it.
    std::string server_path;
    /// The sudo password; absent when sudo needs none. Wiped when dropped.
    std::optional<tarvo_base::SecretString> password;
};

inline constexpr std::string_view READY_MARKER = "__TVH_SUDO_READY__";
inline constexpr std::chrono::seconds PROBE_LIMIT { 25 };

/// The secret followed by one line feed, built without a plain copy left behind.
tarvo_base::SecretString secret_line(const tarvo_base::SecretString& secret);

/// 1 to 255 bytes, starting with "/", of ASCII letters, digits and "/._+-" only.
bool is_safe_remote_exec_path(std::string_view path);

/// "echo __TVH_SUDO_READY__; exec sudo -n {path}" (with a password "sudo -S -k -p ''").
std::string elevated_command(const SftpElevation& elevation);

/// The probe command for the mode "pw" (a password is given) or "n".
std::string probe_command(bool with_password);

/// Reads the probe's output: the sftp-server path, or the Error::Sudo of its refusal.
tarvo_base::Result<std::string, ssh::error::Error> read_probe_answer(std::string_view output);

/// The failure kind of the text that followed "__TVH_SUDO:FAIL:".
ssh::error::Sudo classify_sudo_failure(std::string_view text);

/// Runs the probe on a new exec channel of `handle`. Error::Message for a channel failure
/// or after 25 seconds ("exec timed out after 25s"), Error::Sudo for every refusal.
asio::awaitable<tarvo_base::Result<std::string, ssh::error::Error>> probe_sudo_sftp(
    const std::shared_ptr<ssh::SessionHandle>& handle,
    const std::optional<tarvo_base::SecretString>& password);

} // namespace tarvo_core::sftp::elevated

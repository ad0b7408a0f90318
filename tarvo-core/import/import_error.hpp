#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-core/vault/error.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

namespace tarvo_core::import {

/// The error of an import: a plain message, a file that could not be read, or a failed
/// vault write. `message()` is what the user sees.
// Threading: plain value.
struct ImportError {
    struct Message {
        std::string text;
    };
    struct Io {
        std::string action; // such as "cannot read"
        std::filesystem::path path;
        std::error_code error;
    };
    struct Vault {
        vault::VaultError error;
    };
    std::variant<Message, Io, Vault> value;

    /// The message as is; "action path: system text"; the vault error's text.
    std::string message() const;

    static ImportError msg(std::string text) { return { Message { std::move(text) } }; }
    static ImportError io(std::string action, std::filesystem::path path, std::error_code error)
    {
        return { Io { std::move(action), std::move(path), error } };
    }
};

template <typename T> using Result = tarvo_base::Result<T, ImportError>;

/// The most of a file of ~/.ssh (config, known_hosts) that is read: a bigger one is refused
/// with its size named. A million known_hosts lines with RSA keys fit.
inline constexpr std::uint64_t MAX_SSH_FILE_BYTES = 1024ull * 1024 * 1024 / 2;

/// `name` inside the ".ssh" directory of the user's home ($HOME, else the password
/// database); "could not resolve the home directory" when there is none.
Result<std::filesystem::path> ssh_dir_file(std::string_view name);

/// The whole file as UTF-8 text; a missing or unreadable file, a FIFO, socket, device or
/// folder (refused without waiting on it), or bytes that are not UTF-8 give the "cannot read"
/// error with the path and the system's reason; a file of more than `limit` bytes is not read
/// ("{path} is larger than {limit}, more than Torvane reads of it").
// Threading: any thread; it reads the disk, so not the UI thread.
Result<std::string> read_utf8_file(
    const std::filesystem::path& path, std::uint64_t limit = UINT64_MAX);

} // namespace tarvo_core::import

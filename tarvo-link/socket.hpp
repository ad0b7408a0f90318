#pragma once

#include "tarvo-link/protocol.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

// Where the instance socket lives in the data directory (tarvo-base/data_dir.hpp), and the
// one-shot client that hands one request to a running instance.
// Threading: stateless functions; any thread. `send_to` blocks.
namespace tarvo_link::socket {

/// "ipc.sock" in the data directory, or "torvane-<user>.sock" in the temporary directory
/// when that path is longer than 100 bytes. Touches nothing on disk.
std::filesystem::path socket_path(const std::filesystem::path& data_dir);

/// Nothing listens on the socket (no file, or a refused connection whose file was removed).
struct NoInstance { };

enum class SendErrorKind { Other, UnexpectedEof, InvalidInput, InvalidData, WriteZero, Os };

struct SendError {
    SendErrorKind kind = SendErrorKind::Other;
    std::string message;
    int os_error = 0; // errno for `Os`
};

using SendOutcome = std::variant<protocol::Reply, NoInstance, SendError>;

/// Connects to the socket of `data_dir`, writes one request line, reads one reply line
/// and closes. A socket served by another user is an error; nothing is sent to it. `timeout` bounds
/// each write and each read (10 s in the program).
SendOutcome send_to(const std::filesystem::path& data_dir, const protocol::Request& request,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace tarvo_link::socket

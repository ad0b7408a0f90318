#pragma once

// The readers of a dynamic forward's handshakes. They read straight from the client's
// socket, never ahead, so every byte after a handshake is still in the socket for the
// pump. Each bounds its time; the two that read variable fields bound the length too.
// Errors: "handshake read timed out" (`read_exact_to`), "handshake timed out" (a shared
// deadline), "early eof" (the client ended first), "http line too long", or the socket's.
// Threading: inside one client's task.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

namespace tarvo_core::tunnel {

using Deadline = std::chrono::steady_clock::time_point;

/// Fills `buffer` within the engine's handshake read limit (30 s) counted from the call.
asio::awaitable<std::error_code> read_exact_to(
    asio::ip::tcp::socket& socket, std::span<std::uint8_t> buffer);
/// Fills `buffer` before `deadline`.
asio::awaitable<std::error_code> read_exact_by(
    Deadline deadline, asio::ip::tcp::socket& socket, std::span<std::uint8_t> buffer);

struct BytesResult {
    std::error_code error;
    std::vector<std::uint8_t> bytes;
};
/// One line ended by CR LF (not kept); a bare LF or CR stays in it. More than `max` bytes
/// (a waiting CR counted) is "http line too long".
asio::awaitable<BytesResult> read_line_max(
    Deadline deadline, asio::ip::tcp::socket& socket, std::size_t max);
/// Bytes up to a NUL (consumed, not kept). With `max` bytes collected, the next non-NUL
/// byte is consumed and dropped and the field ends there.
asio::awaitable<BytesResult> read_until_nul(
    Deadline deadline, asio::ip::tcp::socket& socket, std::size_t max);

} // namespace tarvo_core::tunnel

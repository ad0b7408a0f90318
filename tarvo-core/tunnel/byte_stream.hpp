#pragma once

// A readable and writable byte stream as the forwarding engine's pump and handshakes use
// it: a TCP connection or an SSH channel. The end of the stream is a read of 0 bytes with
// the error asio::error::eof.
// Threading: one task uses a stream at a time.

#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

namespace tarvo_core::tunnel {

/// The engine's own input/output errors; their messages are the texts users see.
enum class IoErrc {
    write_zero = 1, // "write zero byte into writer"
    early_eof, // "early eof"
    handshake_read_timed_out, // "handshake read timed out"
    handshake_timed_out, // "handshake timed out"
    line_too_long, // "http line too long"
    headers_too_long, // "http headers too long"
    peer_stopped_reading, // "forwarded connection closed: local peer stopped reading"
    no_address, // "could not resolve to any address"
};
const std::error_category& io_category();
inline std::error_code make_error_code(IoErrc e)
{
    return { static_cast<int>(e), io_category() };
}

struct IoResult {
    asio::error_code error;
    std::size_t bytes = 0;
};

class ByteStream {
public:
    virtual ~ByteStream() = default;
    /// At least one byte, or the end (eof) or an error; cancellable.
    virtual asio::awaitable<IoResult> read_some(std::span<std::uint8_t> buffer) = 0;
    /// Some of the bytes (at least one unless an error is reported); cancellable.
    virtual asio::awaitable<IoResult> write_some(std::span<const std::uint8_t> buffer) = 0;
    /// Ends the sending side; the stream can still be read.
    virtual asio::awaitable<asio::error_code> shutdown_write() = 0;
    /// The socket underneath, or -1 when there is none.
    virtual int native_handle() { return -1; }
};

/// A TCP connection as a byte stream; the socket is borrowed.
class TcpStream final : public ByteStream {
public:
    explicit TcpStream(asio::ip::tcp::socket& socket)
        : socket_(socket)
    {
    }
    asio::awaitable<IoResult> read_some(std::span<std::uint8_t> buffer) override;
    asio::awaitable<IoResult> write_some(std::span<const std::uint8_t> buffer) override;
    asio::awaitable<asio::error_code> shutdown_write() override;
    int native_handle() override { return socket_.native_handle(); }

private:
    asio::ip::tcp::socket& socket_;
};

/// Writes all of `bytes`; a write that takes nothing is the error "write zero".
asio::awaitable<asio::error_code> write_all(
    ByteStream& stream, std::span<const std::uint8_t> bytes);

} // namespace tarvo_core::tunnel

template <> struct std::is_error_code_enum<tarvo_core::tunnel::IoErrc> : std::true_type {
};

/*
 * Implements the TCP side of the byte stream interface, the error texts of the tunnel engine and
 * the helper that writes a whole buffer. Reads and writes pass one asio operation through and
 * report its error as a value, so callers test IoResult instead of catching exceptions. write_all
 * builds on write_some and works for any ByteStream.
 */
#include "tarvo-core/tunnel/byte_stream.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <string>

namespace tarvo_core::tunnel {

namespace {

    class IoCategory final : public std::error_category {
    public:
        const char* name() const noexcept override { return "tunnel"; }
        std::string message(int value) const override
        {
            switch (static_cast<IoErrc>(value)) {
            case IoErrc::write_zero:
                return "write zero byte into writer";
            case IoErrc::early_eof:
                return "early eof";
            case IoErrc::handshake_read_timed_out:
                return "handshake read timed out";
            case IoErrc::handshake_timed_out:
                return "handshake timed out";
            case IoErrc::line_too_long:
                return "http line too long";
            case IoErrc::headers_too_long:
                return "http headers too long";
            case IoErrc::peer_stopped_reading:
                return "forwarded connection closed: local peer stopped reading";
            case IoErrc::no_address:
                return "could not resolve to any address";
            }
            // Reached for a value outside the enum, which an error_code can carry because it
            // stores a plain int.
            return "input/output error";
        }
    };

} // namespace

const std::error_category& io_category()
{
    // Error codes compare their categories by address, so everyone must get this one instance.
    static IoCategory category;
    return category;
}

asio::awaitable<IoResult> TcpStream::read_some(std::span<std::uint8_t> buffer)
{
    // as_tuple makes the await return the error with the byte count; plain use_awaitable would
    // throw, even at the end of the stream.
    auto [error, n] = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
        asio::experimental::as_tuple(asio::use_awaitable));
    co_return IoResult { error, n };
}

asio::awaitable<IoResult> TcpStream::write_some(std::span<const std::uint8_t> buffer)
{
    auto [error, n] = co_await socket_.async_write_some(asio::buffer(buffer.data(), buffer.size()),
        asio::experimental::as_tuple(asio::use_awaitable));
    co_return IoResult { error, n };
}

asio::awaitable<asio::error_code> TcpStream::shutdown_write()
{
    asio::error_code error;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, error);
    // A socket that is no longer connected has nothing left to end.
    if (error == asio::error::not_connected)
        error = {};
    co_return error;
}

asio::awaitable<asio::error_code> write_all(ByteStream& stream, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const IoResult written = co_await stream.write_some(bytes);
        if (written.error)
            co_return written.error;
        // Without this check a stream that takes nothing would keep the loop running forever.
        if (written.bytes == 0)
            co_return make_error_code(IoErrc::write_zero);
        // Drops what was taken: after 4 of 10 bytes the next round offers the remaining 6.
        bytes = bytes.subspan(written.bytes);
    }
    co_return asio::error_code {};
}

} // namespace tarvo_core::tunnel

#include "tarvo-core/tunnel/readers.hpp"

#include "tarvo-core/tunnel/byte_stream.hpp"
#include "tarvo-core/tunnel/status.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>

namespace tarvo_core::tunnel {

namespace {

    /// Cancels the socket's reads when a deadline passes. The timer's handler may run after
    /// the reader is gone; it then touches nothing.
    class ReadDeadline {
    public:
        ReadDeadline(asio::ip::tcp::socket& socket, Deadline deadline)
            : state_(std::make_shared<State>(State { &socket, false }))
            , timer_(socket.get_executor())
        {
            timer_.expires_at(deadline);
            timer_.async_wait([state = state_](const std::error_code& error) {
                if (error || !state->socket)
                    return;
                state->fired = true;
                std::error_code ignored;
                state->socket->cancel(ignored);
            });
        }
        ~ReadDeadline()
        {
            state_->socket = nullptr;
            timer_.cancel();
        }
        bool fired() const { return state_->fired; }

    private:
        struct State {
            asio::ip::tcp::socket* socket;
            bool fired;
        };
        std::shared_ptr<State> state_;
        asio::steady_timer timer_;
    };

    Deadline far_future_after(std::chrono::milliseconds limit)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now > Deadline::max() - limit)
            return Deadline::max();
        return now + limit;
    }

    asio::awaitable<std::error_code> read_exact_under(ReadDeadline& limit,
        asio::ip::tcp::socket& socket, std::span<std::uint8_t> buffer, IoErrc timeout)
    {
        std::size_t got = 0;
        while (got < buffer.size()) {
            // A deadline that passed between two reads cancelled nothing; it is seen here.
            if (limit.fired())
                co_return make_error_code(timeout);
            auto [error, n] = co_await socket.async_read_some(
                asio::buffer(buffer.data() + got, buffer.size() - got),
                asio::experimental::as_tuple(asio::use_awaitable));
            if (limit.fired())
                co_return make_error_code(timeout);
            if (error == asio::error::eof)
                co_return make_error_code(IoErrc::early_eof);
            if (error)
                co_return error;
            got += n;
        }
        co_return std::error_code {};
    }

    asio::awaitable<std::error_code> read_exact(asio::ip::tcp::socket& socket,
        std::span<std::uint8_t> buffer, Deadline deadline, IoErrc timeout)
    {
        if (buffer.empty())
            co_return std::error_code {};
        ReadDeadline limit(socket, deadline);
        co_return co_await read_exact_under(limit, socket, buffer, timeout);
    }

    /// Reads one byte at a time under one deadline until `done` says the field ended.
    template <typename Done>
    asio::awaitable<BytesResult> read_field(
        Deadline deadline, asio::ip::tcp::socket& socket, std::size_t reserve, Done done)
    {
        BytesResult out;
        out.bytes.reserve(reserve);
        ReadDeadline limit(socket, deadline);
        for (;;) {
            std::uint8_t byte = 0;
            if (auto error = co_await read_exact_under(
                    limit, socket, { &byte, 1 }, IoErrc::handshake_timed_out)) {
                out.error = error;
                out.bytes.clear();
                co_return out;
            }
            if (done(out, byte))
                co_return out;
        }
    }

} // namespace

asio::awaitable<std::error_code> read_exact_to(
    asio::ip::tcp::socket& socket, std::span<std::uint8_t> buffer)
{
    co_return co_await read_exact(socket, buffer, far_future_after(timing().handshake_read),
        IoErrc::handshake_read_timed_out);
}

asio::awaitable<std::error_code> read_exact_by(
    Deadline deadline, asio::ip::tcp::socket& socket, std::span<std::uint8_t> buffer)
{
    co_return co_await read_exact(socket, buffer, deadline, IoErrc::handshake_timed_out);
}

asio::awaitable<BytesResult> read_line_max(
    Deadline deadline, asio::ip::tcp::socket& socket, std::size_t max)
{
    bool after_cr = false;
    co_return co_await read_field(
        deadline, socket, 128, [&after_cr, max](BytesResult& out, std::uint8_t byte) {
            if (byte == '\n' && after_cr) {
                out.bytes.pop_back();
                return true;
            }
            after_cr = byte == '\r';
            out.bytes.push_back(byte);
            if (out.bytes.size() > max) {
                out.error = make_error_code(IoErrc::line_too_long);
                out.bytes.clear();
                return true;
            }
            return false;
        });
}

asio::awaitable<BytesResult> read_until_nul(
    Deadline deadline, asio::ip::tcp::socket& socket, std::size_t max)
{
    co_return co_await read_field(deadline, socket, 32, [max](BytesResult& out, std::uint8_t byte) {
        if (byte == 0 || out.bytes.size() >= max)
            return true;
        out.bytes.push_back(byte);
        return false;
    });
}

} // namespace tarvo_core::tunnel

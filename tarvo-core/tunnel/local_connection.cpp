#include "tarvo-core/tunnel/clients.hpp"
#include "tarvo-core/tunnel/open_channel.hpp"
#include "tarvo-core/tunnel/parse.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <variant>

namespace tarvo_core::tunnel {

using namespace asio::experimental::awaitable_operators;
using events::LogLevel;
using tarvo_base::fail;

void apply_tunnel_sockopts(int fd)
{
    const int on = 1;
    const int idle = 30;
    const int interval = 10;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0) {
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    }
}

asio::awaitable<std::error_code> send_all(
    asio::ip::tcp::socket& socket, std::span<const std::uint8_t> bytes)
{
    auto [error, n] = co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()),
        asio::experimental::as_tuple(asio::use_awaitable));
    co_return error;
}

namespace {

    asio::awaitable<ClientResult> bridge_local_to_channel(ClientContext& c)
    {
        const std::string originator = address_text(c.peer.address());
        auto channel = co_await open_channel_with_retry(c.handle, c.host, c.port, originator,
            c.peer.port(), { c.socket.native_handle(), &c.status->bytes_up });
        if (!channel)
            co_return fail("channel_open_direct_tcpip: " + channel.error());
        auto stream = drained_stream(std::move(*channel), co_await asio::this_coro::executor);
        TcpStream local(c.socket);
        co_await pump_channel(local, *stream, { &c.status->bytes_up, &c.status->bytes_down });
        co_return ClientResult {};
    }

} // namespace

asio::awaitable<void> run_local_connection(ClientContext* raw)
{
    std::unique_ptr<ClientContext> c(raw);
    const std::string peer = endpoint_text(c->peer);
    {
        ActiveGuard guard = ActiveGuard::enter(c->active, c->status, c->ctx.sink);
        c->ctx.log(LogLevel::Info, "connect", c->target_label, peer, std::nullopt);
        auto outcome = co_await (c->stop->wait() || bridge_local_to_channel(*c));
        if (outcome.index() == 0)
            c->ctx.log(LogLevel::Info, "stop", c->target_label, peer, "Tunnel stopped");
        else if (auto& result = std::get<1>(outcome); result)
            c->ctx.log(LogLevel::Info, "close", c->target_label, peer, std::nullopt);
        else
            c->ctx.log(LogLevel::Error, "fail", c->target_label, peer, result.error());
        // The connection closes before the count goes down.
        std::error_code ignored;
        c->socket.close(ignored);
    }
}

} // namespace tarvo_core::tunnel

#include "tarvo-core/tunnel/clients.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tarvo_core::tunnel {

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

} // namespace tarvo_core::tunnel

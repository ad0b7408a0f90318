// g++ 12 pairs the allocation of asio's coroutine frames (aligned_alloc) with the frames'
// own operator delete and warns wrongly: the two are asio's matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "tarvo-core/tunnel/clients.hpp"
#include "tarvo-core/tunnel/open_channel.hpp"
#include "tarvo-core/tunnel/parse.hpp"
#include "tarvo-core/tunnel/readers.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <array>
#include <variant>

namespace tarvo_core::tunnel {

using namespace asio::experimental::awaitable_operators;
using events::LogLevel;
using tarvo_base::fail;

namespace {

    using Reply = std::array<std::uint8_t, 10>;
    constexpr Reply SOCKS5_OK { 5, 0, 0, 1, 0, 0, 0, 0, 0, 0 };
    constexpr Reply SOCKS5_NOT_SUPPORTED { 5, 7, 0, 1, 0, 0, 0, 0, 0, 0 };
    constexpr Reply SOCKS5_BAD_ADDRESS { 5, 8, 0, 1, 0, 0, 0, 0, 0, 0 };
    constexpr Reply SOCKS5_REFUSED { 5, 5, 0, 1, 0, 0, 0, 0, 0, 0 };

    std::string step_error(const char* step, const std::error_code& error)
    {
        return fmt::format("{}{}", step, error.message());
    }

    /// A UTF-8 check with the decoder's text for the first bad sequence.
    std::optional<std::string> utf8_error(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const std::uint8_t lead = bytes[i];
            std::size_t extra = 0;
            std::uint32_t min = 0;
            if (lead < 0x80) {
                ++i;
                continue;
            } else if (lead >= 0xc2 && lead <= 0xdf) {
                extra = 1;
                min = 0x80;
            } else if (lead >= 0xe0 && lead <= 0xef) {
                extra = 2;
                min = 0x800;
            } else if (lead >= 0xf0 && lead <= 0xf4) {
                extra = 3;
                min = 0x10000;
            } else {
                return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
            }
            std::uint32_t cp = lead & (0x3f >> extra);
            std::size_t k = 1;
            for (; k <= extra && i + k < bytes.size(); ++k) {
                if ((bytes[i + k] & 0xc0) != 0x80)
                    break;
                cp = (cp << 6) | (bytes[i + k] & 0x3f);
            }
            if (k <= extra) {
                if (i + k >= bytes.size())
                    return fmt::format("incomplete utf-8 byte sequence from index {}", i);
                return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
            }
            if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
                return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
            i += extra + 1;
        }
        return std::nullopt;
    }

    /// Opens the channel for a SOCKS destination, replies and pumps. `ok` and `refused`
    /// build the reply bytes.
    template <typename Ok, typename Refused>
    asio::awaitable<ClientResult> connect_and_pump(asio::ip::tcp::socket& socket,
        const asio::ip::tcp::endpoint& peer, const std::shared_ptr<ssh::SessionHandle>& handle,
        const TunnelCtx& ctx, ByteCounters counters, const std::string& host, std::uint16_t port,
        const std::string& label, const char* reply_step, Ok ok, Refused refused)
    {
        const std::string peer_text = endpoint_text(peer);
        const std::string originator = address_text(peer.address());
        auto channel
            = co_await open_channel_with_retry(handle, host, port, originator, peer.port());
        if (!channel) {
            const auto reply = refused();
            [[maybe_unused]] auto ignored = co_await send_all(socket, reply);
            ctx.log(LogLevel::Error, "fail", label, peer_text, channel.error());
            co_return fail(
                fmt::format("direct-tcpip {}:{} failed: {}", host, port, channel.error()));
        }
        const auto reply = ok();
        if (auto error = co_await send_all(socket, reply))
            co_return fail(step_error(reply_step, error));
        auto stream = drained_stream(std::move(*channel), co_await asio::this_coro::executor);
        TcpStream local(socket);
        co_await pump_channel(local, *stream, counters);
        ctx.log(LogLevel::Info, "close", label, peer_text, std::nullopt);
        co_return ClientResult {};
    }

    std::string hex_prefixed(std::uint8_t value)
    {
        return fmt::format("{:#x}", value);
    }

} // namespace

asio::awaitable<ClientResult> handle_socks5(asio::ip::tcp::socket& socket,
    const asio::ip::tcp::endpoint& peer, const std::shared_ptr<ssh::SessionHandle>& handle,
    const TunnelCtx& ctx, ByteCounters counters)
{
    std::uint8_t count = 0;
    if (auto error = co_await read_exact_to(socket, { &count, 1 }))
        co_return fail(step_error("read methods cnt: ", error));
    std::vector<std::uint8_t> methods(count);
    if (auto error = co_await read_exact_to(socket, methods))
        co_return fail(step_error("read methods: ", error));
    if (std::find(methods.begin(), methods.end(), 0) == methods.end()) {
        const std::array<std::uint8_t, 2> refuse { 5, 0xff };
        [[maybe_unused]] auto ignored = co_await send_all(socket, refuse);
        co_return fail(std::string("client requires authentication, none supported"));
    }
    const std::array<std::uint8_t, 2> accept { 5, 0 };
    if (auto error = co_await send_all(socket, accept))
        co_return fail(step_error("write method ack: ", error));
    std::array<std::uint8_t, 4> header {};
    if (auto error = co_await read_exact_to(socket, header))
        co_return fail(step_error("read req hdr: ", error));
    if (header[0] != 5)
        co_return fail("unexpected SOCKS version " + hex_prefixed(header[0]));
    if (header[1] != 1) {
        [[maybe_unused]] auto ignored = co_await send_all(socket, SOCKS5_NOT_SUPPORTED);
        co_return fail("unsupported SOCKS command " + hex_prefixed(header[1]));
    }
    std::string host;
    std::string label_host;
    const char* via = "";
    switch (header[3]) {
    case 1: {
        std::array<std::uint8_t, 4> v4 {};
        if (auto error = co_await read_exact_to(socket, v4))
            co_return fail(step_error("read v4: ", error));
        host = asio::ip::address_v4(v4).to_string();
        label_host = host;
        via = "via SOCKS5 (IPv4)";
        break;
    }
    case 3: {
        std::uint8_t length = 0;
        if (auto error = co_await read_exact_to(socket, { &length, 1 }))
            co_return fail(step_error("read dom len: ", error));
        std::vector<std::uint8_t> name(length);
        if (auto error = co_await read_exact_to(socket, name))
            co_return fail(step_error("read dom: ", error));
        if (auto bad = utf8_error(name))
            co_return fail("non-utf8 host: " + *bad);
        host.assign(name.begin(), name.end());
        label_host = host;
        via = "via SOCKS5h (hostname)";
        break;
    }
    case 4: {
        std::array<std::uint8_t, 16> v6 {};
        if (auto error = co_await read_exact_to(socket, v6))
            co_return fail(step_error("read v6: ", error));
        host = address_text(asio::ip::address_v6(v6));
        // The label names the address as a socket address does; the channel gets it bare.
        label_host = "[" + host + "]";
        via = "via SOCKS5 (IPv6)";
        break;
    }
    default: {
        [[maybe_unused]] auto ignored = co_await send_all(socket, SOCKS5_BAD_ADDRESS);
        co_return fail("unsupported address type " + hex_prefixed(header[3]));
    }
    }
    std::array<std::uint8_t, 2> port_bytes {};
    if (auto error = co_await read_exact_to(socket, port_bytes))
        co_return fail(step_error("read port: ", error));
    const std::uint16_t port = static_cast<std::uint16_t>((port_bytes[0] << 8) | port_bytes[1]);
    const std::string label = fmt::format("{}:{}", label_host, port);
    ctx.log(LogLevel::Info, "connect", label, endpoint_text(peer), std::string(via));
    co_return co_await connect_and_pump(
        socket, peer, handle, ctx, counters, host, port, label,
        "write reply: ", [] { return SOCKS5_OK; }, [] { return SOCKS5_REFUSED; });
}

asio::awaitable<ClientResult> handle_socks4(asio::ip::tcp::socket& socket,
    const asio::ip::tcp::endpoint& peer, const std::shared_ptr<ssh::SessionHandle>& handle,
    const TunnelCtx& ctx, ByteCounters counters)
{
    const Deadline strings_deadline = std::chrono::steady_clock::now() + timing().handshake_read;
    std::array<std::uint8_t, 7> request {};
    if (auto error = co_await read_exact_to(socket, request))
        co_return fail(step_error("socks4 read req: ", error));
    auto user = co_await read_until_nul(strings_deadline, socket, 256);
    if (user.error)
        co_return fail(step_error("socks4 read userid: ", user.error));
    using Reply4 = std::array<std::uint8_t, 8>;
    if (request[0] != 1) {
        const Reply4 refuse { 0, 0x5b, 0, 0, 0, 0, 0, 0 };
        [[maybe_unused]] auto ignored = co_await send_all(socket, refuse);
        co_return fail(
            fmt::format("SOCKS4 command 0x{:02x} not supported (only CONNECT)", request[0]));
    }
    const std::uint16_t port = static_cast<std::uint16_t>((request[1] << 8) | request[2]);
    std::string host;
    if (request[3] == 0 && request[4] == 0 && request[5] == 0 && request[6] != 0) {
        auto name = co_await read_until_nul(strings_deadline, socket, 256);
        if (name.error)
            co_return fail(step_error("socks4a read host: ", name.error));
        if (auto bad = utf8_error(name.bytes))
            co_return fail("socks4a host non-utf8: " + *bad);
        host.assign(name.bytes.begin(), name.bytes.end());
    } else {
        host = asio::ip::address_v4({ request[3], request[4], request[5], request[6] }).to_string();
    }
    const std::string label = fmt::format("{}:{}", host, port);
    ctx.log(LogLevel::Info, "connect", label, endpoint_text(peer), std::string("via SOCKS4"));
    auto reply = [request](std::uint8_t code) {
        return Reply4 { 0, code, request[1], request[2], request[3], request[4], request[5],
            request[6] };
    };
    co_return co_await connect_and_pump(
        socket, peer, handle, ctx, counters, host, port, label,
        "socks4 reply: ", [reply] { return reply(0x5a); }, [reply] { return reply(0x5b); });
}

asio::awaitable<ClientResult> handle_dynamic_client(asio::ip::tcp::socket& socket,
    const asio::ip::tcp::endpoint& peer, const std::shared_ptr<ssh::SessionHandle>& handle,
    const TunnelCtx& ctx, ByteCounters counters)
{
    std::uint8_t first = 0;
    const Deadline deadline = std::chrono::steady_clock::now() + timing().first_byte;
    if (auto error = co_await read_exact_by(deadline, socket, { &first, 1 })) {
        if (error == IoErrc::handshake_timed_out || error == IoErrc::early_eof)
            co_return ClientResult {};
        co_return fail(step_error("read version: ", error));
    }
    if (first == 5)
        co_return co_await handle_socks5(socket, peer, handle, ctx, counters);
    if (first == 4)
        co_return co_await handle_socks4(socket, peer, handle, ctx, counters);
    if (first >= 'A' && first <= 'Z')
        co_return co_await handle_http_proxy(socket, peer, handle, ctx, first, counters);
    co_return fail(fmt::format("Unknown protocol version 0x{:02x}", first));
}

asio::awaitable<void> run_dynamic_client(ClientContext* raw)
{
    std::unique_ptr<ClientContext> c(raw);
    const std::string peer = endpoint_text(c->peer);
    {
        ActiveGuard guard = ActiveGuard::enter(c->active, c->status, c->ctx.sink);
        auto outcome = co_await (c->stop->wait()
            || handle_dynamic_client(c->socket, c->peer, c->handle, c->ctx,
                { &c->status->bytes_up, &c->status->bytes_down }));
        if (outcome.index() == 0)
            c->ctx.log(LogLevel::Info, "stop", std::nullopt, peer, "Tunnel stopped");
        else if (auto& result = std::get<1>(outcome); !result)
            c->ctx.log(LogLevel::Error, "fail", std::nullopt, peer, result.error());
        std::error_code ignored;
        c->socket.close(ignored);
    }
}

} // namespace tarvo_core::tunnel

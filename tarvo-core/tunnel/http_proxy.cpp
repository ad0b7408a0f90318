// g++ 12 pairs the allocation of asio's coroutine frames (aligned_alloc) with the frames'
// own operator delete and warns wrongly: the two are asio's matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "tarvo-core/tunnel/http_proxy.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/ssh/exec.hpp"
#include "tarvo-core/tunnel/clients.hpp"
#include "tarvo-core/tunnel/open_channel.hpp"
#include "tarvo-core/tunnel/parse.hpp"
#include "tarvo-core/tunnel/readers.hpp"

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace tarvo_core::tunnel {

using events::LogLevel;
using tarvo_base::fail;

namespace {

    constexpr std::string_view BAD_REQUEST = "HTTP/1.1 400 Bad Request\r\n\r\n";
    constexpr std::string_view ESTABLISHED = "HTTP/1.1 200 Connection Established\r\n\r\n";
    constexpr std::string_view BAD_GATEWAY = "HTTP/1.1 502 Bad Gateway\r\n\r\n";
    constexpr std::string_view BAD_GATEWAY_CLOSE
        = "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n";

    std::optional<std::uint16_t> valid_port(std::string_view text)
    {
        auto port = parse_unsigned(text, 65535);
        if (!port)
            return std::nullopt;
        return static_cast<std::uint16_t>(*port);
    }

    std::span<const std::uint8_t> bytes_of(std::string_view text)
    {
        return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
    }

    /// Splits at single spaces into at most three fields; the third keeps further spaces.
    std::vector<std::string_view> request_fields(std::string_view line)
    {
        std::vector<std::string_view> fields;
        std::size_t at = 0;
        while (fields.size() < 2) {
            const auto space = line.find(' ', at);
            if (space == std::string_view::npos)
                break;
            fields.push_back(line.substr(at, space - at));
            at = space + 1;
        }
        fields.push_back(line.substr(at));
        return fields;
    }

    asio::awaitable<std::error_code> read_headers_raw(Deadline deadline,
        asio::ip::tcp::socket& socket, std::size_t max, std::vector<std::uint8_t>& out)
    {
        out.clear();
        out.reserve(512);
        for (;;) {
            auto line = co_await read_line_max(deadline, socket, max);
            if (line.error)
                co_return line.error;
            if (line.bytes.empty())
                co_return std::error_code {};
            if (out.size() + line.bytes.size() + 2 > max)
                co_return make_error_code(IoErrc::headers_too_long);
            out.insert(out.end(), line.bytes.begin(), line.bytes.end());
            out.push_back('\r');
            out.push_back('\n');
        }
    }

    asio::awaitable<std::error_code> skip_connect_headers(
        Deadline deadline, asio::ip::tcp::socket& socket)
    {
        std::size_t total = 0;
        for (;;) {
            auto line = co_await read_line_max(deadline, socket, 16384);
            if (line.error)
                co_return line.error;
            if (line.bytes.empty())
                co_return std::error_code {};
            total
                = std::min(total + line.bytes.size() + 2, std::numeric_limits<std::size_t>::max());
            if (total > 16384)
                co_return make_error_code(IoErrc::headers_too_long);
        }
    }

    asio::awaitable<ClientResult> tunnel_mode(asio::ip::tcp::socket& socket,
        const asio::ip::tcp::endpoint& peer, const std::shared_ptr<ssh::SessionHandle>& handle,
        const TunnelCtx& ctx, ByteCounters counters, Deadline deadline, const std::string& target)
    {
        if (auto error = co_await skip_connect_headers(deadline, socket))
            co_return fail("http connect headers: " + error.message());
        auto destination = parse_host_port(target);
        if (!destination)
            co_return fail("http connect: bad target " + debug_quoted(target));
        const std::string label = fmt::format("{}:{}", destination->host, destination->port);
        const std::string peer_text = endpoint_text(peer);
        ctx.log(LogLevel::Info, "connect", label, peer_text, std::string("via HTTP CONNECT"));
        auto channel = co_await open_channel_with_retry(handle, destination->host,
            destination->port, address_text(peer.address()), peer.port());
        if (!channel) {
            [[maybe_unused]] auto ignored = co_await send_all(socket, bytes_of(BAD_GATEWAY));
            ctx.log(LogLevel::Error, "fail", label, peer_text, channel.error());
            co_return fail(fmt::format("direct-tcpip {}:{} failed: {}", destination->host,
                destination->port, channel.error()));
        }
        if (auto error = co_await send_all(socket, bytes_of(ESTABLISHED)))
            co_return fail("http connect reply: " + error.message());
        auto stream = drained_stream(std::move(*channel), co_await asio::this_coro::executor);
        TcpStream local(socket);
        co_await pump_channel(local, *stream, counters);
        ctx.log(LogLevel::Info, "close", label, peer_text, std::nullopt);
        co_return ClientResult {};
    }

    asio::awaitable<ClientResult> forward_mode(asio::ip::tcp::socket& socket,
        const asio::ip::tcp::endpoint& peer, const std::shared_ptr<ssh::SessionHandle>& handle,
        const TunnelCtx& ctx, ByteCounters counters, Deadline deadline, const std::string& method,
        const std::string& target)
    {
        auto uri = parse_absolute_uri(target);
        if (!uri) {
            [[maybe_unused]] auto ignored
                = co_await send_all(socket, bytes_of(bad_request_with_body()));
            co_return fail("http: unsupported URI form " + debug_quoted(target));
        }
        const std::string label = fmt::format("{}:{}", uri->host, uri->port);
        const std::string peer_text = endpoint_text(peer);
        ctx.log(LogLevel::Info, "connect", label, peer_text,
            fmt::format("via HTTP {} {}", method, uri->path));
        std::vector<std::uint8_t> raw;
        if (auto error = co_await read_headers_raw(deadline, socket, 65536, raw))
            co_return fail("http headers: " + error.message());
        const auto headers = filter_and_rewrite_headers(raw);
        auto channel = co_await open_channel_with_retry(
            handle, uri->host, uri->port, address_text(peer.address()), peer.port());
        if (!channel) {
            [[maybe_unused]] auto ignored = co_await send_all(socket, bytes_of(BAD_GATEWAY_CLOSE));
            ctx.log(LogLevel::Error, "fail", label, peer_text, channel.error());
            co_return fail(fmt::format(
                "direct-tcpip {}:{} failed: {}", uri->host, uri->port, channel.error()));
        }
        auto stream = drained_stream(std::move(*channel), co_await asio::this_coro::executor);
        const std::string request_line = fmt::format("{} {} HTTP/1.1\r\n", method, uri->path);
        if (auto error = co_await write_all(*stream, bytes_of(request_line)))
            co_return fail("http upstream write req-line: " + error.message());
        if (auto error = co_await write_all(*stream, headers))
            co_return fail("http upstream write headers: " + error.message());
        if (auto error = co_await write_all(*stream, bytes_of("\r\n")))
            co_return fail("http upstream write blank: " + error.message());
        TcpStream local(socket);
        co_await pump_channel(local, *stream, counters);
        ctx.log(LogLevel::Info, "close", label, peer_text, std::nullopt);
        co_return ClientResult {};
    }

} // namespace

std::string bad_request_with_body()
{
    return "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
           "Torvane HTTP proxy expects an absolute-URI request line (e.g. "
           "`GET http://example.com/path HTTP/1.1`).\n";
}

std::optional<UriTarget> parse_absolute_uri(std::string_view target)
{
    const auto scheme_end = target.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return std::nullopt;
    const std::string scheme = tarvo_base::text::ascii_lower(target.substr(0, scheme_end));
    std::uint16_t default_port = 0;
    if (scheme == "http")
        default_port = 80;
    else if (scheme == "https")
        default_port = 443;
    else
        return std::nullopt;
    const std::string_view rest = target.substr(scheme_end + 3);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    const std::string path
        = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    UriTarget out;
    out.path = path;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        out.host = std::string(authority.substr(1, close - 1));
        if (out.host.empty())
            return std::nullopt;
        const std::string_view after = authority.substr(close + 1);
        if (after.empty()) {
            out.port = default_port;
            return out;
        }
        if (after.front() != ':')
            return std::nullopt;
        auto port = valid_port(after.substr(1));
        if (!port)
            return std::nullopt;
        out.port = *port;
        return out;
    }
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        auto port = valid_port(authority.substr(colon + 1));
        if (!port || colon == 0)
            return std::nullopt;
        out.host = std::string(authority.substr(0, colon));
        out.port = *port;
        return out;
    }
    if (authority.empty())
        return std::nullopt;
    out.host = std::string(authority);
    out.port = default_port;
    return out;
}

std::optional<HostPortTarget> parse_host_port(std::string_view input)
{
    const std::string_view text = tarvo_base::text::trim(input);
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view after = text.substr(close + 1);
        if (after.empty() || after.front() != ':')
            return std::nullopt;
        auto port = valid_port(after.substr(1));
        if (!port)
            return std::nullopt;
        return HostPortTarget { std::string(text.substr(1, close - 1)), *port };
    }
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    auto port = valid_port(text.substr(colon + 1));
    if (!port)
        return std::nullopt;
    return HostPortTarget { std::string(text.substr(0, colon)), *port };
}

std::vector<std::uint8_t> filter_and_rewrite_headers(const std::vector<std::uint8_t>& raw)
{
    static constexpr std::string_view DROPPED[] = { "proxy-connection:", "proxy-authenticate:",
        "proxy-authorization:", "keep-alive:", "te:", "trailers:", "upgrade:" };
    constexpr std::string_view CLOSE = "Connection: close\r\n";
    std::vector<std::uint8_t> out;
    out.reserve(raw.size());
    bool saw_connection = false;
    const std::string_view all(reinterpret_cast<const char*>(raw.data()), raw.size());
    std::size_t at = 0;
    while (at <= all.size()) {
        const auto lf = all.find('\n', at);
        std::string_view piece = all.substr(at, lf == std::string_view::npos ? all.npos : lf - at);
        at = lf == std::string_view::npos ? all.size() + 1 : lf + 1;
        if (!piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        if (piece.empty() || !tarvo_base::utf8::is_valid(piece))
            continue;
        const std::string lower = tarvo_base::text::ascii_lower(piece);
        if (std::any_of(std::begin(DROPPED), std::end(DROPPED),
                [&](std::string_view p) { return lower.starts_with(p); }))
            continue;
        if (lower.starts_with("connection:")) {
            out.insert(out.end(), CLOSE.begin(), CLOSE.end());
            saw_connection = true;
            continue;
        }
        out.insert(out.end(), piece.begin(), piece.end());
        out.push_back('\r');
        out.push_back('\n');
    }
    if (!saw_connection)
        out.insert(out.end(), CLOSE.begin(), CLOSE.end());
    return out;
}

asio::awaitable<ClientResult> handle_http_proxy(asio::ip::tcp::socket& socket,
    const asio::ip::tcp::endpoint& peer, const std::shared_ptr<ssh::SessionHandle>& handle,
    const TunnelCtx& ctx, std::uint8_t first, ByteCounters counters)
{
    const Deadline deadline = std::chrono::steady_clock::now() + timing().handshake_read;
    auto rest = co_await read_line_max(deadline, socket, 8192);
    if (rest.error)
        co_return fail("http read req-line: " + rest.error.message());
    std::string raw_line(1, static_cast<char>(first));
    raw_line.append(rest.bytes.begin(), rest.bytes.end());
    const std::string line = tarvo_base::utf8::to_valid(raw_line);
    const auto fields = request_fields(line);
    if (fields.size() < 2) {
        [[maybe_unused]] auto ignored = co_await send_all(socket, bytes_of(BAD_REQUEST));
        co_return fail("http: malformed request line " + debug_quoted(line));
    }
    const std::string method(fields[0]);
    const std::string target(fields[1]);
    if (method == "CONNECT")
        co_return co_await tunnel_mode(socket, peer, handle, ctx, counters, deadline, target);
    co_return co_await forward_mode(socket, peer, handle, ctx, counters, deadline, method, target);
}

} // namespace tarvo_core::tunnel

#include "tarvo-core/tunnel/parse.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <limits>
#include <optional>

namespace tarvo_core::tunnel {

using ssh::error::Error;
using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    bool all_digits(std::string_view text)
    {
        if (text.empty())
            return false;
        for (char c : text)
            if (c < '0' || c > '9')
                return false;
        return true;
    }

} // namespace

std::optional<asio::ip::tcp::endpoint> parse_socket_address(std::string_view text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view port_text = text.substr(colon + 1);
    if (!all_digits(port_text) || port_text.size() > 5)
        return std::nullopt;
    const unsigned long port = std::stoul(std::string(port_text));
    if (port > 65535)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        unsigned long scope = 0;
        if (auto percent = host.find('%'); percent != std::string_view::npos) {
            const std::string_view zone = host.substr(percent + 1);
            if (!all_digits(zone) || zone.size() > 10)
                return std::nullopt;
            scope = std::stoul(std::string(zone));
            if (scope > std::numeric_limits<std::uint32_t>::max())
                return std::nullopt;
            host = host.substr(0, percent);
        }
        asio::ip::address_v6::bytes_type bytes {};
        if (::inet_pton(AF_INET6, std::string(host).c_str(), bytes.data()) != 1)
            return std::nullopt;
        return asio::ip::tcp::endpoint(
            asio::ip::address_v6(bytes, scope), static_cast<std::uint16_t>(port));
    }
    asio::ip::address_v4::bytes_type bytes {};
    if (host.find(':') != std::string_view::npos
        || ::inet_pton(AF_INET, std::string(host).c_str(), bytes.data()) != 1)
        return std::nullopt;
    return asio::ip::tcp::endpoint(asio::ip::address_v4(bytes), static_cast<std::uint16_t>(port));
}

Result<std::uint64_t, std::string> parse_unsigned(std::string_view text, std::uint64_t max)
{
    if (text.empty())
        return fail(std::string("cannot parse integer from empty string"));
    std::string_view digits = text;
    if (digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return fail(std::string("invalid digit found in string"));
    std::uint64_t value = 0;
    bool too_large = false;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return fail(std::string("invalid digit found in string"));
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (too_large || value > (max - digit) / 10)
            too_large = true;
        else
            value = value * 10 + digit;
    }
    if (too_large)
        return fail(std::string("number too large to fit in target type"));
    return value;
}

Result<asio::ip::tcp::endpoint, Error> parse_listen(std::string_view input)
{
    const std::string_view text = tarvo_base::text::trim(input);
    if (text.empty())
        return fail(Error::message("Local address is empty"));
    if (text.find(':') != std::string_view::npos) {
        if (auto endpoint = parse_socket_address(text))
            return *endpoint;
        return fail(Error::message(
            fmt::format("Invalid bind address {}: invalid socket address syntax", text)));
    }
    if (auto endpoint = parse_socket_address(fmt::format("127.0.0.1:{}", text)))
        return *endpoint;
    return fail(
        Error::message(fmt::format("Invalid port {}: invalid socket address syntax", text)));
}

Result<HostPort, Error> parse_target(std::string_view input)
{
    const std::string_view text = tarvo_base::text::trim(input);
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return fail(
            Error::message(fmt::format("Remote target {} must be host:port", debug_quoted(text))));
    auto port = parse_unsigned(text.substr(colon + 1), 65535);
    if (!port)
        return fail(Error::message(fmt::format("Invalid port: {}", port.error())));
    if (colon == 0)
        return fail(Error::message("Remote host is empty"));
    return HostPort { std::string(text.substr(0, colon)), static_cast<std::uint16_t>(*port) };
}

Result<RemoteBind, Error> parse_remote_bind(std::string_view input)
{
    const std::string_view text = tarvo_base::text::trim(input);
    const auto colon = text.rfind(':');
    std::string host = "localhost";
    std::string_view port_text = text;
    if (colon != std::string_view::npos) {
        host = std::string(text.substr(0, colon));
        port_text = text.substr(colon + 1);
    }
    auto port = parse_unsigned(port_text, std::numeric_limits<std::uint32_t>::max());
    if (!port)
        return fail(Error::message(fmt::format("Invalid server port: {}", port.error())));
    return RemoteBind { std::move(host), static_cast<std::uint32_t>(*port) };
}

std::string address_text(const asio::ip::address& address)
{
    if (address.is_v4())
        return address.to_v4().to_string();
    const auto v6 = address.to_v6();
    char text[INET6_ADDRSTRLEN] = {};
    const auto bytes = v6.to_bytes();
    ::inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    if (v6.scope_id() != 0)
        return fmt::format("{}%{}", text, v6.scope_id());
    return text;
}

std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint)
{
    if (endpoint.address().is_v4())
        return fmt::format("{}:{}", address_text(endpoint.address()), endpoint.port());
    return fmt::format("[{}]:{}", address_text(endpoint.address()), endpoint.port());
}

std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7f)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

} // namespace tarvo_core::tunnel

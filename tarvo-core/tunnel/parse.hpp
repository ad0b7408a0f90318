#pragma once

// The texts of a tunnel spec turned into addresses. Every parser trims Unicode white space
// from both ends first; failures are the engine's message errors with fixed texts.
// Threading: pure functions.

#include "tarvo-base/result.hpp"
#include "tarvo-core/ssh/error.hpp"

#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_core::tunnel {

/// A local address to listen on: "0.0.0.0:8080", "[::1]:8080" (an optional numeric zone
/// after "%"), or a bare port on 127.0.0.1. Host names are refused.
tarvo_base::Result<asio::ip::tcp::endpoint, ssh::error::Error> parse_listen(std::string_view text);

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};
/// "host:port" split at the last colon; the host is kept as written (brackets too).
tarvo_base::Result<HostPort, ssh::error::Error> parse_target(std::string_view text);

struct RemoteBind {
    std::string host;
    std::uint32_t port = 0;
};
/// The server-side bind of a remote tunnel: "host:port", ":port" or a bare port (host
/// "localhost"); the port may be any 32-bit number, the server judges it.
tarvo_base::Result<RemoteBind, ssh::error::Error> parse_remote_bind(std::string_view text);

/// A socket address literal: dotted IPv4 and port, or a bracketed IPv6 address (numeric
/// zone allowed) and port.
std::optional<asio::ip::tcp::endpoint> parse_socket_address(std::string_view text);

/// The standard text of a socket address: "127.0.0.1:8080", "[::1]:8080".
std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint);
/// The address alone, IPv6 without brackets.
std::string address_text(const asio::ip::address& address);

/// An unsigned decimal number with one optional leading "+"; the failure is the reason
/// text: "cannot parse integer from empty string", "invalid digit found in string" or
/// "number too large to fit in target type".
tarvo_base::Result<std::uint64_t, std::string> parse_unsigned(
    std::string_view text, std::uint64_t max);

/// The text between double quotes, with quotes, backslashes and control characters
/// escaped by a backslash.
std::string debug_quoted(std::string_view text);

} // namespace tarvo_core::tunnel

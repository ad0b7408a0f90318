#pragma once

// The pure pieces of the HTTP proxy of dynamic forwards: reading targets and rewriting a
// forwarded request's head. The serving itself is `handle_http_proxy` (clients.hpp).
// Threading: pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::tunnel {

struct UriTarget {
    std::string host;
    std::uint16_t port = 0;
    std::string path;
    friend bool operator==(const UriTarget&, const UriTarget&) = default;
};
/// "http://host[:port]/path" or https (port 80 or 443 by default); a user part is dropped,
/// an IPv6 host loses its brackets. Anything else gives none.
std::optional<UriTarget> parse_absolute_uri(std::string_view target);

struct HostPortTarget {
    std::string host;
    std::uint16_t port = 0;
    friend bool operator==(const HostPortTarget&, const HostPortTarget&) = default;
};
/// "host:port" or "[v6]:port" (an empty host in brackets is kept); no default port.
std::optional<HostPortTarget> parse_host_port(std::string_view text);

/// The header block without hop-by-hop lines, every Connection line made
/// "Connection: close" (one added when there was none); lines that are not UTF-8 dropped.
std::vector<std::uint8_t> filter_and_rewrite_headers(const std::vector<std::uint8_t>& raw);

/// The 400 reply with its text body.
std::string bad_request_with_body();

} // namespace tarvo_core::tunnel

#pragma once

// Sending one provider request and wording its failures. A discovery run builds one client
// (user agent "Torvane/1.1.1", 30 s for each whole exchange, redirects never followed, answer
// bodies capped) and sends every request through `send`, which runs the blocking exchange on
// the core runtime's blocking pool so that no runtime worker waits on the network.
// Threading: `send` is a coroutine on the core runtime; the rest are pure functions.

#include "tarvo-base/http.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-core/cloud/error.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::cloud {

/// Where the providers are and how the client of a run behaves. The defaults are
/// production's; tests point the host names at local fakes through `connect_to`.
struct Settings {
    std::string digitalocean = "https://api.digitalocean.com";
    std::string hetzner = "https://api.hetzner.cloud";
    std::string azure_login = "https://login.microsoftonline.com";
    std::string azure_management = "https://management.azure.com";
    /// EC2 is reached at "<scheme>://ec2.<region>.<domain>/".
    std::string aws_scheme = "https";
    std::string aws_domain = "amazonaws.com";
    std::chrono::milliseconds timeout { 30000 };
    std::uint64_t max_body_bytes = 16ull << 20;
    std::vector<std::string> connect_to;
    std::string ca_file;
};

/// The settings discovery uses when the caller names none: production's, unless a test build
/// replaced them in-process.
Settings default_settings();
void replace_default_settings(Settings settings);

using Client = tarvo_base::http::Client;
Client make_client(const Settings& settings);

/// One prepared request: a full address as the provider or the caller wrote it.
struct Prepared {
    std::string method = "GET";
    std::string url;
    /// Headers as sent; values may be secrets and are never logged.
    tarvo_base::http::Fields headers;
    std::string body;
};

/// The body of a 2xx answer as text, or Rejected (401, 403), Api (any other status) or Network.
asio::awaitable<tarvo_base::Result<std::string, CloudError>> send(
    const Client* client, const Prepared* request);

/// The raw exchange behind `send`, off the runtime's workers: the status and body of any
/// answer, or the transport failure.
struct Answer {
    long status = 0;
    std::string body;
};
asio::awaitable<tarvo_base::Result<Answer, CloudError>> exchange(
    const Client* client, const Prepared* request);

CloudError network_error(const tarvo_base::http::Failure& failure);

/// One short line for a failing answer's body: a JSON or XML error message when there is
/// one, else the body itself; white space collapsed, at most 160 characters and "…".
std::string error_summary(std::string_view body);

/// The host and port of an absolute address ("https://a.b:8443/x" gives "https", "a.b", 8443).
struct Origin {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const Origin&) const = default;
};
std::optional<Origin> origin_of(std::string_view url);
/// True when `next` is on the same scheme, host and port as `current`: a page link elsewhere
/// is not followed, since the request's credentials would go with it.
bool same_origin(std::string_view current, std::string_view next);

} // namespace tarvo_core::cloud

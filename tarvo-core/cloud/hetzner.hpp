#pragma once

// Hetzner Cloud: the server listing records and the discovery of a project's servers, page
// by page along "meta.pagination.next_page".
// Threading: the readers are pure; `discover` runs on the core runtime.

#include "tarvo-base/json.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-core/cloud/credentials.hpp"
#include "tarvo-core/cloud/error.hpp"
#include "tarvo-core/cloud/request.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::cloud::hetzner {

struct Ip {
    std::string ip;
};
struct PublicNet {
    std::optional<Ip> ipv4;
    std::optional<Ip> ipv6;
};
struct Datacenter {
    std::string name;
};
struct Image {
    std::string os_flavor;
    std::string description;
};
struct Server {
    std::uint64_t id = 0;
    std::string name;
    std::string status;
    PublicNet public_net;
    Datacenter datacenter;
    std::map<std::string, tarvo_base::json::Value> labels;
    std::optional<Image> image;
};
struct Listing {
    std::vector<Server> servers;
    std::optional<std::uint32_t> next_page; // meta.pagination.next_page
};

tarvo_base::Result<Listing, std::string> read_listing(std::string_view body);

/// A host address inside an IPv6 network: "2001:db8:1::/64" gives "2001:db8:1::1".
std::string ipv6_host(std::string_view network);

DiscoveredServer to_server(const Server& server);

asio::awaitable<tarvo_base::Result<std::vector<DiscoveredServer>, CloudError>> discover(
    const Client* client, const Settings* settings, const HetznerCredentials* credentials);

} // namespace tarvo_core::cloud::hetzner

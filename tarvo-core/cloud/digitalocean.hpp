#pragma once

// DigitalOcean: the droplet listing records and the discovery of an account's droplets,
// page by page along "links.pages.next".
// Threading: the readers are pure; `discover` runs on the core runtime.

#include "tarvo-base/result.hpp"
#include "tarvo-core/cloud/credentials.hpp"
#include "tarvo-core/cloud/error.hpp"
#include "tarvo-core/cloud/request.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::cloud::digitalocean {

struct Address {
    std::string ip_address;
    std::string type;
};
struct Networks {
    std::vector<Address> v4;
    std::vector<Address> v6;
};
struct Image {
    std::string distribution;
    std::string name;
};
struct Region {
    std::string slug;
};
struct Droplet {
    std::uint64_t id = 0;
    std::string name;
    std::string status;
    Region region;
    std::vector<std::string> tags;
    Image image;
    Networks networks;
};
struct Listing {
    std::vector<Droplet> droplets;
    std::optional<std::string> next; // links.pages.next
};

/// One answer body; a failure reads "<message> at line L column C".
tarvo_base::Result<Listing, std::string> read_listing(std::string_view body);

DiscoveredServer to_server(const Droplet& droplet);

asio::awaitable<tarvo_base::Result<std::vector<DiscoveredServer>, CloudError>> discover(
    const Client* client, const Settings* settings, const DigitalOceanCredentials* credentials);

} // namespace tarvo_core::cloud::digitalocean

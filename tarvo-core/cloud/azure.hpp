#pragma once

// Azure: the client-credentials sign-in, the Resource Manager records (machine pages,
// network interfaces, public addresses) and the discovery of a subscription's machines with
// the address each can be reached at.
// Threading: the readers are pure; `discover` runs on the core runtime.

#include "tarvo-base/json.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-core/cloud/credentials.hpp"
#include "tarvo-core/cloud/error.hpp"
#include "tarvo-core/cloud/request.hpp"

#include <asio/awaitable.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::cloud::azure {

struct TokenResponse {
    std::optional<std::string> access_token;
    std::optional<std::string> error;
    std::optional<std::string> error_description;
};

struct Reference {
    std::string id;
};
struct ImageReference {
    std::string publisher;
    std::string offer;
    std::string sku;
};
struct OsDisk {
    std::string os_type;
};
struct StorageProfile {
    ImageReference image_reference;
    OsDisk os_disk;
};
struct Status {
    std::string code;
};
struct InstanceView {
    std::vector<Status> statuses;
};
struct VmProperties {
    std::string admin_username; // osProfile.adminUsername
    std::vector<Reference> network_interfaces; // networkProfile.networkInterfaces
    StorageProfile storage_profile;
    std::optional<InstanceView> instance_view;
};
struct VmJson {
    std::string id;
    std::string name;
    std::string location;
    std::map<std::string, tarvo_base::json::Value> tags;
    VmProperties properties;
};
struct VmListing {
    std::vector<VmJson> value;
    std::optional<std::string> next_link;
};
struct IpConfigurationProperties {
    std::optional<std::string> private_ip_address;
    std::optional<Reference> public_ip_address;
};
struct NicJson {
    std::vector<IpConfigurationProperties>
        ip_configurations; // properties.ipConfigurations[].properties
};
struct PublicIpJson {
    std::optional<std::string> ip_address; // properties.ipAddress
};

tarvo_base::Result<TokenResponse, std::string> read_token_response(std::string_view body);
tarvo_base::Result<VmListing, std::string> read_vm_listing(std::string_view body);
tarvo_base::Result<NicJson, std::string> read_nic(std::string_view body);
tarvo_base::Result<PublicIpJson, std::string> read_public_ip(std::string_view body);

/// The bearer token of a sign-in answer, or why there is none.
tarvo_base::Result<std::string, CloudError> parse_token(std::string_view body);

/// One machine condensed from the list.
struct Vm {
    std::string id;
    std::string name;
    std::string location;
    std::string admin_username;
    std::vector<std::string> nic_ids;
    std::vector<std::string> tags;
    std::string os_text;
    std::optional<std::string> power_state;
};
Vm condense(const VmJson& vm);

/// One network interface condensed.
struct Nic {
    std::vector<std::string> public_ip_ids;
    std::vector<std::string> private_ips;
};
Nic condense(const NicJson& nic);

/// A resource id that may be appended to the Resource Manager address: a path from "/" that
/// cannot move the request to another host or query.
bool usable_resource_id(std::string_view id);

asio::awaitable<tarvo_base::Result<std::vector<DiscoveredServer>, CloudError>> discover(
    const Client* client, const Settings* settings, const AzureCredentials* credentials);

} // namespace tarvo_core::cloud::azure

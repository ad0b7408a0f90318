#pragma once

// AWS EC2: signed Query API calls, the DescribeInstances and DescribeImages readers, and the
// discovery of one region's instances with the names of the images they run.
// Threading: the readers are pure; `call` and `discover` run on the core runtime.

#include "tarvo-aws/sigv4.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-core/cloud/credentials.hpp"
#include "tarvo-core/cloud/error.hpp"
#include "tarvo-core/cloud/request.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::cloud::aws {

struct Instance {
    std::string instance_id;
    std::string state;
    std::string platform_details;
    std::string availability_zone;
    std::string image_id;
    std::vector<std::string> tags; // "k=v", or "k" for an empty value; Name and aws:* left out
    std::optional<std::string> name; // the Name tag
    std::optional<std::string> public_ip;
    std::optional<std::string> private_ip;
    std::optional<std::string> key_name;
};

struct InstancesPage {
    std::vector<Instance> instances;
    std::optional<std::string> next_token;
};

/// The keys of a call, trimmed; no session token when it is blank.
struct Keys {
    std::string access_key_id;
    tarvo_base::SecretString secret_access_key;
    std::optional<tarvo_base::SecretString> session_token;
};

/// ("Action", name) and ("Version", "2016-11-15").
tarvo_aws::Fields action(std::string_view name);

/// The signed request of one call, as it goes out at `now`.
Prepared prepare_call(const Settings& settings, const Keys& keys, std::string_view region,
    const tarvo_aws::Fields& parameters, std::chrono::system_clock::time_point now);

/// One signed GET; the body of a 2xx answer or the error `send` gives.
asio::awaitable<tarvo_base::Result<std::string, CloudError>> call(const Client* client,
    const Settings* settings, const Keys* keys, std::string_view region,
    const tarvo_aws::Fields* parameters);

tarvo_base::Result<InstancesPage, CloudError> parse_describe_instances(std::string_view xml);
tarvo_base::Result<std::map<std::string, std::string>, CloudError> parse_describe_images(
    std::string_view xml);

/// Image ids per DescribeImages request.
inline constexpr std::size_t IMAGE_CHUNK = 100;

asio::awaitable<tarvo_base::Result<std::vector<DiscoveredServer>, CloudError>> discover(
    const Client* client, const Settings* settings, const AwsCredentials* credentials);

} // namespace tarvo_core::cloud::aws

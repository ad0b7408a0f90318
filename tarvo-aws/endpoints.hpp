#pragma once

// The endpoint the AWS command-line tools send a service's requests to when the caller names
// none, found as they find it: AWS_ENDPOINT_URL_<SERVICE> ("DynamoDB" gives
// AWS_ENDPOINT_URL_DYNAMODB, "CloudWatch Logs" AWS_ENDPOINT_URL_CLOUDWATCH_LOGS), then
// AWS_ENDPOINT_URL, then the service's endpoint_url in the "[services name]" section the
// profile's `services` setting names, then the profile's own endpoint_url. The variable
// AWS_IGNORE_CONFIGURED_ENDPOINT_URLS, or else the profile's ignore_configured_endpoint_urls,
// set to true turns all four off. And the check of a region name where it makes the address.
// Threading: pure functions over the environment passed in.

#include "tarvo-aws/credentials.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_aws {

struct ConfiguredEndpoint {
    std::string url;
    /// Where it was found, for messages: "AWS_ENDPOINT_URL_S3", "[services local] in
    /// /home/u/.aws/config"...
    std::string origin;
};

/// `service_id` is the service's name in the AWS tools ("DynamoDB", "S3", "CloudWatch Logs",
/// "CloudWatch"); `profile` the profile a connection names (else AWS_PROFILE, "default").
std::optional<ConfiguredEndpoint> configured_endpoint(
    std::string_view service_id, const std::optional<std::string>& profile, const Environment& env);

/// Why a region cannot make a service's address ("eu west", "Frankfurt"): none for a region
/// name such as us-east-1 or us-gov-west-1.
std::optional<std::string> region_problem(std::string_view region);

} // namespace tarvo_aws

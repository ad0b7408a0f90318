#pragma once

// What the user types to reach one provider's account. Values are kept as typed (white space
// included); every consumer trims them where it uses them. The secrets wipe themselves.
// Threading: plain values.

#include "tarvo-base/secret.hpp"
#include "tarvo-core/cloud/discovered_server.hpp"

#include <string>
#include <variant>

namespace tarvo_core::cloud {

struct DigitalOceanCredentials {
    tarvo_base::SecretString token;
    bool operator==(const DigitalOceanCredentials&) const = default;
};

struct HetznerCredentials {
    tarvo_base::SecretString token;
    bool operator==(const HetznerCredentials&) const = default;
};

struct AwsCredentials {
    std::string access_key_id;
    tarvo_base::SecretString secret_access_key;
    tarvo_base::SecretString session_token; // blank: none
    std::string region;
    bool operator==(const AwsCredentials&) const = default;
};

struct AzureCredentials {
    std::string tenant_id;
    std::string client_id;
    tarvo_base::SecretString client_secret;
    std::string subscription_id;
    bool operator==(const AzureCredentials&) const = default;
};

struct Credentials {
    std::variant<DigitalOceanCredentials, HetznerCredentials, AwsCredentials, AzureCredentials>
        value;

    Provider provider() const;
    /// Every required field holds more than white space (an AWS session token is optional).
    bool complete() const;

    bool operator==(const Credentials&) const = default;
};

} // namespace tarvo_core::cloud

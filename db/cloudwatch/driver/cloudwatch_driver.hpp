#pragma once

// The CloudWatch Logs driver: its connection form, the translation between form values and
// settings, and connect and test, which prove the credentials with one DescribeLogGroups.
// Threading: stateless; the statics are built once.

#include "db/cloudwatch/driver/client.hpp"
#include "db/core/core/traits.hpp"

namespace tarvo_db_cloudwatch::driver {

namespace core = tarvo_db_core::core;

const tarvo_db_core::driver::DriverFormDef& cloudwatch_form();

/// The settings of a configuration: region trimmed and required, blank texts absent.
core::DbResult<CloudWatchSettings> profile_config(const core::ConnectionProfile& profile);

/// The settings of one service's client: without an endpoint of the connection's, the one the
/// AWS tools would use for that service (AWS_ENDPOINT_URL_CLOUDWATCH_LOGS or
/// AWS_ENDPOINT_URL_CLOUDWATCH, AWS_ENDPOINT_URL, the shared config).
CloudWatchSettings service_settings(
    CloudWatchSettings settings, AwsService service, const tarvo_aws::Environment& env);

/// The endpoint a connection of this profile sends its log queries to when it is not the
/// region's public address: its override, else the one the AWS tools are set to; none
/// otherwise.
std::optional<std::string> endpoint_in_use(const core::ConnectionProfile& profile,
    const tarvo_aws::Environment& env = tarvo_aws::process_environment());

/// The credentials a connection signs with: static keys when both are given, else the local
/// placeholder for an endpoint override on this machine without a profile or AWS_* keys in
/// the environment, else the named profile or the default chain, and the placeholder for an
/// endpoint of the environment or the shared config on this machine when the chain finds none.
tarvo_base::Result<tarvo_aws::Credentials, std::string> credentials_for(
    const CloudWatchSettings& settings, const std::optional<std::string>& access_key_id,
    const tarvo_base::SecretString* secret, const tarvo_aws::Environment& env);

class CloudWatchDriver : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::CloudWatch; }
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    bool requires_password() const override { return false; }
    const tarvo_db_core::driver::DriverFormDef& form_definition() const override;
    std::string driver_key() const override { return "builtin:cloudwatch"; }
    core::DbResult<core::ConnectionProfile> build_config(
        const core::FormValues& values) const override;
    core::FormValues extract_values(const core::ConnectionProfile& profile) const override;
    core::DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::SecretString* second_secret) const override;
    core::DbResult<void> test_connection(const core::ConnectionProfile& profile) const override;
};

} // namespace tarvo_db_cloudwatch::driver

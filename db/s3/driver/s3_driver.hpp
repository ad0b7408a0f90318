#pragma once

// The S3 driver: S3-compatible object storage (Amazon S3, Cloudflare R2, MinIO and the like)
// as a saved database connection. It runs no queries; its connection offers the
// object-store interface instead. Its metadata, its connection form, the translation
// between form values and settings, and connect and test, which build a client and prove it
// with one ListBuckets request.
// Threading: stateless; the statics are built once.

#include "db/core/core/traits.hpp"
#include "db/s3/driver/client.hpp"
#include "db/s3/driver/settings.hpp"

namespace tarvo_db_s3::driver {

namespace core = tarvo_db_core::core;

const tarvo_db_core::driver::DriverMetadata& s3_metadata();
const tarvo_db_core::driver::DriverFormDef& s3_form();

/// The settings of a configuration: region trimmed and required, blank texts absent.
core::DbResult<S3ProfileConfig> profile_config(const core::ConnectionProfile& profile);

class S3Driver : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::S3; }
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    std::string picker_hint() const override { return "S3, MinIO, R2"; }
    const tarvo_db_core::driver::DriverFormDef& form_definition() const override;
    std::string driver_key() const override { return "builtin:s3"; }
    core::DbResult<core::ConnectionProfile> build_config(
        const core::FormValues& values) const override;
    core::FormValues extract_values(const core::ConnectionProfile& profile) const override;
    std::optional<std::string> secret_field_label(const core::FormValues&) const override
    {
        return "Secret Access Key";
    }
    core::DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::SecretString* second_secret) const override;
    core::DbResult<void> test_connection(const core::ConnectionProfile& profile) const override;
};

/// Without an endpoint of its own, the one the AWS tools would use (AWS_ENDPOINT_URL_S3,
/// AWS_ENDPOINT_URL, the shared config), addressed path-style only when the settings say so;
/// without any, a region that can make the service's address: anything else is refused with
/// what a region looks like.
core::DbResult<S3ProfileConfig> resolve_target(
    S3ProfileConfig settings, const tarvo_aws::Environment& env);

/// Connects with explicit transport options and environment; the driver's connect uses
/// the defaults and the process environment.
core::DbResult<std::unique_ptr<core::Connection>> connect_s3(const S3ProfileConfig& settings,
    const tarvo_base::SecretString* secret, tarvo_base::http::Options options = {},
    const tarvo_aws::Environment& env = tarvo_aws::process_environment());

} // namespace tarvo_db_s3::driver

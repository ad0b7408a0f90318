#pragma once

// The Amazon Redshift driver: its description and connection form, the form-to-settings
// mapping and the preparation of a connection URI. Connections are read-only.
// Threading: stateless; the statics are built once under a once-guard.

#include "db/core/core/traits.hpp"
#include "db/redshift/driver/connection.hpp"
#include "tarvo-base/product.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace tarvo_db_redshift::driver {

namespace core = tarvo_db_core::core;

/// Settings under DbConfig::options, by their form keys.
inline constexpr const char* option_use_uri = "use_uri";
inline constexpr const char* option_uri = "uri";
inline constexpr const char* option_root_cert = "ssl_root_cert_path";
inline constexpr const char* option_client_cert = "ssl_client_cert_path";
inline constexpr const char* option_client_key = "ssl_client_key_path";

inline constexpr const char* application_name = tarvo_base::product_agent;
inline constexpr std::uint16_t default_port = 5439;
/// Bits 0 to 5, 8, 9, 22 to 26, 62 and 63; bit 4: a password is required.
inline constexpr tarvo_db_core::driver::CapabilitySet redshift_capabilities
    = 0x3Full | 0x300ull | (0x1Full << 22) | (3ull << 62);

class RedshiftDriver : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::Redshift; }
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    std::uint16_t picker_rank() const override { return 5; }
    const tarvo_db_core::driver::DriverFormDef& form_definition() const override;
    std::string driver_key() const override { return "builtin:redshift"; }
    /// Fails with `DbError::InvalidProfile` naming the first missing or malformed field.
    core::DbResult<core::ConnectionProfile> build_config(
        const core::FormValues& values) const override;
    core::FormValues extract_values(const core::ConnectionProfile& profile) const override;
    core::DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::SecretString* second_secret) const override;
    /// Connects without a password and pings.
    core::DbResult<void> test_connection(const core::ConnectionProfile& profile) const override;
};

const tarvo_db_core::driver::DriverMetadata& redshift_metadata();

/// The URI for the client's parser (a "redshift://" scheme rewritten, the password override
/// put in where the URI names a user without one, every sslmode parameter removed) and the
/// TLS mode its first lower-case sslmode parameter names (Prefer without one). Never fails.
std::pair<std::string, connection::RedshiftSslMode> prepare_uri(
    std::string_view uri, const tarvo_base::SecretString* password);
/// The URI without any query pair whose key is sslmode in any case.
std::string strip_sslmode_query_param(std::string_view uri);

} // namespace tarvo_db_redshift::driver

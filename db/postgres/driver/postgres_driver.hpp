#pragma once

// The PostgreSQL driver: its record and connection form, the form-to-settings mapping,
// and connecting in host or URI mode with every TLS mode.
// Threading: stateless; the statics are built once under a once-guard.

#include "db/core/core/traits.hpp"
#include "db/core/driver/bit_sets.hpp"
#include "tarvo-base/product.hpp"

#include <string>
#include <string_view>

namespace tarvo_db_postgres::driver {

namespace core = tarvo_db_core::core;

/// Settings under DbConfig::options that the PostgreSQL driver reads.
inline constexpr const char* option_use_uri = "use_uri";
inline constexpr const char* option_uri = "uri";

inline constexpr const char* application_name = tarvo_base::product_agent;

/// A password is required, with the engine features of bits 0 to 3, 5, 7 to 14, 18 to 26,
/// 46 to 48, 53 to 58, 62 and 63.
inline constexpr tarvo_db_core::driver::CapabilitySet postgres_capabilities
    = tarvo_db_core::driver::requires_password_capability | tarvo_db_core::driver::bit_run(0, 3)
    | tarvo_db_core::driver::bit_set({ 5 }) | tarvo_db_core::driver::bit_run(7, 14)
    | tarvo_db_core::driver::bit_run(18, 26) | tarvo_db_core::driver::bit_run(46, 48)
    | tarvo_db_core::driver::bit_run(53, 58) | tarvo_db_core::driver::bit_run(62, 63);

class PostgresDriver : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::PostgreSQL; }
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    const tarvo_db_core::driver::DriverFormDef& form_definition() const override;
    std::string driver_key() const override { return "builtin:postgres"; }
    core::DbResult<core::ConnectionProfile> build_config(
        const core::FormValues& values) const override;
    core::FormValues extract_values(const core::ConnectionProfile& profile) const override;
    /// A URI that is the active input goes out without its password, handed back apart.
    std::optional<core::ExportedField> export_field_transform(
        std::string_view key, const core::FormValues& values) const override;
    std::optional<std::string> build_uri(
        const core::FormValues& values, std::string_view password) const override;
    std::optional<core::FormValues> parse_uri(std::string_view uri) const override;
    std::optional<core::ConnectionProfile> with_database(
        const core::ConnectionProfile& profile, std::string_view database) const override;
    core::DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::SecretString* second_secret) const override;
    core::DbResult<void> test_connection(const core::ConnectionProfile& profile) const override;
};

const tarvo_db_core::driver::DriverMetadata& postgres_metadata();

/// A keyword value quoted as the keyword connection text needs.
std::string escape_keyword_value(std::string_view value);
/// The text with the application name added unless it names one already.
std::string with_client_identity(std::string text);
/// The URI with the password inserted after its user name, when it carries none.
std::string insert_uri_password(std::string uri, std::string_view password);

} // namespace tarvo_db_postgres::driver

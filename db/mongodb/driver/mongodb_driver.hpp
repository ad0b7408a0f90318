#pragma once

// The MongoDB driver: its description, form-to-settings mapping and URIs, and connecting by
// connection string or by fields (with TLS and a client certificate).
// Threading: stateless; any thread.

#include "db/core/core/traits.hpp"
#include "tarvo-base/product.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_mongodb::driver {

namespace core = tarvo_db_core::core;

/// The application name a client announces when its connection string names none.
inline constexpr const char* client_app_name = tarvo_base::product_agent;

class MongoDriver : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::MongoDB; }
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    std::uint16_t picker_rank() const override { return 0; }
    const tarvo_db_core::driver::DriverFormDef& form_definition() const override;
    std::string driver_key() const override { return "builtin:mongodb"; }
    core::DbResult<core::ConnectionProfile> build_config(
        const core::FormValues& values) const override;
    core::FormValues extract_values(const core::ConnectionProfile& profile) const override;
    /// The URI of URI mode without its password.
    std::optional<core::ExportedField> export_field_transform(
        std::string_view key, const core::FormValues& values) const override;
    std::optional<std::string> build_uri(
        const core::FormValues& values, std::string_view password) const override;
    std::optional<core::FormValues> parse_uri(std::string_view uri) const override;
    core::DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::SecretString* second_secret) const override;
    core::DbResult<void> test_connection(const core::ConnectionProfile& profile) const override;
};

/// The TLS options of field mode for a TLS mode ("off", "on", "verify"), a CA file and a
/// certificate file; an unknown mode fails.
core::DbResult<std::string> tls_option_text(const std::optional<std::string>& ssl_mode,
    const std::optional<std::string>& ca_file, const std::optional<std::string>& cert_file);

} // namespace tarvo_db_mongodb::driver

#pragma once

// The InfluxDB driver: its connection form, the translation between form values and
// settings, and connect and test. A configuration made from the form says its version; one
// marked with option_version_from_server (a saved connection, whose record keeps no version)
// learns it from the server's /ping answer.
// Threading: stateless; the statics are built once.

#include "db/core/core/traits.hpp"
#include "tarvo-base/http.hpp"

namespace tarvo_db_influxdb::driver {

namespace core = tarvo_db_core::core;

const tarvo_db_core::driver::DriverFormDef& influxdb_form();

/// Set to "true" on a version 2 configuration (bucket and organization) whose server may be a
/// 1.x one: connecting asks /ping, and a 1.x server is logged into as version 1, with the
/// organization as the user and the bucket as the database.
inline constexpr const char* option_version_from_server = "version_from_server";

class InfluxDriver : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::InfluxDB; }
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    std::uint16_t picker_rank() const override { return 0; }
    const tarvo_db_core::driver::DriverFormDef& form_definition() const override;
    std::string driver_key() const override { return "builtin:influxdb"; }
    core::DbResult<core::ConnectionProfile> build_config(
        const core::FormValues& values) const override;
    core::FormValues extract_values(const core::ConnectionProfile& profile) const override;
    std::optional<std::string> secret_field_label(const core::FormValues& values) const override;
    core::DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::SecretString* second_secret) const override;
    core::DbResult<void> test_connection(const core::ConnectionProfile& profile) const override;

private:
    core::DbResult<std::unique_ptr<core::Connection>> connect_stopping(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::http::Options& options) const;
};

} // namespace tarvo_db_influxdb::driver

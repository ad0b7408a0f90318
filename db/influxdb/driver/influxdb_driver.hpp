#pragma once

// The InfluxDB driver: its connection form, the translation between form values and
// settings, and connect and test. A configuration made from the form says its version;
// a saved connection (host, port, TLS choice) learns it from the server's /ping answer.
// Threading: stateless; the statics are built once.

#include "db/core/core/traits.hpp"
#include "tarvo-base/http.hpp"

namespace tarvo_db_influxdb::driver {

namespace core = tarvo_db_core::core;

const tarvo_db_core::driver::DriverFormDef& influxdb_form();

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

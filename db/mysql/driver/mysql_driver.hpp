#pragma once

// The MySQL and MariaDB driver: one driver value per engine kind, its two records and its
// connection form, the form-to-settings mapping, and connecting with every TLS mode.
// Threading: a driver holds only its kind; the statics are built once under a once-guard.

#include "db/core/core/traits.hpp"
#include "db/mysql/driver/client.hpp"

#include <string>

namespace tarvo_db_mysql::driver {

namespace core = tarvo_db_core::core;

/// Settings under DbConfig::options (and form keys of the same name) that the driver reads.
inline constexpr const char* option_ssl_ca = "ssl_ca_path";
inline constexpr const char* option_ssl_cert = "ssl_client_cert_path";
inline constexpr const char* option_ssl_key = "ssl_client_key_path";
/// Seconds a connect may take per stage (TCP, TLS, login); 10 when absent.
inline constexpr const char* option_connect_timeout = "connect_timeout";

class MysqlDriver : public core::DbDriver {
public:
    /// `kind` is MySQL or MariaDB.
    explicit MysqlDriver(core::DriverKind kind)
        : kind_(kind)
    {
    }

    core::DriverKind kind() const override { return kind_; }
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    const tarvo_db_core::driver::DriverFormDef& form_definition() const override;
    std::string driver_key() const override;
    core::DbResult<core::ConnectionProfile> build_config(
        const core::FormValues& values) const override;
    core::FormValues extract_values(const core::ConnectionProfile& profile) const override;
    std::optional<core::ConnectionProfile> with_database(
        const core::ConnectionProfile& profile, std::string_view database) const override;
    core::DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::SecretString* second_secret) const override;
    core::DbResult<void> test_connection(const core::ConnectionProfile& profile) const override;

private:
    core::DriverKind kind_;
};

/// The record of each kind; any other kind gets MySQL's.
const tarvo_db_core::driver::DriverMetadata& mysql_metadata(core::DriverKind kind);
/// "MySQL" or "MariaDB".
const char* engine_label(core::DriverKind kind);
/// The endpoint a profile names, with the given password; an error for a profile the driver
/// cannot use (another engine's, an unknown TLS mode, a tunnel it did not open).
core::DbResult<Endpoint> endpoint_of(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password);

} // namespace tarvo_db_mysql::driver

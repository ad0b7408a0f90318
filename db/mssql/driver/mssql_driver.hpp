#pragma once

// The SQL Server driver: its record and connection form, the form-to-settings mapping, and
// connecting over TDS.
// Threading: stateless; the statics are built once under a once-guard.

#include "db/core/core/traits.hpp"
#include "db/mssql/driver/client.hpp"

namespace tarvo_db_mssql::driver {

namespace core = tarvo_db_core::core;

/// Settings under DbConfig::options that the driver reads.
inline constexpr const char* option_instance = "instance";
inline constexpr const char* option_uri = "uri";
inline constexpr const char* option_use_uri = "use_uri";
inline constexpr const char* option_trust = "trust_server_certificate";

class MssqlDriver : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::SqlServer; }
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    std::uint16_t picker_rank() const override { return 3; }
    const tarvo_db_core::driver::DriverFormDef& form_definition() const override;
    std::string driver_key() const override { return "builtin:mssql"; }
    core::DbResult<core::ConnectionProfile> build_config(
        const core::FormValues& values) const override;
    core::FormValues extract_values(const core::ConnectionProfile& profile) const override;
    std::optional<std::string> build_uri(
        const core::FormValues& values, std::string_view password) const override;
    std::optional<core::FormValues> parse_uri(std::string_view text) const override;
    std::optional<core::ConnectionProfile> with_database(
        const core::ConnectionProfile& profile, std::string_view database) const override;
    core::DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::SecretString* second_secret) const override;
    core::DbResult<void> test_connection(const core::ConnectionProfile& profile) const override;
    /// Connects from a connection text (URL, key=value or JDBC) and the resolved password.
    core::DbResult<std::unique_ptr<core::Connection>> connect_with_uri(
        std::string_view text, const tarvo_base::SecretString* password) const;
};

/// A failed connect from a connection text, quoting the text masked; logs it.
tarvo_db_core::core::DbError format_mssql_uri_error(const TdsError& error, std::string_view text);

const tarvo_db_core::driver::DriverMetadata& mssql_metadata();

/// The login a profile in fields mode names, with the given password.
core::DbResult<LoginSettings> login_settings_of(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password);

/// 16 lower-case hexadecimal digits that let two debug lines about a password be compared.
std::string password_fingerprint(std::string_view password);

} // namespace tarvo_db_mssql::driver

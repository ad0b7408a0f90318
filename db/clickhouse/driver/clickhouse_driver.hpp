#pragma once

// The ClickHouse driver: its description and connection form, the form-to-settings mapping,
// and connecting: the plain-HTTP password guard, the HTTP client and a first round trip.
// Threading: stateless; the statics are built once under a once-guard.

#include "db/core/core/traits.hpp"

#include <string>

namespace tarvo_db_clickhouse::driver {

namespace core = tarvo_db_core::core;

/// Settings under DbConfig::options, by their form keys.
inline constexpr const char* option_url = "url";
inline constexpr const char* option_timeout = "request_timeout_seconds";
inline constexpr std::uint16_t default_port = 8123;
inline constexpr std::uint64_t max_timeout_seconds = 2147483647;
/// Bits 0, 3, 4, 9, 22 to 26, 53 to 55, 62 and 63; bit 4: a password is required.
inline constexpr tarvo_db_core::driver::CapabilitySet clickhouse_capabilities
    = 0x1ull | 0x8ull | 0x10ull | 0x200ull | (0x1Full << 22) | (0x7ull << 53) | (3ull << 62);

class ClickHouseDriver : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::ClickHouse; }
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    const tarvo_db_core::driver::DriverFormDef& form_definition() const override;
    std::string driver_key() const override { return "builtin:clickhouse"; }
    core::DbResult<core::ConnectionProfile> build_config(
        const core::FormValues& values) const override;
    core::FormValues extract_values(const core::ConnectionProfile& profile) const override;
    /// Settings without a URL (a saved connection's host, port and TLS choice) are reached at
    /// http or https://host:port, the port 8123 when none is saved.
    core::DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::SecretString* second_secret) const override;
    core::DbResult<void> test_connection(const core::ConnectionProfile& profile) const override;
};

const tarvo_db_core::driver::DriverMetadata& clickhouse_metadata();

/// Whether a URL host (brackets removed) is this machine: 127.x.x.x, ::1, localhost.
bool is_loopback_host(std::string_view host);

} // namespace tarvo_db_clickhouse::driver

#pragma once

// The MongoDB connection settings, between the connection form's values and the driver
// model's profile. `MongoConfig` travels inside `DbConfig`: host, port, user and database in
// its common fields, the TLS mode in `ssl_mode`, the rest under `options`.
// Threading: pure functions.

#include "db/core/connection/profile.hpp"
#include "db/core/core/companions.hpp"
#include "db/core/driver/form.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_mongodb::driver {

using tarvo_db_core::connection::ConnectionProfile;
using tarvo_db_core::connection::FormValues;
using tarvo_db_core::core::DbResult;

struct MongoConfig {
    std::string host = "localhost";
    std::uint16_t port = 27017;
    bool use_uri = false;
    std::optional<std::string> uri;
    std::optional<std::string> user;
    std::optional<std::string> database;
    std::optional<std::string> auth_database;
    /// "off", "on" or "verify"; absent counts as "off".
    std::optional<std::string> ssl_mode;
    std::optional<std::string> ca_file;
    std::optional<std::string> client_cert;
    std::optional<std::string> client_key;
    std::optional<tarvo_db_core::driver::SshTunnelConfig> ssh_tunnel;
};

/// The option keys of the fields without a common `DbConfig` field.
namespace option {
    inline constexpr const char* use_uri = "use_uri";
    inline constexpr const char* uri = "uri";
    inline constexpr const char* auth_database = "auth_database";
    inline constexpr const char* ca_file = "tls_ca_file";
    inline constexpr const char* client_cert = "tls_client_cert";
    inline constexpr const char* client_key = "tls_client_key";
}

ConnectionProfile to_profile(const MongoConfig& config);
/// The configuration of a MongoDB profile; none for another engine. A port of 0 (a saved entry
/// that names none) is the default port.
std::optional<MongoConfig> mongo_config_of(const ConnectionProfile& profile);

DbResult<ConnectionProfile> build_mongo_config(const FormValues& values);
/// Exactly seven entries for a MongoDB profile; empty for another engine.
FormValues extract_mongo_values(const ConnectionProfile& profile);
/// The "uri" value without its password, when URI mode is on and the URI carries one.
std::optional<std::string> export_uri_without_secret(
    std::string_view key, const FormValues& values);

/// A decimal port: an optional "+", digits only, at most 65535; anything else gives 27017.
std::uint16_t parse_port(std::string_view text);

/// What connecting reads of the profile's settings map.
struct MongoSettings {
    std::uint32_t schema_sample_size = 100;
    bool show_system_databases = false;
};
MongoSettings read_settings(const ConnectionProfile& profile);

} // namespace tarvo_db_mongodb::driver

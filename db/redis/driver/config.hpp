#pragma once

// The Redis connection settings: from the connection form's values and back, Redis URIs for
// the form's URI mode, the TLS setting handed to the protocol client, and the dbN names of
// the numbered databases. `RedisConfig` travels inside the driver model's `DbConfig`: host,
// port, user and database in its common fields, the rest under `options`.
// Threading: pure functions; `redis_ssl_mode_to_config` reads certificate files.

#include "db/core/connection/profile.hpp"
#include "db/core/core/error.hpp"
#include "db/core/core/traits.hpp"
#include "tarvo-base/secret.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarvo_db_redis::driver {

namespace core = tarvo_db_core::core;

struct RedisConfig {
    std::string host;
    std::optional<std::string> uri;
    std::optional<std::string> user;
    /// "off", "on" or "verify"; filled by the caller from the saved TLS setting.
    std::optional<std::string> tls_mode;
    std::optional<std::string> tls_ca_path;
    std::optional<std::string> tls_client_cert_path;
    std::optional<std::string> tls_client_key_path;
    std::optional<tarvo_db_core::driver::SshTunnelConfig> ssh_tunnel;
    /// "standalone", "cluster" or "sentinel", as typed.
    std::optional<std::string> topology;
    /// Kept exactly as typed.
    std::optional<std::string> sentinel_master_name;
    /// Comma-separated "host:port" list of further cluster or sentinel nodes, as typed.
    std::optional<std::string> additional_nodes;
    std::optional<std::uint32_t> database;
    std::uint16_t port = 6379;
    bool use_uri = false;
    /// TLS requested by the saved connection; read only when `tls_mode` is absent.
    bool tls_enabled = false;
};

/// The TLS setting of the protocol client.
struct RedisTlsOff { };
struct RedisTlsInsecure { };
struct RedisTlsVerify {
    struct Identity {
        std::string cert_pem;
        tarvo_base::SecretString key_pem;
    };
    std::optional<Identity> identity;
    std::optional<std::string> root_pem;
};
using RedisTlsConfig = std::variant<RedisTlsOff, RedisTlsInsecure, RedisTlsVerify>;

/// The profile of a configuration, and the configuration of a Redis profile (none for
/// another engine).
core::ConnectionProfile to_profile(const RedisConfig& config);
std::optional<RedisConfig> redis_config_of(const core::ConnectionProfile& profile);

core::DbResult<RedisConfig> build_redis_config(const core::FormValues& values);
/// Empty for a profile of another engine.
core::FormValues extract_redis_values(const core::ConnectionProfile& profile);
/// A redis:// URI of host, port, user, password (empty: none) and database; never fails.
std::string build_redis_uri(const core::FormValues& values, std::string_view password);
/// The form values of a redis:// or rediss:// URI; nothing for any other text.
std::optional<core::FormValues> parse_redis_uri(std::string_view uri);

core::DbResult<RedisTlsConfig> redis_ssl_mode_to_config(const std::optional<std::string>& mode,
    const std::optional<std::string>& ca_path, const std::optional<std::string>& cert_path,
    const std::optional<std::string>& key_path);

/// "db3", "3" or "db+3" to 3; surrounding blanks are ignored.
core::DbResult<std::uint32_t> parse_database_name(std::string_view name);

/// Percent-decoding that returns the input unchanged when the result is not valid UTF-8.
std::string decode_lossy(std::string_view text);
/// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as "%XX".
std::string percent_encode(std::string_view text);

} // namespace tarvo_db_redis::driver

#pragma once

// The complete settings a driver connects with, built by the driver's own build_config.
// Threading: plain data.

#include "db/core/connection/abort.hpp"
#include "db/core/driver/form.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_core::connection {

enum class DriverKind : std::uint8_t {
    PostgreSQL = 0,
    SQLite = 1,
    MySQL = 2,
    MariaDB = 3,
    MongoDB = 4,
    Redis = 5,
    DynamoDB = 6,
    CloudWatch = 7,
    InfluxDB = 8,
    SqlServer = 9,
    Redshift = 10,
    S3 = 11,
    ClickHouse = 12,
    Turso = 13,
};

/// Form values: form-field key to text.
using FormValues = std::map<std::string, std::string>;

/// Engine settings. Server engines use host/port/user/database; file engines `path`;
/// cloud engines `region`/`endpoint`. Settings no field names live in `options` under the
/// driver's form keys.
struct DbConfig {
    DriverKind kind = DriverKind::PostgreSQL;
    std::string host;
    std::optional<std::uint16_t> port;
    std::string user;
    std::string database;
    std::string path;
    std::string ssl_mode;
    std::string region;
    std::string endpoint;
    bool read_only = false;
    std::map<std::string, std::string> options;
};

/// The option ("true") by which the user lets a login send the password as plain text to a
/// server that asks for it over a connection without TLS. Absent: such a request is refused.
inline constexpr const char* option_cleartext_password = "cleartext_password";

/// The refusal of such a request.
inline constexpr const char* cleartext_password_refused
    = "The server asked for the password in clear text over a connection without TLS, so it "
      "was not sent. Turn on \"Password in clear text\" for this connection to send it anyway";

/// Whether the settings allow the password as plain text without TLS.
inline bool allows_cleartext_password(const DbConfig& config)
{
    auto it = config.options.find(option_cleartext_password);
    return it != config.options.end() && it->second == "true";
}

/// Statements run right after a connection opens and before it closes.
struct ConnectionHooks {
    std::vector<std::string> on_connect;
    std::vector<std::string> on_disconnect;
};

/// Values the hooks may refer to by name.
struct ConnectionHookBindings {
    std::map<std::string, std::string> values;
};

struct ConnectionProfile {
    DbConfig config;
    std::optional<driver::SshTunnelConfig> ssh_tunnel;
    std::optional<ConnectionHooks> hooks;
    std::optional<ConnectionHookBindings> hook_bindings;
    std::map<std::string, std::string> settings;
    /// Tripped by the caller to abandon the connect in flight; none when it cannot be.
    ConnectAbortPtr abort;
};

} // namespace tarvo_db_core::connection

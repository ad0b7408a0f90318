#pragma once

// The Redis driver: its metadata record, connection and settings forms, the form-to-settings
// mapping and URIs, connecting to a single server, a cluster or the master that Sentinel
// names over TCP or TLS, and the RDB dump analyser.
// Threading: stateless; the statics are built once under a once-guard.

#include "db/core/core/traits.hpp"
#include "db/redis/client/error.hpp"
#include "db/redis/client/info.hpp"
#include "db/redis/driver/config.hpp"
#include "tarvo-base/product.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_db_redis::driver {

namespace core = tarvo_db_core::core;

/// The name the driver gives its connections with CLIENT SETNAME.
inline constexpr const char* client_name = tarvo_base::product_agent;
/// The whole connect road (TCP, TLS, login, topology, PING) ends within this.
inline constexpr std::chrono::milliseconds connect_timeout { 10000 };
/// A later command fails when the server sends nothing for this long (commands that block on
/// the server by design excepted).
inline constexpr std::chrono::milliseconds read_timeout = client::DEFAULT_READ_TIMEOUT;

const tarvo_db_core::driver::DriverMetadata& redis_metadata();
const tarvo_db_core::driver::DriverFormDef& redis_form();
/// The per-connection settings form (scan batch size, key delimiter, stream preview limit,
/// flush toggle), built anew on every call.
std::shared_ptr<const tarvo_db_core::driver::DriverFormDef> redis_settings_form();

class RedisDriver : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::Redis; }
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    const tarvo_db_core::driver::DriverFormDef& form_definition() const override;
    std::string driver_key() const override { return "builtin:redis"; }
    core::DbResult<core::ConnectionProfile> build_config(
        const core::FormValues& values) const override;
    core::FormValues extract_values(const core::ConnectionProfile& profile) const override;
    std::optional<std::string> build_uri(
        const core::FormValues& values, std::string_view password) const override;
    std::optional<core::FormValues> parse_uri(std::string_view uri) const override;
    core::DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::SecretString* second_secret) const override;
    core::DbResult<void> test_connection(const core::ConnectionProfile& profile) const override;
    std::shared_ptr<core::DumpAnalyzer> dump_analyzer() const override;
};

/// How connect reaches the server, from the configured topology text.
enum class RedisTopology : std::uint8_t { Standalone, Cluster, Sentinel };

/// The comma-separated "host:port" list, trimmed, empty pieces dropped.
core::DbResult<std::vector<std::pair<std::string, std::uint16_t>>> parse_node_list(
    std::string_view text);
/// The base address, then "redis://host:port/" for every extra node.
std::vector<std::string> build_sentinel_node_uris(
    const std::string& base, const std::vector<std::pair<std::string, std::uint16_t>>& nodes);
/// NotSupported for a database other than 0.
core::DbResult<void> validate_cluster_database(std::optional<std::uint32_t> database);
/// The refusal of a sentinel found where a single server or a cluster was configured.
core::DbError unconfigured_sentinel_topology();

/// The user-facing wording of protocol-client errors on the two connect roads.
struct RedisErrorFormatter {
    static core::FormattedError format_connection_error(
        const client::ClientError& error, std::string_view host, std::uint16_t port);
    static core::FormattedError format_uri_error(
        const client::ClientError& error, std::string_view uri);
};

} // namespace tarvo_db_redis::driver

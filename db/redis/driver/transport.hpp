#pragma once

// The kind of client behind a Redis connection, and the cluster pieces that several key
// operations share: the masters named by CLUSTER SLOTS, node addresses and the scan cursor
// that keeps one SCAN cursor per master.
// Threading: a transport is used under its connection's transport lock; the free functions
// are pure apart from the one command of `fetch_cluster_masters`.

#include "db/redis/client/cluster.hpp"
#include "db/redis/client/connection.hpp"
#include "db/redis/client/sentinel.hpp"
#include "db/redis/driver/routines.hpp"
#include "tarvo-base/poison_mutex.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_db_redis::driver {

/// A client connection behind its own lock. Its contents are replaced in place when a
/// sentinel names a new master, so every holder of the handle follows.
using LockedConnection = tarvo_base::PoisonMutex<std::unique_ptr<client::Connection>>;

struct StandaloneTransport {
    // Shared with the instance catalogue, which keeps the connection it monitors.
    std::shared_ptr<LockedConnection> connection;
};

struct ClusterTransport {
    std::unique_ptr<client::ClusterClient> client;
};

struct SentinelTransport {
    std::shared_ptr<tarvo_base::PoisonMutex<std::unique_ptr<client::SentinelClient>>> sentinel;
    // Shared with the instance catalogue (see StandaloneTransport).
    std::shared_ptr<LockedConnection> master;
};

struct RedisTransport {
    std::variant<StandaloneTransport, ClusterTransport, SentinelTransport> client;

    bool is_cluster() const { return std::holds_alternative<ClusterTransport>(client); }
    /// A further handle to the single connection or the current master; none for a cluster.
    std::shared_ptr<LockedConnection> standalone() const;
};

/// "host:port" split at the last ":"; the port an unsigned 16-bit number with an optional "+".
DbResult<std::pair<std::string, std::uint16_t>> split_host_port(std::string_view address);

/// The distinct masters of CLUSTER SLOTS in order of first appearance.
DbResult<std::vector<std::pair<std::string, std::uint16_t>>> fetch_cluster_masters(
    client::ClusterClient& cluster);

/// One SCAN cursor per master, keyed by "host:port" in byte order: 0 for a master not yet
/// scanned, otherwise where to go on; a finished master is absent.
class ClusterScanCursor {
public:
    static ClusterScanCursor fresh(
        const std::vector<std::pair<std::string, std::uint16_t>>& masters);
    /// The JSON object of a cursor text; `InvalidProfile` when it is none.
    static DbResult<ClusterScanCursor> decode(std::string_view text);
    void retain_known_nodes(const std::set<std::string>& addresses);
    std::vector<std::string> addresses() const;
    /// Compact JSON with every value a decimal string; nothing when no node is left.
    std::optional<std::string> encode() const;

    std::map<std::string, std::uint64_t> nodes;
};

} // namespace tarvo_db_redis::driver

#pragma once

// The Redis Cluster client: checks its seeds, loads the slot layout (CLUSTER SLOTS), routes
// each command to the master of its key's hash slot (CRC16 of the key or of its {hash tag}),
// follows MOVED and ASK redirections, spreads pipelines over the nodes and puts the replies
// back in command order, and sends single commands to a node named by host and port.
// Commands without a key go to the master of slot 0.
// Threading: one user at a time (the driver's transport lock); `interrupt` from any thread.

#include "db/redis/client/connection.hpp"
#include "db/redis/client/info.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_redis::client {

/// The hash slot of a key (0 to 16383).
std::uint16_t key_slot(std::string_view key);
/// The position of the argument that routes a command, or nothing for commands without a key.
std::optional<std::size_t> routing_key_index(const Command& command);

struct ClusterSettings {
    std::vector<ConnectionInfo> seeds;
    /// Given: applies to every node, whatever the seeds carry.
    std::optional<std::string> username {};
    std::optional<tarvo_base::SecretString> password {};
    /// Given: every node is reached with verified TLS and these certificates. Otherwise TLS
    /// use and verification come from the first seed.
    std::optional<TlsCertificates> verified_tls {};
};

class ClusterClient {
public:
    /// Checks the seed list; its refusals are invalid-configuration errors.
    static ClientResult<std::unique_ptr<ClusterClient>> build(ClusterSettings settings);
    /// Connects to the seeds in turn until one gives the slot layout.
    ClientResult<void> connect();

    ClientResult<Value> request(const Command& command);
    /// One reply per command, in command order; a server error reply stays in its place.
    ClientResult<std::vector<Value>> pipeline(const std::vector<Command>& commands);
    /// Sends the command to the node at host and port, with no routing and no redirection.
    ClientResult<Value> request_node(
        const std::string& host, std::uint16_t port, const Command& command);

    void interrupt();
    /// Every node's replies keep at most `n` bytes of each bulk string, 0 for all of them.
    void set_bulk_limit(std::size_t n) { bulk_limit_ = n; }
    /// Every node's replies keep at most `n` elements of an aggregate; none keeps them all.
    void set_element_limit(std::optional<std::uint64_t> n) { element_limit_ = n; }

private:
    struct Node {
        std::string host;
        std::uint16_t port = 0;
        std::unique_ptr<Connection> connection;
    };
    explicit ClusterClient(ClusterSettings settings);
    ConnectionInfo node_info(const std::string& host, std::uint16_t port) const;
    std::size_t node_index(const std::string& host, std::uint16_t port);
    ClientResult<Connection*> connection_of(std::size_t node);
    void drop(std::size_t node);
    ClientResult<void> load_slots(Connection& from, const std::string& asked_host);
    ClientResult<void> refresh_slots();
    std::size_t node_for(const Command& command) const;
    ClientResult<Value> request_at(std::size_t node, const Command& command, bool asking);

    ClusterSettings settings_;
    ConnectionInfo template_;
    std::vector<Node> nodes_;
    std::map<std::string, std::size_t> by_address_;
    std::array<std::uint32_t, 16384> slots_ {};
    bool have_slots_ = false;
    std::size_t bulk_limit_ = 0;
    std::optional<std::uint64_t> element_limit_;
    // Guards the node connections against `interrupt` from another thread.
    mutable std::mutex nodes_lock_;
};

} // namespace tarvo_db_redis::client

#pragma once

// The Sentinel client: asks the sentinels, in turn, for the address of a named master and
// opens a connection to it with fixed node settings. It keeps everything it was built with,
// so that asking again after a failover finds the new master with the settings of the first
// connect.
// Threading: one user at a time (the driver's sentinel lock).

#include "db/redis/client/connection.hpp"
#include "db/redis/client/info.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_redis::client {

/// How the master (or a replica) is reached once the sentinels have named it.
struct SentinelNodeSettings {
    std::uint32_t db = 0;
    std::optional<std::string> username;
    std::optional<tarvo_base::SecretString> password;
    int protocol = 2;
    std::shared_ptr<InterruptGroup> interrupts;
};

enum class SentinelServerType : std::uint8_t { Master, Replica };

class SentinelClient {
public:
    /// An empty address list is the client's error "No sentinels were given".
    static ClientResult<std::unique_ptr<SentinelClient>> build(
        std::vector<ConnectionInfo> sentinels, std::string master_name, SentinelNodeSettings node,
        SentinelServerType type);

    /// A new connection to the current master. A name that no sentinel knows gives
    /// "Master with given name not found in sentinel".
    ClientResult<std::unique_ptr<Connection>> master_connection();

private:
    SentinelClient(
        std::vector<ConnectionInfo> sentinels, std::string master_name, SentinelNodeSettings node);
    ClientResult<std::optional<std::pair<std::string, std::uint16_t>>> ask(const ConnectionInfo& s);

    std::vector<ConnectionInfo> sentinels_;
    std::string master_name_;
    SentinelNodeSettings node_;
    // The sentinel that answered last is asked first next time.
    std::size_t first_ = 0;
};

} // namespace tarvo_db_redis::client

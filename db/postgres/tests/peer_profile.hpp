#pragma once

// The connection profile of a PostgreSQL peer of the tests' own (testing/login_peer.py) on
// 127.0.0.1: user app, database postgres, the given TLS mode.

#include "db/core/core/traits.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace torvane_testing {

inline tarvo_db_core::core::ConnectionProfile pg_peer_profile(
    std::uint16_t port, std::string ssl_mode = "disable")
{
    tarvo_db_core::core::ConnectionProfile p;
    p.config.kind = tarvo_db_core::core::DriverKind::PostgreSQL;
    p.config.host = "127.0.0.1";
    p.config.port = port;
    p.config.user = "app";
    p.config.database = "postgres";
    p.config.ssl_mode = std::move(ssl_mode);
    return p;
}

} // namespace torvane_testing

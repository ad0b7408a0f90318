#pragma once

// The Redis benchmarks' session: the test server of scripts/test-servers (TEST_REDIS_PORT and
// TEST_PASSWORD), opened as a saved connection to one database is.

#include "tarvo-db/session.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace redis_bench {

/// The saved connection to `database` of the test server; none, with why on stderr, when the
/// server's variables are not set.
inline std::optional<tarvo_core::model::Database> saved_connection(std::uint32_t database)
{
    const char* port = std::getenv("TEST_REDIS_PORT");
    const char* password = std::getenv("TEST_PASSWORD");
    if (!port || !password) {
        std::fprintf(
            stderr, "TEST_REDIS_PORT and TEST_PASSWORD must be set (scripts/test-servers)\n");
        return std::nullopt;
    }
    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Redis;
    saved.host = "127.0.0.1";
    saved.port = static_cast<std::uint16_t>(std::stoi(port));
    saved.database = std::to_string(database);
    saved.password = password;
    saved.ssl = tarvo_core::model::DbSsl::Disable;
    return saved;
}

/// A session on `saved`; none, with the error on stderr, when it cannot be opened.
inline std::shared_ptr<tarvo_db::DbSession> open_session(const tarvo_core::model::Database& saved)
{
    auto session = tarvo_db::DbSession::open(saved);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return nullptr;
    }
    return std::move(*session);
}

} // namespace redis_bench

#pragma once

// What the application knows of Redis before it connects: the engine descriptor that
// db/redis registers for itself.
// Threading: an immutable static.

#include "db/core/driver/engine.hpp"

#include <string>
#include <string_view>

namespace tarvo_db_redis {

const tarvo_db_core::driver::EngineDescriptor& redis_engine();

/// "Redis 7.0.15" from the redis_version line of an INFO server text; empty without one.
std::string redis_server_label(std::string_view info);

} // namespace tarvo_db_redis

#pragma once

// The one place that knows which driver serves which engine, and how a saved connection
// becomes the settings a driver connects with.
// Threading: the drivers are stateless statics shared by every thread.

#include "db/core/src/core/traits.hpp"
#include "tarvo-core/model/database.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo_db {

/// Where to reach a database after any tunnel.
struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
};

namespace drivers {

/// The driver of an engine, or null when this build carries none for it.
const tarvo_db_core::core::DbDriver* driver_for(tarvo_core::model::DbEngine engine);
/// The engine's display name.
std::string engine_name(tarvo_core::model::DbEngine engine);
/// The settings a saved connection connects with; `endpoint` replaces host and port.
tarvo_db_core::core::ConnectionProfile profile_for(const tarvo_core::model::Database& saved,
                                                   const std::optional<Endpoint>& endpoint);

} // namespace drivers
} // namespace tarvo_db

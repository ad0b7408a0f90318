#pragma once

// What the application knows of PostgreSQL before it connects: the engine descriptor that
// db/postgres registers for itself.
// Threading: an immutable static.

#include "db/core/driver/engine.hpp"

namespace tarvo_db_postgres {

const tarvo_db_core::driver::EngineDescriptor& postgres_engine();

/// "PostgreSQL 15.5" from the answer of SELECT version(): its first two words.
std::string postgres_server_label(std::string_view version);

} // namespace tarvo_db_postgres

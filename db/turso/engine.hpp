#pragma once

// What the application knows of TursoDB before it connects: the engine descriptor that
// db/turso registers for itself.
// Threading: an immutable static.

#include "db/core/driver/engine.hpp"

namespace tarvo_db_turso {

const tarvo_db_core::driver::EngineDescriptor& turso_engine();

} // namespace tarvo_db_turso

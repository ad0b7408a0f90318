#pragma once

// What the application knows of SQLite before it opens a file: the engine descriptor that
// db/sqlite registers for itself.
// Threading: an immutable static.

#include "db/core/driver/engine.hpp"

namespace tarvo_db_sqlite {

const tarvo_db_core::driver::EngineDescriptor& sqlite_engine();

} // namespace tarvo_db_sqlite

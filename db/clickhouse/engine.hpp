#pragma once

// What the application knows of ClickHouse before it connects: the engine descriptor that
// db/clickhouse registers for itself.
// Threading: an immutable static.

#include "db/core/driver/engine.hpp"

namespace tarvo_db_clickhouse {

const tarvo_db_core::driver::EngineDescriptor& clickhouse_engine();

} // namespace tarvo_db_clickhouse

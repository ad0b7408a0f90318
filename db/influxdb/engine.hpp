#pragma once

// What the application knows of InfluxDB before it connects: the engine descriptor that
// db/influxdb registers for itself.
// Threading: an immutable static.

#include "db/core/driver/engine.hpp"

namespace tarvo_db_influxdb {

const tarvo_db_core::driver::EngineDescriptor& influxdb_engine();

} // namespace tarvo_db_influxdb

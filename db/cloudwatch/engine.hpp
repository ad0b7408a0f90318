#pragma once

// What the application knows of CloudWatch Logs before it connects: the engine descriptor that
// db/cloudwatch registers for itself.
// Threading: an immutable static.

#include "db/core/driver/engine.hpp"

namespace tarvo_db_cloudwatch {

const tarvo_db_core::driver::EngineDescriptor& cloudwatch_engine();

} // namespace tarvo_db_cloudwatch

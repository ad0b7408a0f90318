#pragma once

// What the application knows of S3 before it connects: the engine descriptor that
// db/s3 registers for itself.
// Threading: an immutable static.

#include "db/core/driver/engine.hpp"

namespace tarvo_db_s3 {

const tarvo_db_core::driver::EngineDescriptor& s3_engine();

} // namespace tarvo_db_s3

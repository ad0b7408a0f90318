#pragma once

// What the application knows of DynamoDB before it connects: the engine descriptor that
// db/dynamodb registers for itself.
// Threading: an immutable static.

#include "db/core/driver/engine.hpp"

namespace tarvo_db_dynamodb {

const tarvo_db_core::driver::EngineDescriptor& dynamodb_engine();

} // namespace tarvo_db_dynamodb

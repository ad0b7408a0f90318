#pragma once

// The MongoDB engine as the rest of the application sees it.

#include "db/core/driver/engine.hpp"

#include <string>
#include <string_view>

namespace tarvo_db_mongodb {

const tarvo_db_core::driver::EngineDescriptor& mongodb_engine();

} // namespace tarvo_db_mongodb

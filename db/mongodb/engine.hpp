#pragma once

// The MongoDB engine as the rest of the application sees it.

#include "db/core/driver/engine.hpp"

#include <string>
#include <string_view>

namespace tarvo_db_mongodb {

const tarvo_db_core::driver::EngineDescriptor& mongodb_engine();
/// "MongoDB 7.0.0" from the text db.version() answers.
std::string mongodb_server_label(std::string_view version);

} // namespace tarvo_db_mongodb

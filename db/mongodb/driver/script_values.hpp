#pragma once

// The JSON documents a script's calls return, as cell values.
// Threading: pure function.

#include "db/core/core/value.hpp"

#include <nlohmann/json.hpp>

namespace tarvo_db_mongodb::driver {

/// Whole numbers within the signed 64-bit range as Int, others as Float, objects with their
/// keys sorted.
tarvo_db_core::core::Value json_to_value(const nlohmann::json& json);

} // namespace tarvo_db_mongodb::driver

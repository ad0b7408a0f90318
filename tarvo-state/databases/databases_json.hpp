#pragma once

// The JSON form of the result grid's look, kept in the session file.

#include "tarvo-core/model/json_io.hpp"
#include "tarvo-state/databases/databases.hpp"

namespace tarvo_state::databases {

/// The "grid_look" object with its keys in field order.
tarvo_core::model::json::Out grid_look_to_json(const GridLook& look);
/// Reads an object (any key order, unknown keys skipped, missing keys defaulted) or an
/// array (positional, short arrays defaulted); anything else is an error.
tarvo_core::model::json::JResult<GridLook> grid_look_from_json(
    const tarvo_core::model::json::Value& value);

} // namespace tarvo_state::databases

#pragma once

// The JSON form of saved databases (json_io.hpp's rules), apart from the types so that their
// users need not read nlohmann's header.

#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/json_io.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace tarvo_core::model {

json::Out database_to_json(const Database& database);

json::JResult<Database> database_from_json(const json::Value& value);

/// The compact array written under the key `databases`.
json::Out databases_to_json(std::span<const Database> databases);

json::JResult<std::vector<Database>> databases_from_json(const json::Value& value);

} // namespace tarvo_core::model

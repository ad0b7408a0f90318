#pragma once

// The JSON form of known hosts (json_io.hpp's rules), apart from the types so that their
// users need not read nlohmann's header.

#include "tarvo-core/model/json_io.hpp"
#include "tarvo-core/model/known_host.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace tarvo_core::model {

json::Out known_host_to_json(const KnownHost& known);

json::JResult<KnownHost> known_host_from_json(const json::Value& value);

json::Out known_hosts_to_json(std::span<const KnownHost> list);

json::JResult<std::vector<KnownHost>> known_hosts_from_json(const json::Value& value);

} // namespace tarvo_core::model

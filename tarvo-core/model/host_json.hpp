#pragma once

// The JSON form of hosts, groups and environment variables (json_io.hpp's rules), apart from the
// types so that their users need not read nlohmann's header.

#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/json_io.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace tarvo_core::model {

json::Out env_to_json(const std::vector<EnvVar>& env);

json::JResult<std::vector<EnvVar>> env_from_json(const json::Value& value);

json::Out host_to_json(const Host& host);

json::JResult<Host> host_from_json(const json::Value& value);

json::Out hosts_to_json(std::span<const Host> hosts);

json::JResult<std::vector<Host>> hosts_from_json(const json::Value& value);

json::Out group_to_json(const Group& group);

json::JResult<Group> group_from_json(const json::Value& value);

json::Out groups_to_json(std::span<const Group> groups);

json::JResult<std::vector<Group>> groups_from_json(const json::Value& value);

} // namespace tarvo_core::model

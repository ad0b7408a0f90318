#pragma once

// The JSON form of forwarding rules (json_io.hpp's rules), apart from the types so that their
// users need not read nlohmann's header.

#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/json_io.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace tarvo_core::model {

json::Out forward_rule_to_json(const ForwardRule& rule);

json::JResult<ForwardRule> forward_rule_from_json(const json::Value& value);

json::Out forward_rules_to_json(std::span<const ForwardRule> rules);

json::JResult<std::vector<ForwardRule>> forward_rules_from_json(const json::Value& value);

} // namespace tarvo_core::model

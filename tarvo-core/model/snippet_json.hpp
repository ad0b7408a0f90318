#pragma once

// The JSON form of snippets (json_io.hpp's rules), apart from the types so that their
// users need not read nlohmann's header.

#include "tarvo-core/model/json_io.hpp"
#include "tarvo-core/model/snippet.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace tarvo_core::model {

json::Out snippet_to_json(const Snippet& snippet);

json::JResult<Snippet> snippet_from_json(const json::Value& value);

json::Out snippets_to_json(std::span<const Snippet> snippets);

json::JResult<std::vector<Snippet>> snippets_from_json(const json::Value& value);

} // namespace tarvo_core::model

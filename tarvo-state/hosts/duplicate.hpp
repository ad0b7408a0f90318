#pragma once

// Copies of hosts, snippets, database connections and forward rules: a new identity, a
// name that clashes with none, and the fields that must not be duplicated reset.
// Threading: plain functions; any thread.

#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-core/model/text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::duplicate {

using tarvo_core::model::copy_name;

tarvo_core::model::Host duplicate_host(
    const tarvo_core::model::Host& host, const std::vector<tarvo_core::model::Host>& all);
tarvo_core::model::Snippet duplicate_snippet(
    const tarvo_core::model::Snippet& snippet, const std::vector<tarvo_core::model::Snippet>& all);
tarvo_core::model::Database duplicate_database(const tarvo_core::model::Database& database,
    const std::vector<tarvo_core::model::Database>& all);
/// The copy never starts with its host.
tarvo_core::model::ForwardRule duplicate_forward_rule(const tarvo_core::model::ForwardRule& rule,
    const std::vector<tarvo_core::model::ForwardRule>& all);

} // namespace tarvo_state::duplicate

#pragma once

// The command text of a visual edit of a Redis value: one command line whose user data is
// quoted so that the console's command-line parser splits it back into the same arguments.
// Threading: stateless; any thread.

#include "db/core/query/generator.hpp"

#include <string>
#include <string_view>

namespace tarvo_db_redis::editor {

namespace query = tarvo_db_core::query;

class RedisCommandGenerator final : public query::QueryGenerator {
public:
    std::vector<query::QueryCategory> supported_categories() const override
    {
        return { query::QueryCategory::KeyValue };
    }
    /// Nothing for row and document edits.
    std::optional<query::GeneratedQuery> generate_mutation(
        const query::MutationSpec& spec) const override;
    static const RedisCommandGenerator& instance();
};

/// The text unchanged when it is non-empty and holds no white space, quote or backslash;
/// otherwise between double quotes with backslashes and double quotes escaped.
std::string escape_arg(std::string_view text);

} // namespace tarvo_db_redis::editor

#pragma once

// The one road from a script's database calls back to its connection.
// Threading: a host is called synchronously on the script's thread.

#include "db/core/core/companions.hpp"
#include "db/core/query/document_checks.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_core::core {

/// One database call of a script.
struct ScriptOperation {
    std::vector<nlohmann::json> args;
    /// The collection; absent for a database-level call.
    std::optional<std::string> target;
    query::ScriptMethod method = query::ScriptMethod::Find;
};

struct ScriptOperationResult {
    std::optional<std::uint64_t> matched;
    std::optional<std::uint64_t> modified;
    std::optional<std::uint64_t> inserted;
    std::optional<std::uint64_t> deleted;
    std::optional<std::uint64_t> upserted;
    std::vector<nlohmann::json> documents;
};

class ScriptOperationHost {
public:
    virtual ~ScriptOperationHost() = default;
    virtual DbResult<ScriptOperationResult> dispatch(const ScriptOperation& operation) = 0;
};

} // namespace tarvo_db_core::core

#pragma once

// How a parsed statement classifies, and the refusals of a read-only request that come before
// anything is sent: an operation above the ceiling, and a change stream, which never ends.
// Threading: pure functions.

#include "db/core/core/companions.hpp"
#include "db/mongodb/driver/operation.hpp"
#include "db/policy/classification.hpp"

#include <vector>

namespace tarvo_db_mongodb::driver {

using tarvo_db_core::core::DbResult;
using tarvo_db_policy::classification::ExecutionClassification;

/// Aggregations are Read, or Write when a stage holds "$out" or "$merge" at any depth.
ExecutionClassification classify_operation(const MongoOperation& operation);
/// Only Metadata and Read ceilings reach this check: Metadata passes both, Read passes Read.
DbResult<void> ensure_operation_within_ceiling(
    const MongoOperation& operation, ExecutionClassification ceiling);
DbResult<void> ensure_no_change_stream(const std::vector<BsonPtr>& pipeline);

} // namespace tarvo_db_mongodb::driver

#pragma once

// The PostgreSQL statements of the engine-neutral requests. Pure: nothing is sent.

#include "db/core/core/companions.hpp"
#include "db/core/query/semantic.hpp"

namespace tarvo_db_postgres::driver {

/// One planned statement per request; collection requests and inexpressible mutations are refused.
tarvo_db_core::core::DbResult<tarvo_db_core::query::SemanticPlan> plan_postgres_semantic_request(
    const tarvo_db_core::query::SemanticRequest& request);

} // namespace tarvo_db_postgres::driver

#pragma once

// The planner of semantic requests that every SQL engine shares: browse and count
// statements (table_browser.hpp) and aggregates written with the engine's dialect,
// mutations through the SQL mutation generator, and the engine's own explain and describe
// texts.
// Threading: pure functions.

#include "db/core/query/semantic.hpp"

#include <string>
#include <string_view>

namespace tarvo_db_core::query {

/// What an SQL engine adds to the shared planner.
struct SqlPlanner {
    /// The engine's name in refusals ("PostgreSQL semantic planning does not support ...").
    std::string_view engine;
    std::string (*explain)(const ExplainRequest& request) = nullptr;
    std::string (*describe)(const DescribeRequest& request) = nullptr;
};

/// One planned statement per request; collection requests and mutations the generator
/// cannot express are refused. Nothing is sent anywhere.
DbResult<SemanticPlan> plan_sql_semantic_request(
    const SemanticRequest& request, const sql::SqlDialect& dialect, const SqlPlanner& planner);

} // namespace tarvo_db_core::query

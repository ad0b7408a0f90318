#pragma once

// The statements on a database rather than a collection (db.stats(), db.runCommand(...), ...)
// and the row-budgeted conversion of find and aggregate documents.
// Threading: run under the caller's client lock.

#include "db/core/query/types.hpp"
#include "db/mongodb/driver/connection.hpp"
#include "db/mongodb/driver/operation.hpp"

#include <vector>

namespace tarvo_db_mongodb::driver {

/// One database-level operation against the current database (or "admin" for
/// adminCommand); any other kind fails with "Operation requires a collection target".
DbResult<query::QueryResult> execute_db_operation(
    mongoc_client_t& client, mongoc_database_t& database, const MongoOperation& operation);
/// Keeps what the budget allows, lowers it, and converts the kept documents.
query::QueryResult bounded_documents_to_result(std::vector<BsonPtr> documents, RowBudget& budget);

} // namespace tarvo_db_mongodb::driver

#pragma once

// The MongoDB end of a script's database calls: each call's JSON arguments into one parsed
// operation, the read-only refusal of change streams, the operation run with the client, and
// counts and documents (relaxed Extended JSON) back to the script.
// Threading: called on the script's thread while the statement holds the client lock; only
// the cancel flag is shared with other threads.

#include "db/core/core/script_host.hpp"
#include "db/mongodb/driver/bson.hpp"
#include "db/mongodb/driver/operation.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_mongodb::script_host {

namespace core = tarvo_db_core::core;
using core::DbResult;

/// One find or aggregate of a script returns at most this many documents.
inline constexpr std::size_t script_document_cap = 10000;

class MongoScriptHost : public core::ScriptOperationHost {
public:
    MongoScriptHost(
        mongoc_database_t& database, std::shared_ptr<std::atomic<bool>> cancel, bool read_only)
        : database_(database)
        , cancel_(std::move(cancel))
        , read_only_(read_only)
    {
    }
    DbResult<core::ScriptOperationResult> dispatch(const core::ScriptOperation& operation) override;

private:
    mongoc_database_t& database_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    bool read_only_;
};

DbResult<driver::MongoOperation> script_operation_to_mongo_operation(
    const core::ScriptOperation& operation);
DbResult<core::ScriptOperationResult> dispatch_mongo_operation(mongoc_database_t& database,
    const std::optional<std::string>& collection, const driver::MongoOperation& operation,
    const std::atomic<bool>& cancel);
/// Fails when the cursor holds more than `script_document_cap` documents.
DbResult<std::vector<driver::BsonPtr>> collect_cursor_documents_capped(
    mongoc_cursor_t& cursor, const std::atomic<bool>& cancel);
std::vector<nlohmann::json> documents_to_json(const std::vector<driver::BsonPtr>& documents);

} // namespace tarvo_db_mongodb::script_host

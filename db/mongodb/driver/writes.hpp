#pragma once

// The write commands every road shares (grid edits, console statements, script calls), with
// the counts the server reports.
// Threading: called under the caller's client lock.

#include "db/core/core/companions.hpp"
#include "db/mongodb/driver/bson.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo_db_mongodb::driver {

using tarvo_db_core::core::DbResult;

struct UpdateCounts {
    std::uint64_t matched = 0;
    std::uint64_t modified = 0;
    /// The id of a document the upsert inserted.
    std::optional<BsonValue> upserted_id;
};

enum class Many : bool { No = false, Yes = true };

DbResult<UpdateCounts> update_raw(mongoc_collection_t& collection, const bson_t& filter,
    const bson_t& update, Many many, bool upsert);
DbResult<UpdateCounts> replace_raw(
    mongoc_collection_t& collection, const bson_t& filter, const bson_t& replacement, bool upsert);
/// A document without "_id" gets a new ObjectId first; the id stored is returned.
DbResult<BsonValue> insert_one_raw(mongoc_collection_t& collection, const bson_t& document);
/// The number of inserted documents the server reports.
DbResult<std::uint64_t> insert_many_raw(
    mongoc_collection_t& collection, const std::vector<BsonPtr>& documents);
DbResult<std::uint64_t> delete_raw(
    mongoc_collection_t& collection, const bson_t& filter, Many many);

} // namespace tarvo_db_mongodb::driver

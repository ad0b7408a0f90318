#pragma once

// The update and replacement documents that the edits of one document send, built from the
// document as it is stored now.
// Threading: pure functions.

#include "db/mongodb/driver/connection.hpp"

namespace tarvo_db_mongodb::driver {

/// {"$set": ..., "$unset": ...}: each changed value conformed to what is stored at its path.
DbResult<BsonPtr> patch_update_document(const bson_t& current,
    const std::vector<DocumentFieldChange>& changes,
    const std::vector<std::vector<std::string>>& removals);
/// The new document conformed to the stored one, without the identity's fields.
DbResult<BsonPtr> replacement_document(
    const bson_t& current, const core::Value& document, const Identity& identity);

} // namespace tarvo_db_mongodb::driver

#pragma once

// The MongoDB console language: a shell-style call on a collection (db.users.find({...})) or
// on the database (db.stats()), or a JSON query object, into one `MongoQuery`. Document
// arguments are relaxed JSON (bare keys, single-quoted strings); pipelines and document
// arrays are strict JSON. What looks like JavaScript is refused with the script marker, which
// tells the executor to run the text as a script instead.
// Threading: pure functions; any thread.

#include "db/core/core/companions.hpp"
#include "db/mongodb/driver/bson.hpp"
#include "db/mongodb/driver/operation.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_db_mongodb::query_parser {

using driver::MongoOperation;
using driver::MongoQuery;
using tarvo_db_core::core::DbError;
using tarvo_db_core::core::DbResult;

/// The refusal that marks a statement as a script (126 bytes).
inline constexpr std::string_view script_marker
    = "JavaScript scripts are not supported yet. Run a single db.collection.method(...) call, a "
      "db.method(...) call, or a JSON query.";

/// A parse failure placed in the statement for the editor.
struct MongoParseError {
    std::string message;
    /// Byte offset into the full, untrimmed statement.
    std::size_t offset = 0;
    /// Byte length of the span; 0 is a point.
    std::size_t length = 0;

    static MongoParseError from_db_error(const DbError& error, std::size_t offset);
};

DbResult<MongoQuery> parse_query(std::string_view statement);
bool is_script_input(std::string_view statement);
bool looks_like_javascript(std::string_view text);
/// `text` is what follows "db.".
bool is_db_level_call(std::string_view text);
/// (collection, the text from the method name on).
DbResult<std::pair<std::string_view, std::string_view>> split_collection_and_method(
    std::string_view text);
/// (method name, argument text between the call's parentheses).
DbResult<std::pair<std::string_view, std::string_view>> parse_method_call(std::string_view text);
DbResult<MongoOperation> parse_operation(std::string_view method, std::string_view args);
DbResult<MongoOperation> parse_db_operation(std::string_view method, std::string_view args);
DbResult<MongoOperation> parse_update_operation(std::string_view args, bool many);
DbResult<MongoOperation> parse_delete_operation(std::string_view args, bool many);
/// The top-level comma-separated arguments, trimmed, empty ones dropped; never fails.
std::vector<std::string> parse_arguments(std::string_view args);
/// One relaxed-JSON argument into a document.
DbResult<driver::BsonPtr> parse_relaxed_json(std::string_view argument);
DbResult<MongoQuery> parse_json_format(std::string_view trimmed);

} // namespace tarvo_db_mongodb::query_parser

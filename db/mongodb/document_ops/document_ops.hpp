#pragma once

// Edited cell values into BSON: a fixed conversion, the conforming that keeps a field's stored
// number type (an edited 5 stays an int64 in an int64 field), and the filter that addresses
// one document by its identity. A field whose edited value reads the same as what is stored
// keeps its stored BSON value, so types without a cell value of their own (binary subtypes,
// timestamps, regular expressions, code, MinKey, MaxKey, DBPointer) survive an edit of the
// document around them.
// Threading: pure functions.

#include "db/core/core/companions.hpp"
#include "db/core/core/value.hpp"
#include "db/mongodb/driver/bson.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_db_mongodb::document_ops {

using driver::BsonPtr;
using driver::BsonValue;
using tarvo_db_core::core::DbError;
using tarvo_db_core::core::DbResult;
using tarvo_db_core::core::Value;

using Identity = std::vector<std::pair<std::string, Value>>;

DbResult<BsonValue> value_to_bson(const Value& value);
/// `value` in the number type of what is stored at its place; `stored` absent converts plainly.
DbResult<BsonValue> conform_to_existing(const Value& value, const bson_value_t* stored);
/// `n` in the stored number type; absent when the stored type is not a number.
DbResult<std::optional<BsonValue>> integer_as(const bson_value_t& stored, std::int64_t n);
/// "{} cannot be stored in a field that holds Double without changing its type".
DbError numeric_mismatch(const std::string& text);
/// One field per identity pair, plainly converted; an empty identity fails.
DbResult<BsonPtr> identity_filter(const Identity& identity);

} // namespace tarvo_db_mongodb::document_ops

#pragma once

// JSON as users and scripts type it, into BSON: integers as Int64 (Double above the signed
// range), a string of exactly 24 hexadecimal digits as an ObjectId, {"$oid": ...} as an
// ObjectId, a lone {"$date": RFC 3339} as a date and the Extended JSON numbers ($numberDecimal,
// $numberLong, $numberInt, $numberDouble) as their types; objects in ascending key order. And
// documents back into relaxed Extended JSON for scripts.
// Threading: pure functions.

#include "db/core/core/companions.hpp"
#include "db/core/core/value.hpp"
#include "db/mongodb/driver/bson.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_mongodb::driver {

using tarvo_db_core::core::DbResult;

/// How a text of exactly 24 hexadecimal digits is read: as an ObjectId, the shorthand of text
/// the user typed; or as the text it is, for documents the program built from typed values
/// (their ObjectIds come as {"$oid": …}).
enum class HexText { ObjectId, AsWritten };

/// Errors: "Invalid ObjectId: {}", "Invalid date: {}", "Invalid document key: {}".
DbResult<BsonValue> json_to_bson(const nlohmann::json& json, HexText hex = HexText::ObjectId);
/// As `json_to_bson`; anything but a document fails with "Expected BSON document".
DbResult<BsonPtr> json_to_bson_doc(const nlohmann::json& json, HexText hex = HexText::ObjectId);
/// Every element through `json_to_bson_doc`; the first failure is returned.
DbResult<std::vector<BsonPtr>> json_to_bson_docs(
    const std::vector<nlohmann::json>& list, HexText hex = HexText::ObjectId);

/// Milliseconds since the epoch of an RFC 3339 date-time (date, time and offset required),
/// the sub-millisecond part cut off; or the reason it does not read.
tarvo_base::Result<std::int64_t, std::string> parse_rfc3339_millis(std::string_view text);
/// Whether `text` is exactly 24 hexadecimal digits of either case.
bool is_object_id_hex(std::string_view text);

/// A document in relaxed Extended JSON (members in ascending key order once parsed).
nlohmann::json document_to_relaxed_json(const bson_t& document);
/// A single value in relaxed Extended JSON.
nlohmann::json value_to_relaxed_json(const bson_value_t& value);
/// The compact relaxed Extended JSON text of a document, as libbson writes it.
std::string document_text(const bson_t& document);

} // namespace tarvo_db_mongodb::driver

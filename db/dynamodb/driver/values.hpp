#pragma once

// DynamoDB attribute values ({"S": "x"}, {"N": "1"}, {"M": {...}}, ...) as the driver model's
// values and JSON, and the type label and kind of a result column from the items carrying it.
// Numbers are never read as doubles: an N that is not a 64-bit integer keeps its exact
// decimal text, and a decimal is written back as an N of that text. Bad input: a value of an
// unknown type becomes an unsupported cell.
// Threading: pure functions.

#include "db/core/core/value.hpp"
#include "db/core/query/types.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_dynamodb::driver {

/// An optional sign and digits only, within the signed 64-bit range.
std::optional<std::int64_t> integer_text(std::string_view text);
/// The bytes of a B value's standard base64 text; none for a character outside the alphabet.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
/// Standard base64 with padding.
std::string base64_encode(const std::vector<std::uint8_t>& bytes);

tarvo_db_core::core::Value attribute_value_to_value(const nlohmann::json& attribute);
/// JSON as an attribute value: null NULL, booleans BOOL, numbers N (one read with its digits
/// kept, as those digits), texts S, arrays L, objects M.
nlohmann::json json_value_to_attribute_value(const nlohmann::json& value);
/// The plain JSON form of a value (`to_json_value`), but a decimal is a number of its digits
/// and a JSON text its data with its numbers' digits (kept as `read_json_exact` keeps them).
nlohmann::json value_json(const tarvo_db_core::core::Value& value);
/// A value as an attribute value: integers and decimals N with every digit, bytes B, arrays L,
/// documents M, the rest as its JSON form (`value_json`) gives.
nlohmann::json value_to_attribute_value(const tarvo_db_core::core::Value& value);

/// "String", "Number", "Binary", "Boolean", "Null", "Map", "List", "String Set", "Number Set",
/// "Binary Set" of the first item that carries `name`; empty when none does.
std::string infer_field_type_label(const std::vector<nlohmann::json>& items, std::string_view name);
tarvo_db_core::query::ColumnKind infer_field_kind(
    const std::vector<nlohmann::json>& items, std::string_view name);

} // namespace tarvo_db_dynamodb::driver

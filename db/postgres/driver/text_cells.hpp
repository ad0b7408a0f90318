#pragma once

// Cells of the text-format results that the catalogue reads get back: one-dimensional array
// literals, unsigned numbers and the rows of pg_type. The bytes come from the server, so
// nothing here throws or trusts them: a cell that does not read gives nothing.
// Threading: pure functions.

#include "db/postgres/driver/decode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_postgres::driver {

/// The elements of a one-dimensional array literal ({a,"b c",NULL}) in order, with quotes and
/// backslash escapes removed and unquoted NULL elements dropped. Text that is not an array
/// literal gives no elements; reading stops at a closing brace or the end of the text.
std::vector<std::string> text_array_elements(std::string_view literal);

/// A decimal number of 0..2^64-1 with nothing around it.
std::optional<std::uint64_t> text_unsigned(std::string_view text);

/// One row of `oid, typname, typtype, typcategory, typelem, typbasetype` as the type cache
/// reads it; nothing when the oid, element or base column is not a 32-bit number.
struct PgTypeRow {
    std::string_view oid, typname, typtype, typcategory, typelem, typbasetype;
};
std::optional<PgType> pg_type_from_row(const PgTypeRow& row);

} // namespace tarvo_db_postgres::driver

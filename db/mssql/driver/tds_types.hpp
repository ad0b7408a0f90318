#pragma once

// The data types a result column travels with in TDS (the type byte of its COLMETADATA): the
// name a result shows for each and the column kind it has, and the text of an exact numeric
// (decimal, numeric) from its sign, digits and scale.
// Threading: pure functions.

#include "db/core/query/types.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarvo_db_mssql::driver {

/// "Intn", "NVarchar", "Decimaln", "Money4"… of a column's TDS type byte; `size` tells the
/// 4- and 8-byte forms of MONEYN apart. A type byte TDS does not have is named by its number.
std::string tds_type_name(int wire_type, int size);

/// Integer for bit and the integers, Float for the floats, decimals and money, Timestamp for
/// the date and date-time types (time is Unknown), Text for the character types, Unknown else.
tarvo_db_core::query::ColumnKind tds_column_kind(int wire_type);

/// "-1.50", "0.5", "7.0": the sign only for a value below zero, the integer part, a point and
/// exactly `scale` fraction digits (one 0 when the scale is 0). `magnitude` is the unscaled
/// value's bytes, most significant first; none when it does not fit in 128 bits or the scale
/// exceeds 38.
std::optional<std::string> exact_numeric_text(
    bool negative, std::span<const std::uint8_t> magnitude, int scale);

} // namespace tarvo_db_mssql::driver

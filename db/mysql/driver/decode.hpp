#pragma once

// Result columns and cells of the text protocol: every cell arrives as text (or bytes) and
// is decoded by its column's type, flags and character set, exactly: unsigned 64-bit
// integers beyond the signed range stay decimal text, decimals stay text, times beyond a
// day and zero dates keep the server's text, TIMESTAMP cells become UTC instants when the
// session's zone offset is known.
// Threading: pure functions; put_cell writes only to the rows it is given.

#include "db/core/core/value.hpp"
#include "db/core/query/packed_rows.hpp"
#include "db/core/query/types.hpp"

#include <mysql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_mysql::driver {

/// What the driver reads of a result column.
struct FieldInfo {
    std::string name;
    enum_field_types type = MYSQL_TYPE_NULL;
    unsigned flags = 0;
    unsigned charsetnr = 0;
    unsigned long length = 0;
    /// MariaDB's extended metadata: the data type name ("uuid", "inet6") and the format ("json").
    std::string data_type_name;
    std::string format_name;
};

/// The character set number of binary strings.
inline constexpr unsigned binary_charset = 63;

FieldInfo field_info(const MYSQL_FIELD& field);
/// The engine's type name ("bigint unsigned", "varchar", "json", "uuid", ...).
std::string type_name(const FieldInfo& field);
tarvo_db_core::query::ColumnKind column_kind(const FieldInfo& field);
/// Name, type name, kind, and the NOT NULL and primary-key flags (set by the server only
/// for columns read straight from a table).
tarvo_db_core::query::ColumnMeta column_meta(const FieldInfo& field);

/// How a column's cells are decoded, worked out once from its type, flags and character set.
enum class CellForm : std::uint8_t {
    Null,
    Json,
    Integer,
    Bit,
    Float,
    Decimal,
    Date,
    DateTime,
    Timestamp,
    Time,
    Bytes,
    Text,
};
CellForm cell_form(const FieldInfo& field);

/// One cell; `data` null is SQL NULL. `zone_offset` is the session zone's offset east of
/// UTC in seconds, absent when unknown (TIMESTAMP cells then keep the server's text).
tarvo_db_core::core::Value decode_cell(
    const FieldInfo& field, const char* data, std::size_t length, std::optional<int> zone_offset);
/// The same with the column's form already known (`cell_form(field)`).
tarvo_db_core::core::Value decode_cell(const FieldInfo& field, CellForm form, const char* data,
    std::size_t length, std::optional<int> zone_offset);
/// The same cell written straight into the row being built in `rows` (between its
/// `begin_row` and `end_row`), with no value object made for it.
void put_cell(tarvo_db_core::query::PackedRows& rows, const FieldInfo& field, CellForm form,
    const char* data, std::size_t length, std::optional<int> zone_offset);

/// Whether `text` is well-formed UTF-8.
bool valid_utf8(std::string_view text);

} // namespace tarvo_db_mysql::driver

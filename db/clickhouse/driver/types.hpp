#pragma once

// ClickHouse column types as small trees, and the conversion of one JSON cell into the
// shared value by its column type. Nothing here fails: an unreadable type is named by its
// own text, a cell that does not fit its type is carried as text.
// Threading: pure functions.

#include "db/core/core/value.hpp"
#include "db/core/query/packed_rows.hpp"
#include "db/core/query/types.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_db_clickhouse::driver::types {

using tarvo_db_core::core::Value;

struct ClickHouseType;

/// A nested type, or a literal argument exactly as written (trimmed).
struct ClickHouseTypeArgument {
    std::variant<std::string, std::shared_ptr<const ClickHouseType>> value;
    const ClickHouseType* type() const;
    const std::string* literal() const;
};

struct ClickHouseType {
    std::string name;
    std::vector<ClickHouseTypeArgument> arguments;
};

inline constexpr std::size_t max_type_text = 4096;
inline constexpr std::size_t max_type_depth = 64;

ClickHouseType parse_clickhouse_type(std::string_view text);

/// The string's own text, else the compact JSON text.
std::string json_scalar_text(const nlohmann::json& value);
Value json_to_value(const nlohmann::json& value, const ClickHouseType& type);

/// How the cells of a column type convert; worked out once per column of a result.
enum class ConversionKind : std::uint8_t {
    Signed,
    Unsigned,
    Decimal,
    Float,
    Bool,
    Date,
    DateTime,
    Json,
    Nothing,
    Array,
    Tuple,
    Map,
    General
};
ConversionKind conversion_kind(const ClickHouseType& type);
/// `json_to_value` with the column's conversion worked out beforehand.
Value json_to_value(const nlohmann::json& value, const ClickHouseType& type, ConversionKind kind);

/// One cell as the streaming reader meets it: JSON null, a boolean, a number by its literal
/// text, a string by its unescaped text, or an array or object by its JSON text.
struct Cell {
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Nested } kind = Kind::Null;
    bool boolean = false;
    std::string_view text;
};
/// `json_to_value` of the cell, without a JSON tree for scalars.
Value cell_to_value(const Cell& cell, const ClickHouseType& type, ConversionKind kind);
/// The same value written as the next cell of the row `rows` is building.
void put_cell(const Cell& cell, const ClickHouseType& type, ConversionKind kind,
    tarvo_db_core::query::PackedRows& rows);

/// The coarse kind and the nullable flag of a column type.
tarvo_db_core::query::ColumnKind column_kind(const ClickHouseType& type);
bool is_nullable(const ClickHouseType& type);

} // namespace tarvo_db_clickhouse::driver::types

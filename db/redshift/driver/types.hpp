#pragma once

// Result columns of a Redshift statement and the decoding of their binary cells into shared
// values. A fixed set of common types is decoded exactly; every other type, and every exact
// decoding that fails, falls back to the payload as text when it is UTF-8 and to an
// unsupported value naming the type otherwise. No cell ever fails a statement.
// Threading: pure functions over borrowed bytes.

#include "db/core/core/value.hpp"
#include "db/core/query/types.hpp"
#include "db/postgres/driver/client.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_redshift::driver::types {

using tarvo_db_core::core::Value;
using tarvo_db_core::query::ColumnKind;
using tarvo_db_core::query::ColumnMeta;

/// One cell's payload: absent for NULL.
using RedshiftRawBytes = std::optional<std::span<const std::uint8_t>>;

/// The coarse kind of a column type by its OID.
ColumnKind column_kind_of(std::uint32_t oid);

/// The column list of a described statement: names, type names, nullable, never key.
std::vector<ColumnMeta> result_columns(
    tarvo_db_postgres::driver::PgClient& client, const PGresult* description);

/// One result column as the row decoder needs it.
struct DecodeColumn {
    std::uint32_t oid = 0;
    std::string type_name;
};

/// The columns of row `row` of a binary-format result, exactly one value per column.
std::vector<Value> decode_row(
    const PGresult* result, int row, const std::vector<DecodeColumn>& columns);

/// One cell by its type name; never fails.
Value decode_cell(std::uint32_t oid, std::string_view type_name, const RedshiftRawBytes& cell);

/// The payload as text when it is UTF-8, else unsupported; NULL for no payload.
Value decode_defensive_fallback(
    std::uint32_t oid, std::string_view type_name, const RedshiftRawBytes& payload);

/// A binary NUMERIC as decimal text, or the fallback when the payload is out of bounds.
Value decode_numeric(std::uint32_t oid, const RedshiftRawBytes& payload);

} // namespace tarvo_db_redshift::driver::types

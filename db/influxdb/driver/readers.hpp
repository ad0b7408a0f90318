#pragma once

// The readers of InfluxDB answers: the JSON document of /query (InfluxQL) and the annotated
// CSV of /api/v2/query (Flux), each into one QueryResult. Every row is kept; callers cut.
// Bad input gives an error value or a result, never a crash: JSON nested deeper than the
// reader's limit is refused as malformed.
// Threading: pure functions.

#include "db/core/query/types.hpp"
#include "tarvo-base/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_influxdb::driver {

struct InfluxParseError {
    enum class Kind : std::uint8_t { Query, Malformed };
    Kind kind = Kind::Malformed;
    std::string text;
    /// "InfluxDB query error: …" or "Malformed InfluxDB response: …".
    std::string display() const;
};

using ParseResult = tarvo_base::Result<tarvo_db_core::query::QueryResult, InfluxParseError>;

/// A column of a result as the readers describe it.
tarvo_db_core::query::ColumnMeta result_column(std::string name, std::string type,
    tarvo_db_core::query::ColumnKind kind, bool nullable = true, bool key = false);

ParseResult parse_influxql_json(std::string_view body);
ParseResult parse_flux_csv(std::string_view body);
/// One line as one CSV record: "," separates, double quotes enclose, "" stands for one.
std::vector<std::string> split_csv_line(std::string_view line);

/// An optional sign and decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> read_i64(std::string_view text);
/// Decimal notation with optional sign, fraction and exponent, or inf, infinity, nan.
std::optional<double> read_f64(std::string_view text);

} // namespace tarvo_db_influxdb::driver

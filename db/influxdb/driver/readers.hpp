#pragma once

// The readers of InfluxDB answers: the JSON document of /query (InfluxQL) and the annotated
// CSV of /api/v2/query (Flux), each into one QueryResult. Every row is kept; callers cut.
// Bad input gives an error value or a result, never a crash: JSON nested deeper than the
// reader's limit is refused as malformed.
// Threading: the functions are pure; a `FluxReader` is used by one thread.

#include "db/core/query/packed_rows.hpp"
#include "db/core/query/types.hpp"
#include "tarvo-base/result.hpp"

#include <optional>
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

/// The annotated CSV of a Flux answer read in pieces as it arrives, a line at a time. The data
/// lines of a table are held as text until the table ends (a blank line or the end of the
/// answer), then converted by the table's last datatype line and written into packed rows.
/// It gives what `parse_flux_csv` gives: the first table with rows names the columns.
/// Threading: one reader per answer, used by one thread.
class FluxReader {
public:
    /// `row_budget`: rows past it are read but not kept (the result says it was cut).
    explicit FluxReader(std::optional<std::uint64_t> row_budget = std::nullopt);
    void feed(std::string_view piece);
    struct Read {
        tarvo_db_core::query::QueryResult result; // columns; `rows` empty
        tarvo_db_core::query::PackedRows rows;
        bool cut = false; // rows past the budget were left out
    };
    /// The rows read; the reader starts over empty.
    Read finish();

private:
    void line(std::string_view line);
    /// Converts the held rows of the table read so far and starts a new table.
    void end_table();

    std::optional<std::uint64_t> budget_;
    std::string pending_; // the unfinished last line
    bool columns_set_ = false;
    bool cut_ = false;
    std::vector<std::string> datatypes_;
    std::optional<std::vector<std::string>> header_;
    std::string table_lines_; // the table's data lines so far, each ended by a line feed
    std::uint64_t table_rows_ = 0;
    bool table_has_data_ = false; // also when its rows were past the budget
    tarvo_db_core::query::QueryResult out_;
    tarvo_db_core::query::PackedRows rows_;
};
/// One line as one CSV record: "," separates, double quotes enclose, "" stands for one.
std::vector<std::string> split_csv_line(std::string_view line);

/// An optional sign and decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> read_i64(std::string_view text);
/// Decimal notation with optional sign, fraction and exponent, or inf, infinity, nan.
std::optional<double> read_f64(std::string_view text);

} // namespace tarvo_db_influxdb::driver

#pragma once

// The InfluxQL answer of /query read in pieces as it arrives: the document's outer structure by
// the streaming reader of tarvo-base, the rows of each series gathered into batches of their text
// and read with simdjson, each cell converted as it is met and written straight into packed rows.
// The whole answer is never held, as text or as a document. It gives what `parse_influxql_json`
// gives: a result's columns are known only once the answer ends (a statement index and a series
// key, the name with its tags as in "cpu,host=a", lead each row when the answer has several
// statements or series), so the rows read before are given their leading cells then.
// Threading: one reader per answer, used by one thread.

#include "db/core/query/packed_rows.hpp"
#include "db/influxdb/driver/readers.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace tarvo_base::json_stream {
class Reader;
}

namespace tarvo_db_influxdb::driver {

class InfluxqlReader {
public:
    /// `row_budget`: rows past it are read and checked but not kept (the result says it was cut);
    /// with `end_when_full` the reading ends at the first row past it instead (`feed` then
    /// returns false and `full` holds): the rest of the answer is never read, and the result
    /// is what came before.
    explicit InfluxqlReader(
        std::optional<std::uint64_t> row_budget = std::nullopt, bool end_when_full = false);
    ~InfluxqlReader();
    InfluxqlReader(const InfluxqlReader&) = delete;
    InfluxqlReader& operator=(const InfluxqlReader&) = delete;

    /// False once the answer cannot be read or reports an error; `finish` then gives it.
    bool feed(std::string_view piece);
    /// The budget was reached and the reading ended there.
    bool full() const;
    struct Read {
        tarvo_db_core::query::QueryResult result; // columns; `rows` empty
        tarvo_db_core::query::PackedRows rows;
        bool cut = false; // rows past the budget were left out
    };
    tarvo_base::Result<Read, InfluxParseError> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<tarvo_base::json_stream::Reader> reader_;
};

} // namespace tarvo_db_influxdb::driver

/*
 * Converts response bodies into typed rows: annotated Flux CSV here, InfluxQL JSON through
 * InfluxqlReader. FluxReader takes the body in pieces of any size through feed(), cuts it into
 * lines and gathers the lines of one table; end_table() then turns them into packed rows. finish()
 * must follow the last piece, as it handles an unfinished last line and the last table. The
 * datatypes, header and gathered lines belong to the current table, while the columns, rows and
 * cut mark run across the whole body. The two parse functions run a reader over a complete body
 * and unpack its rows.
 */
#include "db/influxdb/driver/readers.hpp"

#include "db/influxdb/driver/influxql_stream.hpp"
#include "tarvo-base/text.hpp"

#include <charconv>
#include <cmath>

namespace tarvo_db_influxdb::driver {

namespace {

    using tarvo_db_core::core::Value;
    using tarvo_db_core::query::ColumnKind;
    using tarvo_db_core::query::ColumnMeta;
    using tarvo_db_core::query::QueryResult;
    using tarvo_db_core::query::Row;

    // ---- Flux CSV ----

    struct FluxType {
        // The type name given to the result column, which is not the server's own datatype: "long"
        // becomes "integer".
        std::string name;
        ColumnKind kind;
    };

    FluxType flux_type(std::string_view datatype)
    {
        if (datatype == "long" || datatype == "unsignedLong")
            return { "integer", ColumnKind::Integer };
        if (datatype == "double")
            return { "float", ColumnKind::Float };
        if (datatype == "boolean")
            return { "boolean", ColumnKind::Integer };
        // A prefix test, because the datatype may carry a format after the word, as in
        // dateTime:RFC3339.
        if (datatype.size() >= 8 && datatype.starts_with("dateTime"))
            return { "datetime", ColumnKind::Timestamp };
        // Also the answer for datatypes not listed above, so an unknown one still gives a readable
        // column.
        return { "text", ColumnKind::Text };
    }

    // A cell by its column's datatype, written as the next cell of the row `rows` is building;
    // an empty cell is null, one that does not read as its datatype stays text.
    void put_flux_cell(
        std::string_view cell, std::string_view datatype, tarvo_db_core::query::PackedRows& rows)
    {
        if (cell.empty())
            return rows.put_null();
        if (datatype == "long" || datatype == "unsignedLong") {
            // An unsignedLong beyond the signed 64-bit range is not read here; it falls through
            // and is kept as text with all its digits.
            if (auto i = read_i64(cell))
                return rows.put_int(*i);
        } else if (datatype == "double") {
            if (auto f = read_f64(cell))
                return rows.put_float(*f);
        } else if (datatype == "boolean") {
            if (cell == "true" || cell == "True" || cell == "TRUE")
                return rows.put_bool(true);
            if (cell == "false" || cell == "False" || cell == "FALSE")
                return rows.put_bool(false);
        }
        rows.put_text(cell);
    }

    bool blank(std::string_view line)
    {
        return tarvo_base::text::trim(line).empty();
    }

} // namespace

ColumnMeta result_column(
    std::string name, std::string type, ColumnKind kind, bool nullable, bool key)
{
    ColumnMeta c;
    c.name = std::move(name);
    c.type_name = std::move(type);
    c.kind = kind;
    c.nullable = nullable;
    c.primary_key = key;
    return c;
}

std::string InfluxParseError::display() const
{
    return (kind == Kind::Query ? "InfluxDB query error: " : "Malformed InfluxDB response: ")
        + text;
}

// Accepts an optional sign and decimal digits, nothing else: no blanks, no fraction, no empty
// text. The magnitude is gathered unsigned and the sign applied last, so that the lowest value can
// be read too.
std::optional<std::int64_t> read_i64(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    std::size_t at = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        at = 1;
    }
    if (at == s.size())
        return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = at; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        const auto d = static_cast<std::uint64_t>(s[i] - '0');
        // Tests before multiplying whether v * 10 + d still fits. For v = 1844674407370955161 a
        // further 5 gives exactly the largest unsigned value and passes, a further 6 is refused.
        if (v > (UINT64_MAX - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    if (negative) {
        // The negative side reaches one further than the positive. For -9223372036854775808 the
        // magnitude is 2^63, and subtracting it from 0 in unsigned arithmetic avoids the overflow
        // that negating a signed value would cause.
        if (v > static_cast<std::uint64_t>(INT64_MAX) + 1)
            return std::nullopt;
        return static_cast<std::int64_t>(0 - v);
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::optional<double> read_f64(std::string_view s)
{
    auto body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-'))
        body.remove_prefix(1);
    if (tarvo_base::text::iequals_ascii(body, "inf")
        || tarvo_base::text::iequals_ascii(body, "infinity"))
        return s[0] == '-' ? -INFINITY : INFINITY;
    if (tarvo_base::text::iequals_ascii(body, "nan"))
        return NAN;
    // After one sign a digit or a point has to follow. Without this "+-5" would pass, since the
    // plus is skipped below and from_chars reads a minus itself.
    if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.'))
        return std::nullopt;
    double v = 0;
    // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
    // read.
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), v);
    if (ptr != s.data() + s.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return std::nullopt;
    return v;
}

ParseResult parse_influxql_json(std::string_view body)
{
    // The streaming reader, fed the whole body at once.
    InfluxqlReader reader;
    reader.feed(body);
    // Unlike the Flux reader's, this finish() can fail, and its error is passed to the caller.
    auto read = TRY(reader.finish());
    QueryResult out = std::move(read.result);
    out.rows.reserve(read.rows.size());
    for (const auto& row : read.rows)
        out.rows.push_back(row.values());
    return out;
}

// Gives one field more than there are commas outside quotes, so an empty line gives one empty
// field. The line a,"b ""c"", d", splits into a, then b "c", d, then an empty field.
std::vector<std::string> split_csv_line(std::string_view line)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    // The field began with a quote (so that "" is an empty quoted field, not two quotes).
    bool opened = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                // A doubled quote inside a quoted field stands for one quote; the second is
                // skipped so that it does not close the field.
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty() && !opened) {
            // Only a quote that opens a field encloses it; one inside a field is a character.
            quoted = true;
            opened = true;
        } else if (c == ',') {
            opened = false;
            fields.push_back(std::move(field));
            // The move leaves the string in an unspecified state; clearing makes it empty for the
            // next field.
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(std::move(field));
    return fields;
}

FluxReader::FluxReader(std::optional<std::uint64_t> row_budget)
    : budget_(row_budget)
{
}

void FluxReader::feed(std::string_view piece)
{
    // Whole lines are read at once; an unfinished one waits for the rest of it.
    std::size_t start = 0;
    // Completes the line left over from the previous piece. After "1,2\n3," the "3," waits, and a
    // next piece "4\n" makes it "3,4".
    if (!pending_.empty()) {
        const auto end = piece.find('\n');
        if (end == std::string_view::npos) {
            pending_.append(piece);
            return;
        }
        pending_.append(piece.substr(0, end));
        line(pending_);
        // Cleared only after line() has returned, because that call reads pending_ through a view.
        pending_.clear();
        start = end + 1;
    }
    for (auto end = piece.find('\n', start); end != std::string_view::npos;
         end = piece.find('\n', start)) {
        line(piece.substr(start, end - start));
        start = end + 1;
    }
    pending_.append(piece.substr(start));
}

FluxReader::Read FluxReader::finish()
{
    // The body may end without a line feed. If nothing is pending, the empty line merely closes
    // the table, and the second end_table() finds no header and adds nothing.
    line(pending_);
    pending_.clear();
    end_table();
    Read r { std::move(out_), std::move(rows_), cut_ };
    out_ = {};
    rows_ = {};
    return r;
}

void FluxReader::line(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // A blank line separates tables, so the next line that is no annotation is read as a header
    // again.
    if (blank(line)) {
        end_table();
        return;
    }
    line = tarvo_base::text::trim(line);
    if (line.front() == '#') {
        auto fields = split_csv_line(line);
        // Of the annotation lines only this one is kept. Its first field stays in the list, which
        // keeps the datatypes at the same indexes as the header's fields.
        if (!fields.empty() && fields[0] == "#datatype")
            datatypes_ = std::move(fields);
        return;
    }
    if (!header_) {
        header_ = split_csv_line(line);
        return;
    }
    // A datatype line may still follow within the table, and it types every row of it: the
    // rows are converted when the table ends.
    table_has_data_ = true;
    // Counts finished rows and those still waiting in this table. With a budget of 2 the third row
    // only sets the cut mark. The data flag is set beforehand, so even a budget of 0 leaves the
    // result with its columns.
    if (budget_ && rows_.size() + table_rows_ >= *budget_) {
        cut_ = true;
        return;
    }
    // A line holds no line feed of its own, so one can serve as the separator that end_table()
    // splits at.
    table_lines_.append(line);
    table_lines_.push_back('\n');
    ++table_rows_;
}

// Converts the gathered lines and resets the table's state. A table with a header but no data adds
// neither columns nor rows.
void FluxReader::end_table()
{
    if (header_ && table_has_data_) {
        if (!columns_set_) {
            // The first table with rows names the result's columns.
            columns_set_ = true;
            // Starts at 1 because the first field of each line belongs to the annotations; the
            // cells below are read from 1 for the same reason. A column without a datatype is
            // treated as a string.
            for (std::size_t i = 1; i < header_->size(); ++i) {
                const auto t
                    = flux_type(i < datatypes_.size() ? std::string_view(datatypes_[i]) : "string");
                out_.columns.push_back(result_column((*header_)[i], t.name, t.kind));
            }
        }
        std::string_view rest(table_lines_);
        for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
            const auto fields = split_csv_line(rest.substr(0, end));
            rest.remove_prefix(end + 1);
            rows_.begin_row();
            // The header sets the width of the row: missing cells become null and surplus ones are
            // dropped.
            for (std::size_t i = 1; i < header_->size(); ++i) {
                const std::string_view dt
                    = i < datatypes_.size() ? std::string_view(datatypes_[i]) : "string";
                put_flux_cell(i < fields.size() ? std::string_view(fields[i]) : std::string_view(),
                    dt, rows_);
            }
            rows_.end_row();
        }
    }
    // Done even when nothing was converted, so that no datatype or header carries over into the
    // next table.
    datatypes_.clear();
    header_.reset();
    table_lines_.clear();
    table_rows_ = 0;
    table_has_data_ = false;
}

ParseResult parse_flux_csv(std::string_view body)
{
    // The streaming reader, fed the whole body at once.
    FluxReader reader;
    reader.feed(body);
    auto read = reader.finish();
    QueryResult out = std::move(read.result);
    out.rows.reserve(read.rows.size());
    for (const auto& row : read.rows)
        out.rows.push_back(row.values());
    return out;
}

} // namespace tarvo_db_influxdb::driver

/*
 * Turns the arriving text of a /query answer into packed rows. The outer JSON reader calls
 * `enter`, `key`, `value` and `leave` with a depth: 0 the document, 1 its members, 2 the
 * statements in "results", 3 their members, 4 the series, 5 a series' members, 6 its rows. Rows
 * wait as text in `batch` until `read_batch` parses them, types the columns from the series' first
 * row and appends to `rows`; `segments` notes which rows belong to which series. `finish` comes
 * last and only once, since it moves the state out and adds the leading cells.
 */
#include "db/influxdb/driver/influxql_stream.hpp"

#include "db/influxdb/driver/injection.hpp"
#include "tarvo-base/json_bounded.hpp"
#include "tarvo-base/json_stream.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <simdjson.h>

namespace tarvo_db_influxdb::driver {

namespace {

    namespace od = simdjson::ondemand;
    namespace query = tarvo_db_core::query;
    using tarvo_db_core::core::Value;
    using tarvo_db_core::query::ColumnKind;

    // Row texts are read with simdjson a batch at a time, which spreads its cost per call.
    constexpr std::size_t batch_bytes = 256 * 1024;
    // No InfluxDB answer nests more than a few levels.
    constexpr int max_json_depth = 64;
    // The most held of one value that has not fully arrived: a value without end fails there.
    constexpr std::uint64_t max_value_bytes = 64ull << 20;

    constexpr std::int64_t min_ms = -8334632851200000LL; // -262143-01-01
    constexpr std::int64_t max_ms = 8210298412799999LL; // 262142-12-31T23:59:59.999

    // Splits milliseconds into whole seconds and a rest that must not be negative, as it becomes
    // an unsigned nanosecond count. Division rounds toward zero, so a negative rest borrows a
    // second: -1 ms gives s = 0 and r = -1, then s = -1 and r = 999. Outside the two bounds there
    // is no instant, and `put_value` keeps the cell as text.
    std::optional<tarvo_db_core::core::DateTime> instant_of_ms(std::int64_t ms)
    {
        if (ms < min_ms || ms > max_ms)
            return std::nullopt;
        std::int64_t s = ms / 1000, r = ms % 1000;
        if (r < 0) {
            r += 1000;
            --s;
        }
        return tarvo_db_core::core::date_time_from_unix(
            s, static_cast<std::uint32_t>(r) * 1'000'000u);
    }

    // Judged by the spelling alone: "5" is an integer, "5.0" and "5e3" are not, whatever their
    // value.
    bool integer_text(std::string_view raw)
    {
        return raw.find_first_of(".eE") == std::string_view::npos;
    }

    // Nested JSON rewritten without white space for a text cell. If the bounded parser refuses it,
    // the text is kept as it came; the `replace` handler matters because the default one throws on
    // invalid UTF-8.
    std::string compact(std::string_view json)
    {
        auto v = tarvo_base::json_bounded::parse(json);
        if (v.is_discarded())
            return std::string(json);
        return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    // Booleans share the Integer kind; the type name still tells the two apart.
    ColumnKind kind_of_type(std::string_view t)
    {
        if (t == "float")
            return ColumnKind::Float;
        if (t == "integer" || t == "boolean")
            return ColumnKind::Integer;
        if (t == "timestamp_ms")
            return ColumnKind::Timestamp;
        return ColumnKind::Text;
    }

    // One value of a row as simdjson meets it.
    struct Cell {
        od::json_type type = od::json_type::null;
        bool boolean = false;
        std::string_view text; // a number's literal, a string's content, a container's JSON
    };

    void put_number(query::PackedRows& rows, std::string_view raw, bool as_float)
    {
        // An integer literal stays exact when it fits 64 bits. 9223372036854775808 is one too
        // large, so `from_chars` reports an error and the value falls through to a double. In a
        // float column "5" is written as 5.0, which keeps the column uniform.
        double d = 0;
        if (!as_float && integer_text(raw)) {
            std::int64_t i = 0;
            if (auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), i);
                ec == std::errc() && p == raw.data() + raw.size())
                return rows.put_int(i);
        }
        (void)std::from_chars(raw.data(), raw.data() + raw.size(), d);
        rows.put_float(d);
    }

    void put_value(query::PackedRows& rows, const Cell& c, std::string_view type)
    {
        // Only the types "timestamp_ms" and "float" steer the writing; otherwise the cell's own
        // JSON type decides, so a string in an integer column stays text.
        if (c.type == od::json_type::null)
            return rows.put_null();
        if (type == "timestamp_ms") {
            std::optional<std::int64_t> ms;
            if (c.type == od::json_type::number && integer_text(c.text))
                ms = read_i64(c.text);
            else if (c.type == od::json_type::string) {
                ms = read_i64(c.text);
                // A text of digits is taken as milliseconds first; if it is no integer, or one
                // outside the range of instants, it gets a second chance as an RFC 3339 time.
                if (!ms || !instant_of_ms(*ms))
                    ms = rfc3339_to_ms(c.text);
            }
            if (ms)
                if (auto instant = instant_of_ms(*ms))
                    return rows.put_date_time(*instant);
            // What cannot be read as a time is kept as text instead of failing the answer.
            if (c.type == od::json_type::string || c.type == od::json_type::number)
                return rows.put_text(c.text);
            // A boolean cell has no `text`, so its word is written out here.
            if (c.type == od::json_type::boolean)
                return rows.put_text(c.boolean ? "true" : "false");
            return rows.put_text(compact(c.text));
        }
        switch (c.type) {
        case od::json_type::boolean:
            return rows.put_bool(c.boolean);
        case od::json_type::number:
            return put_number(rows, c.text, type == "float");
        case od::json_type::string:
            return rows.put_text(c.text);
        default:
            return rows.put_text(compact(c.text));
        }
    }

    // A name, tag key or tag value as line protocol writes it: `special` and spaces after a
    // backslash (commas and spaces in a measurement name; commas, spaces and equals signs in
    // tags).
    void escape_into(std::string& out, std::string_view text, std::string_view special)
    {
        for (char c : text) {
            if (c == ' ' || special.find(c) != std::string_view::npos)
                out += '\\';
            out += c;
        }
    }

    // A series as the server names it in its series keys: the measurement, then each tag with a
    // value as ",key=value" (a tag without a value is no part of the key). Series of one
    // measurement grouped by tags are told apart by this name.
    std::string series_key(
        std::string_view name, const std::vector<std::pair<std::string, std::string>>& tags)
    {
        std::string out;
        escape_into(out, name, ",");
        for (const auto& [key, value] : tags) {
            if (value.empty())
                continue;
            out += ',';
            escape_into(out, key, ",=");
            out += '=';
            escape_into(out, value, ",=");
        }
        return out;
    }

    // The type a column gets from its value in the series' first row.
    std::string type_of_first(const Cell& c)
    {
        // The result is a label for the column and does not convert the cells: a first value of
        // "12" in quotes types the column as integer, yet `put_value` still writes it as text. A
        // null first value gives "text", even if numbers follow in later rows.
        switch (c.type) {
        case od::json_type::boolean:
            return "boolean";
        case od::json_type::number:
            return integer_text(c.text) ? "integer" : "float";
        case od::json_type::string:
            if (read_i64(c.text))
                return "integer";
            if (read_f64(c.text))
                return "float";
            if (c.text == "true" || c.text == "false")
                return "boolean";
            return "text";
        default:
            return "text";
        }
    }

} // namespace

struct InfluxqlReader::Impl : tarvo_base::json_stream::Handler {
    // Counts rows over the whole answer, not per series or statement; without a value there is no
    // limit.
    std::optional<std::uint64_t> budget;
    bool end_when_full = false;
    bool full = false; // the reading ended at the budget
    std::optional<InfluxParseError> failure;
    bool document_object = false, results_array = false;
    std::string key1, key3, key5; // the member being read at depths 1, 3 and 5
    // Stays -1 until a first element is entered, which is how `finish` knows an empty "results"
    // array.
    std::int64_t element = -1; // position in "results"
    std::size_t element_series = 0; // series items of the element being read
    std::size_t kept = 0; // elements with series
    struct Segment {
        std::int64_t element = 0;
        std::string name;
        std::size_t first = 0, end = 0;
    };
    // One entry per series object, in order of arrival, with its rows as the half-open range
    // [first, end) of `rows`. An entry may be empty.
    std::vector<Segment> segments;
    std::vector<std::size_t> several; // positions of elements holding more than one series
    // The result has one set of columns, that of the first series to be typed; later series only
    // set their own `types`.
    bool columns_set = false;
    std::vector<query::ColumnMeta> columns;
    // The series being read: its name, columns, types from its first row, rows waiting.
    bool in_series = false, series_columns = false;
    std::string name;
    std::vector<std::pair<std::string, std::string>> tags;
    std::vector<std::string> names, types;
    bool typed = false;
    // The waiting rows as an unclosed JSON array, such as "[[1,2],[3,4]"; `read_batch` adds the
    // closing bracket.
    std::string batch;
    std::size_t batch_count = 0;
    std::uint64_t rows_seen = 0;
    bool cut = false;
    // The rows of all series one after another, without the leading cells, which cannot be decided
    // before the answer ends.
    query::PackedRows rows;
    od::parser parser;

    // Keeps the first failure, as later ones may only follow from it. It returns false so that a
    // handler can pass the result straight on and end the reading.
    bool stop(InfluxParseError e)
    {
        if (!failure)
            failure = std::move(e);
        return false;
    }
    bool malformed(std::string why)
    {
        return stop(InfluxParseError { InfluxParseError::Kind::Malformed, std::move(why) });
    }
    // Parts of the answer that are not used are still checked, so broken JSON in them fails the
    // reading too.
    bool check(std::string_view json)
    {
        if (nlohmann::json::accept(json))
            return true;
        return malformed("invalid JSON value");
    }

    // True walks into the container, whose content then arrives piece by piece; false has it
    // handed to `value` as one text. So only the path down to the rows is opened, and small parts
    // such as "columns" and "tags" come whole.
    bool enter(int depth, bool object) override
    {
        switch (depth) {
        case 0:
            document_object = object;
            return object;
        case 1:
            if (key1 == "results" && !object) {
                results_array = true;
                return true;
            }
            return false;
        case 2:
            // Counted before the object test, so an array standing in place of a statement still
            // takes up a position.
            ++element;
            element_series = 0;
            return object;
        case 3:
            return key3 == "series" && !object;
        case 4:
            ++element_series;
            if (!object)
                return false;
            in_series = true;
            // The state of one series starts afresh. `batch` needs no reset, because the end of
            // the series before has emptied it, and `columns` must survive, as it belongs to the
            // whole result.
            series_columns = typed = false;
            name.clear();
            tags.clear();
            names.clear();
            types.clear();
            // The range starts empty at the present row count; its name and end are filled in when
            // the series ends.
            segments.push_back({ element, {}, rows.size(), rows.size() });
            return true;
        case 5:
            return key5 == "values" && !object;
        default:
            return false;
        }
    }

    // Ends the series and the element being read when the reading stops at the budget, as
    // their ends in the answer would have.
    bool close_open()
    {
        if (in_series) {
            in_series = false;
            if (!read_batch(true))
                return false;
            name_columns_without_rows();
            segments.back().name = series_key(name, tags);
            segments.back().end = rows.size();
        }
        // Only what was met before the stop is counted: if the reading ends within a statement's
        // first series, that statement is held to have one series, whatever the rest of the answer
        // would have brought.
        if (element >= 0) {
            if (element_series > 0)
                ++kept;
            if (element_series > 1)
                several.push_back(static_cast<std::size_t>(element));
        }
        return true;
    }

    bool leave(int depth, bool) override
    {
        // The end of "values" flushes the last, partly filled batch. If "columns" has not come
        // yet, the rows go on waiting until the series ends.
        if (depth == 5 && key5 == "values")
            return read_batch(false);
        // The order matters: the waiting rows are read first so that `rows.size()` is the true end
        // of the series, and the key is built only here because "name" and "tags" may follow
        // "values" in the object.
        if (depth == 4 && in_series) {
            in_series = false;
            if (!read_batch(true))
                return false;
            name_columns_without_rows();
            segments.back().name = series_key(name, tags);
            segments.back().end = rows.size();
            return true;
        }
        // A statement without series is not counted as kept, so it does not by itself bring in a
        // statement index.
        if (depth == 2) {
            if (element_series > 0)
                ++kept;
            if (element_series > 1)
                several.push_back(static_cast<std::size_t>(element));
        }
        return true;
    }

    bool key(int depth, std::string_view k) override
    {
        if (depth == 1)
            key1 = k;
        else if (depth == 3)
            key3 = k;
        else if (depth == 5)
            key5 = k;
        return true;
    }

    bool value(int depth, std::string_view json) override
    {
        if (depth == 0) // a document that is no object
            return check(json);
        if (depth == 2) // an element that is no object: skipped, but counted
            return check(json);
        // An error reported by a statement ends the whole reading, and rows already read are not
        // returned.
        if (depth == 3 && key3 == "error" && json.front() == '"') {
            std::string text;
            if (!tarvo_base::json_stream::unescape(json, text))
                return malformed("invalid string");
            return stop(InfluxParseError { InfluxParseError::Kind::Query, std::move(text) });
        }
        if (depth == 5 && key5 == "name" && json.front() == '"') {
            if (!tarvo_base::json_stream::unescape(json, name))
                return malformed("invalid string");
            return true;
        }
        if (depth == 5 && key5 == "columns")
            return read_columns(json);
        if (depth == 5 && key5 == "tags")
            return read_tags(json);
        // Each item of "values" arrives whole as one text, to be gathered by `row`.
        if (depth == 6 && key5 == "values")
            return row(json);
        return check(json);
    }

    bool read_columns(std::string_view json)
    {
        auto v = tarvo_base::json_bounded::parse(json);
        if (v.is_discarded())
            return malformed("invalid JSON value");
        if (v.is_array())
            for (const auto& c : v)
                if (c.is_string())
                    names.push_back(c.get<std::string>());
        // Set even when the member is no array or names nothing: rows that wait for the columns
        // can then be read.
        series_columns = true;
        return true;
    }

    // The series' tags, an object of texts in the server's order; other values are skipped.
    bool read_tags(std::string_view json)
    {
        auto v = tarvo_base::json_bounded::parse<nlohmann::ordered_json>(json);
        if (v.is_discarded())
            return malformed("invalid JSON value");
        if (v.is_object())
            for (const auto& [key, value] : v.items())
                if (value.is_string())
                    tags.emplace_back(key, value.get<std::string>());
        return true;
    }

    bool row(std::string_view json)
    {
        if (json.front() != '[')
            return check(json); // a value that is no row is skipped
        // With a budget of 2 the third row sets `cut`. Returning false here leaves `failure`
        // empty, and `full` tells this wanted end from an error. A budget of 0 keeps no row, but
        // the columns can still be named.
        if (budget && rows_seen >= *budget) {
            cut = true;
            if (end_when_full) {
                full = true;
                return false;
            }
            return true; // read for its shape only
        }
        ++rows_seen;
        batch += batch_count ? ',' : '[';
        batch.append(json);
        ++batch_count;
        // The size is a threshold and not a limit: rows that come before "columns" stay in the
        // batch and may grow past it.
        if (batch.size() >= batch_bytes)
            return read_batch(false);
        return true;
    }

    // The first series read names the result's columns, rows or none: without a first row
    // its columns are typed as text ("time" as times).
    void name_columns_without_rows()
    {
        // Applies only while no series has given the result its columns; a later empty series
        // changes nothing.
        if (!typed && series_columns && !columns_set)
            type_columns({});
    }

    // The series' column types from its first row.
    void type_columns(const std::vector<Cell>& first)
    {
        // Names and cells pair by position. For the columns time, host and usage, a first row of
        // [1700000000000,"a",0.5] gives timestamp_ms, text and float. "time" is decided by its
        // name, whatever the value, and a column past the end of the row is text.
        types.clear();
        for (std::size_t c = 0; c < names.size(); ++c)
            types.push_back(names[c] == "time" ? "timestamp_ms"
                    : c < first.size()         ? type_of_first(first[c])
                                               : "text");
        typed = true;
        if (!columns_set) {
            columns_set = true;
            for (std::size_t c = 0; c < names.size(); ++c)
                columns.push_back(result_column(
                    names[c], types[c], kind_of_type(types[c]), true, names[c] == "time"));
        }
    }

    // Reads the waiting rows once the series' columns are known (or the series ends).
    bool read_batch(bool series_end)
    {
        // Nothing to do, or the types cannot be known yet. At the end of a series without
        // "columns" the rows are read all the same, with each cell treated as belonging to a text
        // column.
        if (batch_count == 0 || (!series_columns && !series_end))
            return true;
        batch += ']';
        // simdjson may read some bytes past the end of its input, so the buffer needs spare
        // capacity, and `iterate` is told how much there is. The reserve must follow the last
        // append, which could use that space up.
        batch.reserve(batch.size() + simdjson::SIMDJSON_PADDING);
        auto bad = [&](simdjson::error_code e) {
            return malformed(fmt::format("invalid row ({})", simdjson::error_message(e)));
        };
        od::document doc;
        if (auto e = parser
                         .iterate(simdjson::padded_string_view(
                             batch.data(), batch.size(), batch.capacity()))
                         .get(doc))
            return bad(e);
        od::array all;
        if (auto e = doc.get_array().get(all))
            return bad(e);
        // The texts in the cells are views into `batch` or the parser's own buffer. They hold only
        // until the batch is cleared or the parser starts on another, so each row is written out
        // before that.
        std::vector<Cell> cells;
        for (auto item : all) {
            od::array values;
            if (auto e = item.get_array().get(values))
                return bad(e);
            cells.clear();
            for (auto element_value : values) {
                od::value v;
                Cell c;
                if (auto e = element_value.get(v))
                    return bad(e);
                if (auto e = v.type().get(c.type))
                    return bad(e);
                simdjson::error_code e = simdjson::SUCCESS;
                switch (c.type) {
                // The type is told from the first character only; reading the value confirms that
                // the token really is null.
                case od::json_type::null: {
                    bool null = false;
                    e = v.is_null().get(null);
                    if (!e && !null)
                        e = simdjson::INCORRECT_TYPE;
                    break;
                }
                case od::json_type::boolean:
                    e = v.get_bool().get(c.boolean);
                    break;
                case od::json_type::number: {
                    // The raw token can carry trailing white space, which would make the
                    // whole-text match in `put_number` fail.
                    const std::string_view raw = v.raw_json_token();
                    const auto last = raw.find_last_not_of(" \t\n\r");
                    c.text = raw.substr(0, last == std::string_view::npos ? 0 : last + 1);
                    // Read only to prove the literal a valid number. The cell keeps the literal
                    // itself, since a double would round large integers: 9007199254740993 would
                    // become 9007199254740992.
                    double checked = 0;
                    e = v.get_double().get(checked);
                    break;
                }
                case od::json_type::string:
                    e = v.get_string().get(c.text);
                    break;
                case od::json_type::array: {
                    od::array nested;
                    e = v.get_array().get(nested);
                    if (!e)
                        e = nested.raw_json().get(c.text);
                    break;
                }
                case od::json_type::object: {
                    od::object nested;
                    e = v.get_object().get(nested);
                    if (!e)
                        e = nested.raw_json().get(c.text);
                    break;
                }
                }
                if (e)
                    return bad(e);
                // Taking the raw text of a container only finds its matching end, so its content
                // is checked separately.
                if ((c.type == od::json_type::array || c.type == od::json_type::object)
                    && !nlohmann::json::accept(c.text))
                    return bad(simdjson::TAPE_ERROR);
                cells.push_back(c);
            }
            // Happens once per series, not per batch: later batches keep the types of the first
            // row.
            if (!typed)
                type_columns(cells);
            rows.begin_row();
            // Cells beyond the known columns are kept and treated as text columns.
            for (std::size_t i = 0; i < cells.size(); ++i)
                put_value(rows, cells[i], i < types.size() ? std::string_view(types[i]) : "text");
            rows.end_row();
        }
        batch.clear();
        batch_count = 0;
        return true;
    }
};

InfluxqlReader::InfluxqlReader(std::optional<std::uint64_t> row_budget, bool end_when_full)
    : impl_(std::make_unique<Impl>())
{
    impl_->budget = row_budget;
    impl_->end_when_full = end_when_full;
    // The reader gets a reference to `*impl_`, so that must exist first. `impl_` is also declared
    // first in the class, and the reader is therefore destroyed before the handler it refers to.
    reader_ = std::make_unique<tarvo_base::json_stream::Reader>(
        *impl_, max_json_depth, max_value_bytes);
}

// Defined here because destroying the two pointers needs the complete types, which the header only
// declares.
InfluxqlReader::~InfluxqlReader() = default;

// Once the budget has ended the reading, further pieces are refused without reaching the reader.
bool InfluxqlReader::feed(std::string_view piece)
{
    return !impl_->full && reader_->feed(piece);
}

bool InfluxqlReader::full() const
{
    return impl_->full;
}

tarvo_base::Result<InfluxqlReader::Read, InfluxParseError> InfluxqlReader::finish()
{
    auto& m = *impl_;
    // After a stop at the budget the document is incomplete by design, so the reader is not asked
    // to finish. `close_open` may still fail on the waiting rows; it leaves that in `failure`,
    // which is tested next. A failure set by a handler goes before the reader's own error.
    if (m.full)
        m.close_open();
    else if (!m.failure && !reader_->finish())
        m.malformed(reader_->error());
    if (m.failure)
        return tarvo_base::fail(std::move(*m.failure));
    if (!m.document_object || !m.results_array)
        return tarvo_base::fail(
            InfluxParseError { InfluxParseError::Kind::Malformed, "missing 'results' array" });
    if (m.element < 0)
        return tarvo_base::fail(
            InfluxParseError { InfluxParseError::Kind::Malformed, "empty 'results' array" });
    Read out;
    out.cut = m.cut;
    // Statements that returned no series are a success with no columns and no rows.
    if (m.kept == 0)
        return out;
    // The leading cells are known now: a statement index when several statements kept series,
    // a series name where a statement holds several series.
    const bool indexed = m.kept != 1;
    auto several = [&](std::int64_t element) {
        return std::find(m.several.begin(), m.several.end(), static_cast<std::size_t>(element))
            != m.several.end();
    };
    const bool first_named = !m.segments.empty() && several(m.segments.front().element);
    if (indexed)
        out.result.columns.push_back(
            result_column("statement_index", "integer", ColumnKind::Integer, false));
    if (first_named)
        out.result.columns.push_back(result_column("_series", "text", ColumnKind::Text, false));
    for (auto& c : m.columns)
        out.result.columns.push_back(std::move(c));
    // No leading cells are needed, so the rows are moved instead of copied one by one.
    if (!indexed && m.several.empty()) {
        out.rows = std::move(m.rows);
        return out;
    }
    for (const auto& s : m.segments) {
        std::vector<Value> prefix;
        // The position in "results", not a count of the kept statements: if the second of three
        // returned no series, the indexes are 0 and 2.
        if (indexed)
            prefix.push_back(Value::integer(s.element));
        if (several(s.element))
            prefix.push_back(Value::text(s.name));
        for (std::size_t r = s.first; r < s.end; ++r)
            out.rows.append_prefixed(prefix, m.rows, r);
    }
    return out;
}

} // namespace tarvo_db_influxdb::driver

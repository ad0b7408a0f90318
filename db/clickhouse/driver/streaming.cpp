// JSONCompact answers read as they arrive: the document's outer structure by the streaming
// reader of tarvo-base, the rows of "data" gathered into batches of their text and read with
// simdjson, each cell converted by its column's type as it is met and written straight into
// packed rows. Full batches are read on threads of their own while the next ones arrive, a few
// at a time, and their rows reach the caller's sink in order, one chunk per batch, on the thread
// that feeds the reader. A large answer is held neither as text nor as a tree of JSON values nor
// as a value object per cell.
// Once a line of "data" ends right after a row and its comma, the rows are gathered a line at a
// time instead, without looking at their bytes here (a raw line feed is never inside a JSON
// string): a batch is whole lines ending in a comma, and reading it as an array, with nothing
// left after the array, checks that it ended after a row. A batch that cannot be read so (the end
// of "data", rows over several lines, a malformed row) and everything after it goes through the
// streaming reader as before, which then gives the same rows or the same error.

#include "db/clickhouse/driver/connection.hpp"
#include "db/clickhouse/driver/errors.hpp"
#include "db/clickhouse/driver/types.hpp"
#include "tarvo-base/json_bounded.hpp"
#include "tarvo-base/json_stream.hpp"

#include <fmt/format.h>

#include <array>
#include <future>
#include <simdjson.h>
#include <system_error>

namespace tarvo_db_clickhouse::driver::connection {

namespace {

    namespace od = simdjson::ondemand;
    using core::DbError;
    // Row texts are read with simdjson a batch at a time, which spreads its cost per call.
    constexpr std::size_t batch_bytes = 256 * 1024;
    // Batches being read at once, each on a thread of its own, while the next ones arrive. The
    // rows reach the sink in order, so one batch that takes long holds up the rest: with eight,
    // a million rows waited a third of their transfer time for such batches.
    constexpr std::size_t batch_slots = 16;
    // The streaming reader's nesting limit, and how deep a cell of a batch gathered by lines may
    // nest before it goes through that reader instead (a row is two containers deep).
    constexpr int max_json_depth = 128;
    // The most held of one value that has not fully arrived: a value without end fails there.
    constexpr std::uint64_t max_value_bytes = 64ull << 20;
    constexpr std::size_t max_line_cell_depth = 100;
    // Lines gathered before one is known to begin between two rows, and the longest unfinished
    // line kept, before the rows go through the streaming reader again.
    constexpr int line_tries = 64;
    constexpr std::size_t max_carried_line = 4 * batch_bytes;

    DbError invalid(std::string_view why)
    {
        return DbError::query(core::FormattedError::create(
            fmt::format("Invalid JSONCompact response from ClickHouse: {}", why)));
    }

    // A whole JSON value as text, checked by the document model.
    bool well_formed(std::string_view json)
    {
        return nlohmann::json::accept(json);
    }

    // A JSON integer literal of at most 19 digits, whose grammar needs no further check.
    bool plain_integer(std::string_view s)
    {
        if (!s.empty() && s.front() == '-')
            s.remove_prefix(1);
        if (s.empty() || s.size() > 19 || (s.front() == '0' && s.size() > 1))
            return false;
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // One cell as its column's conversion takes it. A nested cell deeper than
    // `max_cell_depth` fails when that is not zero.
    simdjson::error_code read_cell(od::value& v, types::Cell& cell, std::size_t max_cell_depth)
    {
        od::json_type type;
        if (auto e = v.type().get(type))
            return e;
        switch (type) {
        case od::json_type::null: {
            bool null = false;
            if (auto e = v.is_null().get(null))
                return e;
            return null ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
        }
        case od::json_type::boolean:
            cell.kind = types::Cell::Kind::Bool;
            return v.get_bool().get(cell.boolean);
        case od::json_type::number: {
            cell.kind = types::Cell::Kind::Number;
            std::string_view raw = v.raw_json_token();
            const auto end = raw.find_last_not_of(" \t\n\r");
            cell.text = raw.substr(0, end == std::string_view::npos ? 0 : end + 1);
            if (plain_integer(cell.text))
                return simdjson::SUCCESS;
            double checked = 0; // the literal's grammar
            return v.get_double().get(checked);
        }
        case od::json_type::string:
            cell.kind = types::Cell::Kind::String;
            return v.get_string().get(cell.text);
        case od::json_type::array:
        case od::json_type::object: {
            cell.kind = types::Cell::Kind::Nested;
            simdjson::error_code e = simdjson::SUCCESS;
            if (type == od::json_type::array) {
                od::array nested;
                e = v.get_array().get(nested);
                if (!e)
                    e = nested.raw_json().get(cell.text);
            } else {
                od::object nested;
                e = v.get_object().get(nested);
                if (!e)
                    e = nested.raw_json().get(cell.text);
            }
            if (e)
                return e;
            // Rows gathered as text have had no nesting limit checked yet.
            if (max_cell_depth
                && tarvo_base::json_bounded::nests_deeper(
                    cell.text, int(std::min<std::size_t>(max_cell_depth, INT32_MAX))))
                return simdjson::DEPTH_ERROR;
            return well_formed(cell.text) ? simdjson::SUCCESS : simdjson::TAPE_ERROR;
        }
        }
        return simdjson::INCORRECT_TYPE;
    }

    // The rows of an array of rows, each cell converted by its column's type as it is met and
    // written into `out`. `width` tells a row of the wrong width from a text that does not read
    // as rows.
    std::optional<DbError> read_rows(const std::vector<types::ClickHouseType>& parsed,
        const std::vector<types::ConversionKind>& kinds, od::document& doc, query::PackedRows& out,
        std::size_t max_cell_depth, bool* width)
    {
        auto malformed = [](simdjson::error_code e) {
            return invalid(
                fmt::format("the rows could not be read ({})", simdjson::error_message(e)));
        };
        od::array all;
        if (auto e = doc.get_array().get(all))
            return malformed(e);
        for (auto item : all) {
            od::array cells;
            if (auto e = item.get_array().get(cells))
                return malformed(e);
            std::size_t at = 0;
            out.begin_row();
            for (auto element : cells) {
                od::value v;
                if (auto e = element.get(v))
                    return malformed(e);
                types::Cell cell;
                if (auto e = read_cell(v, cell, max_cell_depth))
                    return malformed(e);
                if (at < parsed.size())
                    types::put_cell(cell, parsed[at], kinds[at], out);
                ++at;
            }
            out.end_row();
            if (at != parsed.size()) {
                if (width)
                    *width = true;
                return DbError::query(core::FormattedError::create(fmt::format(
                    "Invalid JSONCompact row width from ClickHouse: expected {}, received {}",
                    parsed.size(), at)));
            }
        }
        return std::nullopt;
    }

    // Row texts gathered for one read, and what reading them gave.
    struct Batch {
        std::string text; // "[row,row,...": a JSON array once closed
        std::size_t count = 0;
        // Gathered by lines: `text` holds them up to their last comma, `tail` that comma and
        // what followed it.
        bool lines = false;
        std::string tail;
        std::uint64_t line_feeds = 0; // in `text`, counted while it is read
        query::PackedRows rows;
        std::optional<DbError> failure;
        od::parser parser;
        // Last, so that a read still running ends before the rest of the batch goes.
        std::future<void> reading;
    };

} // namespace

struct CompactReader::Impl : tarvo_base::json_stream::Handler {
    const core::Connection::PackedSink* sink = nullptr;
    tarvo_base::json_stream::Reader* reader = nullptr;
    enum class Lines { Untried, On, Off } lines = Lines::Untried;
    int tries = 0;
    std::string carry; // the unfinished last line, while rows are gathered by lines
    std::optional<DbError> failure;
    bool refused = false; // by the sink
    bool array_form = false;
    int member = -1; // position of the member at depth 1 in the array form
    std::string member_key; // the member being read in the object form
    std::vector<std::string> seen;
    enum class Section { None, Meta, Data, Other } section = Section::None;
    bool meta_done = false;
    std::vector<std::string> names, type_texts;
    std::vector<types::ClickHouseType> parsed;
    std::vector<types::ConversionKind> kinds;
    query::PackedRows rows; // every row, when there is no sink
    // The batch being filled is `batches[current]`; the ones after it, in turn, are being read.
    // Last, so that their reads end before the columns they read by go.
    std::size_t current = 0;
    std::array<Batch, batch_slots> batches;

    bool stop(DbError e)
    {
        if (!failure)
            failure = std::move(e);
        return false;
    }

    bool counted = false; // the array form's member was counted by `enter` already

    bool enter(int depth, bool object) override
    {
        if (depth == 0) {
            array_form = !object;
            return true;
        }
        if (depth == 1) {
            if (array_form && !counted)
                ++member;
            counted = false;
            const Section s = section_of_member();
            if ((s == Section::Meta || s == Section::Data) && !object) {
                section = s;
                return true;
            }
            counted = true; // taken whole, refused or checked in `value`
            return false;
        }
        return false; // columns and rows are read whole
    }

    Section section_of_member()
    {
        if (array_form)
            return member == 0 ? Section::Meta : member == 1 ? Section::Data : Section::Other;
        if (member_key == "meta")
            return Section::Meta;
        if (member_key == "data")
            return Section::Data;
        return Section::Other;
    }

    bool leave(int depth, bool) override
    {
        if (depth == 1) {
            if (section == Section::Meta && !finish_meta())
                return false;
            if (section == Section::Data && !drain())
                return false;
            section = Section::None;
        }
        return true;
    }

    bool key(int depth, std::string_view name) override
    {
        if (depth != 1)
            return true;
        member_key = name;
        if (std::find(seen.begin(), seen.end(), member_key) != seen.end())
            return stop(invalid(fmt::format("duplicate field `{}`", member_key)));
        seen.push_back(member_key);
        return true;
    }

    bool value(int depth, std::string_view json) override
    {
        if (depth == 0)
            return stop(invalid("expected an object or an array"));
        if (depth == 1) {
            if (array_form && !counted)
                ++member;
            counted = false;
            // A member taken whole: "meta" or "data" of the wrong shape, or any other member.
            switch (section_of_member()) {
            case Section::Meta:
                return stop(invalid("`meta` must be an array"));
            case Section::Data:
                return stop(invalid("`data` must be an array"));
            default:
                if (!well_formed(json))
                    return stop(invalid("malformed value of `" + member_key + "`"));
                if (!array_form && member_key == "exception")
                    return written_exception(json);
                return true;
            }
        }
        if (section == Section::Meta)
            return column(json);
        if (section == Section::Data)
            return row(json);
        return true;
    }

    // Newer servers write a failure after some rows into the answer itself, as its member
    // "exception": the statement failed, whatever rows came before.
    bool written_exception(std::string_view json)
    {
        const auto text = nlohmann::json::parse(json, nullptr, false);
        const std::string message = text.is_string() ? text.get<std::string>() : std::string(json);
        return stop(error_formatter::into_query_error(http::ClickHouseHttpError {
            http::ClickHouseHttpError::Status { message, std::nullopt, 200 } }));
    }

    bool column(std::string_view json)
    {
        // Repeated members of a column are refused: the document model keeps the last.
        bool repeated = false;
        std::vector<std::string> keys;
        auto callback = [&](int d, nlohmann::json::parse_event_t event, nlohmann::json& v) {
            if (d == 1 && event == nlohmann::json::parse_event_t::key) {
                const auto k = v.get<std::string>();
                repeated = repeated || std::find(keys.begin(), keys.end(), k) != keys.end();
                keys.push_back(k);
            }
            return true;
        };
        auto c = nlohmann::json::parse(json, callback, false);
        if (c.is_discarded())
            return stop(invalid("malformed column"));
        if (repeated)
            return stop(invalid("duplicate field in a column"));
        std::string name, type;
        if (auto why = read_column(c, name, type))
            return stop(invalid(*why));
        names.push_back(std::move(name));
        type_texts.push_back(std::move(type));
        return true;
    }

    bool finish_meta()
    {
        for (const auto& t : type_texts) {
            parsed.push_back(types::parse_clickhouse_type(t));
            kinds.push_back(types::conversion_kind(parsed.back()));
        }
        meta_done = true;
        // Rows that came before the columns are read now.
        return drain();
    }

    bool feed(std::string_view piece)
    {
        if (lines == Lines::On)
            return feed_lines(piece);
        if (lines == Lines::Off || !meta_done || section != Section::Data)
            return reader->feed(piece);
        // Inside "data": a line at a time, until one ends between two rows.
        while (!piece.empty()) {
            const auto end = piece.find('\n');
            if (end == std::string_view::npos)
                return reader->feed(piece);
            if (!reader->feed(piece.substr(0, end + 1)))
                return false;
            piece.remove_prefix(end + 1);
            if (section == Section::Data && reader->at_element(2)) {
                lines = Lines::On;
                // The rows gathered so far are read first, as a batch of their own.
                if (batches[current].count && !start_reading())
                    return false;
                return feed_lines(piece);
            }
            if (section != Section::Data || ++tries >= line_tries) {
                lines = Lines::Off;
                return reader->feed(piece);
            }
        }
        return true;
    }

    // Whole lines join the batch being filled; the unfinished last one waits for the rest.
    bool feed_lines(std::string_view piece)
    {
        const auto end = piece.rfind('\n');
        if (end == std::string_view::npos) {
            carry.append(piece);
            return carry.size() <= max_carried_line || leave_lines({});
        }
        Batch& b = batches[current];
        if (b.text.empty()) {
            b.text = '[';
            b.lines = true;
        }
        b.text += carry;
        b.text.append(piece.substr(0, end + 1));
        carry.assign(piece.substr(end + 1));
        if (b.text.size() < batch_bytes)
            return true;
        // The batch is read up to its last comma, which must end it.
        const auto last = b.text.find_last_not_of(" \t\n\r");
        if (last == 0 || b.text[last] != ',')
            return leave_lines({});
        b.tail.assign(b.text, last);
        b.text.resize(last);
        b.count = 1;
        return start_reading();
    }

    // The text a batch gathered by lines was made of.
    static std::string lines_of(const Batch& b)
    {
        if (b.text.empty())
            return {};
        // Once closed, the text has the opening bracket and the closing one of `close`.
        const std::size_t closing = b.count ? 1 : 0;
        return b.text.substr(1, b.text.size() - 1 - closing) + b.tail;
    }

    static void clear(Batch& b)
    {
        b.text.clear();
        b.tail.clear();
        b.count = 0;
        b.lines = false;
        b.line_feeds = 0;
        b.failure.reset();
        b.rows = {};
    }

    // Rows are no longer gathered by lines: the batches read so far are passed on, and from
    // the first that could not be read on (`first`, when the one taken last is it), the text
    // goes through the streaming reader.
    bool leave_lines(std::string first)
    {
        lines = Lines::Off;
        std::vector<std::string> rest;
        if (!first.empty())
            rest.push_back(std::move(first));
        for (std::size_t k = 1; k < batch_slots; ++k) {
            Batch& b = batches[(current + k) % batch_slots];
            if (b.reading.valid())
                b.reading.get();
            if (b.count == 0)
                continue;
            if (rest.empty() && (!b.lines || !b.failure)) {
                if (!take(b))
                    return false;
                continue;
            }
            rest.push_back(lines_of(b));
            clear(b);
        }
        rest.push_back(lines_of(batches[current]));
        clear(batches[current]);
        rest.push_back(std::move(carry));
        carry.clear();
        for (const auto& text : rest)
            if (!text.empty() && !reader->feed(text))
                return false;
        return true;
    }

    /// The end of the body: what was gathered by lines and not read goes through the reader.
    bool finish_lines() { return lines != Lines::On || leave_lines({}); }

    bool row(std::string_view json)
    {
        if (json.front() != '[')
            return stop(invalid("a row must be an array"));
        Batch& b = batches[current];
        b.text += b.count ? ',' : '[';
        b.text.append(json);
        ++b.count;
        if (b.text.size() >= batch_bytes && meta_done)
            return start_reading();
        return true;
    }

    static void close(Batch& b)
    {
        b.text += ']';
        b.text.reserve(b.text.size() + simdjson::SIMDJSON_PADDING);
    }

    // The full batch is read on a thread of its own; the next slot is taken back for filling.
    bool start_reading()
    {
        Batch& b = batches[current];
        close(b);
        try {
            b.reading = std::async(std::launch::async, [this, &b] { b.failure = read(b); });
        } catch (const std::system_error&) {
            b.failure = read(b); // no thread to be had: read here
        }
        current = (current + 1) % batch_slots;
        return take(batches[current]);
    }

    // Every row gathered so far, in order: the batches being read, then the one being filled,
    // read here.
    bool drain()
    {
        if (!meta_done)
            return true;
        for (std::size_t k = 1; k <= batch_slots; ++k) {
            Batch& b = batches[(current + k) % batch_slots];
            if (k == batch_slots && b.count > 0) {
                close(b);
                b.failure = read(b);
            }
            if (!take(b))
                return false;
        }
        return true;
    }

    // A batch's rows, once read, go to the sink (or join the result); its slot is free again.
    bool take(Batch& b)
    {
        if (b.reading.valid())
            b.reading.get();
        if (b.count == 0)
            return true;
        if (b.lines) {
            if (b.failure) {
                std::string text = lines_of(b);
                clear(b);
                return leave_lines(std::move(text));
            }
            reader->pass(std::string_view(b.text).substr(1, b.text.size() - 2), b.line_feeds);
            reader->pass(
                b.tail, static_cast<std::uint64_t>(std::count(b.tail.begin(), b.tail.end(), '\n')));
            b.tail.clear();
            b.lines = false;
            b.line_feeds = 0;
        }
        b.text.clear();
        b.count = 0;
        if (b.failure) {
            auto e = std::move(*b.failure);
            b.failure.reset();
            return stop(std::move(e));
        }
        query::PackedRows got = std::move(b.rows);
        b.rows = {};
        if (!sink) {
            rows.splice(std::move(got));
            return true;
        }
        if (got.empty())
            return true;
        auto taken = (*sink)(std::move(got));
        if (!taken) {
            refused = !failure;
            return stop(std::move(taken.error()));
        }
        return true;
    }

    // Reads a closed batch into its rows; touches nothing but the batch and the column types.
    std::optional<DbError> read(Batch& b) const
    {
        od::document doc;
        if (auto e = b.parser
                         .iterate(simdjson::padded_string_view(
                             b.text.data(), b.text.size(), b.text.capacity()))
                         .get(doc))
            return invalid(
                fmt::format("the rows could not be read ({})", simdjson::error_message(e)));
        if (b.lines)
            b.line_feeds
                = static_cast<std::uint64_t>(std::count(b.text.begin(), b.text.end(), '\n'));
        auto failed
            = read_rows(parsed, kinds, doc, b.rows, b.lines ? max_line_cell_depth : 0, nullptr);
        // Lines up to a comma may reach past the end of "data" into the members after it, whose
        // lines end in commas too: the array then closes before the text does.
        const char* left = nullptr;
        if (!failed && b.lines && doc.current_location().get(left) == simdjson::SUCCESS)
            failed = invalid("the rows end inside the batch");
        // The rows are kept in blocks of their own size, so that they are passed on uncopied.
        b.rows.shrink_to_fit();
        return failed;
    }
};

CompactReader::CompactReader(const core::Connection::PackedSink* sink)
    : impl_(std::make_unique<Impl>())
    , reader_(std::make_unique<tarvo_base::json_stream::Reader>(
          *impl_, max_json_depth, max_value_bytes))
{
    impl_->sink = sink;
    impl_->reader = reader_.get();
}

CompactReader::~CompactReader() = default;

bool CompactReader::refused_by_sink() const
{
    return impl_->refused;
}

bool CompactReader::feed(std::string_view piece)
{
    if (!blank_)
        return impl_->feed(piece);
    // Only a body that holds something besides white space is a document.
    const auto at = piece.find_first_not_of(" \t\n\f\r");
    if (at == std::string_view::npos)
        return true;
    blank_ = false;
    // A form feed is white space here but not in JSON; before the document it is left out.
    return impl_->feed(piece.substr(at));
}

DbResult<query::QueryResult> CompactReader::finish(
    const http::HeaderMap& headers, query::Elapsed elapsed)
{
    if (impl_->failure)
        return tarvo_base::fail(std::move(*impl_->failure));
    if (blank_)
        return statement_result(headers, elapsed);
    if (!impl_->finish_lines() || !reader_->finish()) {
        if (impl_->failure)
            return tarvo_base::fail(std::move(*impl_->failure));
        return tarvo_base::fail(invalid(reader_->error()));
    }
    if (!impl_->meta_done) {
        // An answer without "meta" has no columns; rows of it are refused by their width.
        impl_->meta_done = true;
        if (!impl_->drain())
            return tarvo_base::fail(std::move(*impl_->failure));
    }
    auto shape = TRY(table_result(impl_->names, impl_->type_texts, {}, elapsed));
    if (!impl_->sink) {
        shape.rows.reserve(impl_->rows.size());
        for (const auto& row : impl_->rows)
            shape.rows.push_back(row.values());
    }
    return shape;
}

struct RowLineReader::Impl {
    std::vector<types::ClickHouseType> parsed;
    std::vector<types::ConversionKind> kinds;
    od::parser parser;
    std::string text;

    // The lines as one array, read into `out`; whether it gave one row a line.
    bool read(const std::vector<std::string_view>& lines, query::PackedRows& out,
        std::optional<DbError>& failure)
    {
        std::size_t size = 2 + lines.size();
        for (const auto& line : lines)
            size += line.size();
        text.clear();
        text.reserve(size + simdjson::SIMDJSON_PADDING);
        text += '[';
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i)
                text += ',';
            text.append(lines[i]);
        }
        text += ']';
        od::document doc;
        if (parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.capacity()))
                .get(doc))
            return false;
        bool width = false;
        auto failed = read_rows(parsed, kinds, doc, out, max_line_cell_depth_of_row, &width);
        if (failed && !width)
            return false;
        // A line holding more than one row, or anything after the array, is no row line.
        const char* left = nullptr;
        if (!failed && doc.current_location().get(left) == simdjson::SUCCESS)
            return false;
        if (out.size() != lines.size())
            return false;
        if (failed && !failure)
            failure = std::move(failed);
        return true;
    }

    // A row line nests at most as deep as the streaming reader allows a document: its cells
    // one level less.
    static constexpr std::size_t max_line_cell_depth_of_row = max_json_depth - 1;
};

RowLineReader::RowLineReader(const std::vector<std::string>& type_texts)
    : impl_(std::make_unique<Impl>())
{
    for (const auto& t : type_texts) {
        impl_->parsed.push_back(types::parse_clickhouse_type(t));
        impl_->kinds.push_back(types::conversion_kind(impl_->parsed.back()));
    }
}

RowLineReader::~RowLineReader() = default;

std::size_t RowLineReader::read(const std::vector<std::string_view>& lines, query::PackedRows& rows)
{
    // All the lines at once; when they do not read so, one at a time to find the first that is
    // no row.
    query::PackedRows got;
    if (impl_->read(lines, got, width_failure)) {
        rows.splice(std::move(got));
        return lines.size();
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        query::PackedRows one;
        if (!impl_->read({ lines[i] }, one, width_failure))
            return i;
        rows.splice(std::move(one));
    }
    return lines.size();
}

} // namespace tarvo_db_clickhouse::driver::connection

/*
 * Turns the JSON answer to a batch request into statement results while its bytes are still
 * arriving. Pieces go through `feed` to a streaming reader, which calls back into `enter`, `key`,
 * `value` and `leave`; these build a small document on a stack of open nodes, but divert each row
 * to `RowReader`, which makes values of it directly. Row lists are kept beside the document in
 * order of arrival, and `finish` later joins them to their statements by that order. So `finish`
 * comes last, after the pieces have been fed, and it also hands the stream its baton, base address
 * and autocommit state.
 */
#include "db/turso/driver/hrana_answer.hpp"

#include "tarvo-base/json_bounded.hpp"

#include <array>
#include <charconv>

namespace tarvo_db_turso::driver::connection {

using json = nlohmann::json;
using tarvo_base::fail;
using K = ClientError::Kind;

namespace {

    constexpr std::string_view base64_alphabet
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    /// Standard or unpadded base64; none on any other character.
    std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text)
    {
        // Maps each byte to its 6-bit value; -1 marks bytes outside the alphabet, so whitespace or
        // an inner '=' makes the whole text invalid.
        std::array<int, 256> table {};
        table.fill(-1);
        for (std::size_t i = 0; i < base64_alphabet.size(); ++i)
            table[static_cast<unsigned char>(base64_alphabet[i])] = static_cast<int>(i);
        while (!text.empty() && text.back() == '=')
            text.remove_suffix(1);
        std::vector<std::uint8_t> out;
        out.reserve(text.size() * 3 / 4);
        // `acc` shifts in 6 bits per character and a byte is taken whenever 8 or more are waiting.
        // "TWE" gives 6, then 12 bits (byte 0x4D, 4 left), then 10 (byte 0x61, 2 left): "Ma". The
        // leftover bits are dropped. Old high bits shift out of the unsigned accumulator
        // harmlessly, since fewer than 14 are ever needed.
        std::uint32_t acc = 0;
        int bits = 0;
        for (char c : text) {
            const int v = table[static_cast<unsigned char>(c)];
            if (v < 0)
                return std::nullopt;
            acc = (acc << 6) | static_cast<std::uint32_t>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
            }
        }
        return out;
    }

    /// Reads one row, a list of cells ({"type":..,"value":..} or {"type":"blob","base64":..}),
    /// straight into values.
    class RowReader {
    public:
        std::vector<Value> cells;
        bool bad = false;

        bool null()
        {
            // A null or boolean member is accepted but stored nowhere: a "null" cell needs no
            // value, while any other type then lacks one and is refused when the cell closes.
            return scalar([](Cell&) {});
        }
        bool boolean(bool)
        {
            return scalar([](Cell&) {});
        }
        bool number_integer(json::number_integer_t v)
        {
            return scalar([v](Cell& c) { c.integer = v; });
        }
        bool number_unsigned(json::number_unsigned_t v)
        {
            // Non-negative integers arrive here. One above INT64_MAX, such as 9223372036854775808,
            // is kept as a double: a "float" cell can use it, an "integer" cell is refused rather
            // than wrapped.
            return scalar([v](Cell& c) {
                if (v <= static_cast<json::number_unsigned_t>(INT64_MAX))
                    c.integer = static_cast<std::int64_t>(v);
                else
                    c.real = static_cast<double>(v);
            });
        }
        bool number_float(json::number_float_t v, const json::string_t&)
        {
            return scalar([v](Cell& c) { c.real = v; });
        }
        bool string(json::string_t& v)
        {
            // Any text member other than "type" lands in `text`, so "value" and "base64" share one
            // slot, and `cell_value` decides by the type how to read it.
            return scalar([this, &v](Cell& c) {
                if (key_ == "type")
                    c.type = std::move(v);
                else
                    c.text = std::move(v);
            });
        }
        bool binary(json::binary_t&) { return refuse(); }
        bool start_object(std::size_t)
        {
            // The depth test allows a cell only directly in the row's list; resetting the cell
            // keeps members of the previous one from leaking into it.
            if (depth_++ != 1)
                return refuse();
            cell_ = Cell {};
            return true;
        }
        bool key(json::string_t& k)
        {
            key_ = k;
            return true;
        }
        bool end_object()
        {
            --depth_;
            auto v = cell_value();
            if (!v)
                return refuse();
            cells.push_back(std::move(*v));
            key_.clear();
            return true;
        }
        bool start_array(std::size_t) { return depth_++ == 0 ? true : refuse(); }
        bool end_array()
        {
            --depth_;
            return true;
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
        {
            return false;
        }

    private:
        // Holds the members as they come, in whatever order; they are judged together at the
        // closing brace, because "type" may follow the value it describes.
        struct Cell {
            std::string type;
            std::optional<std::string> text;
            std::optional<std::int64_t> integer;
            std::optional<double> real;
        };

        bool refuse()
        {
            bad = true;
            return false;
        }
        template <typename F> bool scalar(F set)
        {
            // A member of a cell; anything else in a row has an unknown form.
            if (depth_ != 2)
                return refuse();
            set(cell_);
            return true;
        }

        std::optional<Value> cell_value()
        {
            auto& c = cell_;
            if (c.type == "null")
                return Value::null();
            if (c.type == "integer") {
                if (c.integer)
                    return Value::integer(*c.integer);
                if (!c.text)
                    return std::nullopt;
                std::int64_t n = 0;
                const auto& t = *c.text;
                // The whole text must be a number in range: an empty text, "12a" or one past 64
                // bits is refused, not cut short or clamped.
                const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
                if (ec != std::errc() || end != t.data() + t.size())
                    return std::nullopt;
                return Value::integer(n);
            }
            if (c.type == "float") {
                if (c.real)
                    return Value::floating(*c.real);
                // JSON writes a whole float such as 3 without a fraction, so it was stored as an
                // integer and is widened here.
                if (c.integer)
                    return Value::floating(static_cast<double>(*c.integer));
                return std::nullopt;
            }
            if (c.type == "text")
                return c.text ? std::optional(Value::text(std::move(*c.text))) : std::nullopt;
            if (c.type == "blob") {
                if (!c.text)
                    return std::nullopt;
                auto bytes = base64_decode(*c.text);
                return bytes ? std::optional(Value::bytes(std::move(*bytes))) : std::nullopt;
            }
            return std::nullopt;
        }

        int depth_ = 0;
        std::string key_;
        Cell cell_;
    };

    /// A member's text, or empty when it is missing or not a text (never throws).
    std::string text_member(const json& object, const char* key)
    {
        if (!object.is_object())
            return {};
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    // The reference points into `object`, or to one shared null value when the member is missing,
    // so `object` must outlive it.
    const json& member(const json& object, const char* key)
    {
        static const json none;
        if (!object.is_object())
            return none;
        const auto it = object.find(key);
        return it == object.end() ? none : *it;
    }

    // Whole mebibytes are shortened: 67108864 becomes "64 MiB", while 1000 stays "1000 bytes".
    std::string in_mib(std::uint64_t bytes)
    {
        return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                       : std::to_string(bytes) + " bytes";
    }

    // Builds one statement's result. `next` is the index of the first row list not yet handed out,
    // shared across the calls for one answer, so step results must be visited in document order.
    ClientResult<StatementResult> statement_result(const json& r,
        std::vector<std::vector<std::vector<Value>>>& row_lists,
        const std::vector<std::uint64_t>& dropped, std::size_t& next)
    {
        if (!r.is_object())
            return fail(malformed_answer("a statement result is not an object"));
        StatementResult out;
        if (auto cols = r.find("cols"); cols != r.end()) {
            if (!cols->is_array())
                return fail(malformed_answer("columns are not a list"));
            for (const auto& c : *cols) {
                // A column without a usable name is still added, with an empty one, so that
                // columns keep their positions relative to the cells.
                ClientColumn col;
                if (c.is_object()) {
                    if (auto n = c.find("name"); n != c.end() && n->is_string())
                        col.name = n->get<std::string>();
                    if (auto d = c.find("decltype"); d != c.end() && d->is_string())
                        col.decltype_ = d->get<std::string>();
                }
                out.columns.push_back(std::move(col));
            }
        }
        if (auto rows = r.find("rows"); rows != r.end()) {
            // The reader took the cells out and left an empty list in their place.
            if (!rows->is_array() || next >= row_lists.size())
                return fail(malformed_answer("rows are not a list"));
            // Only a result that has a "rows" member uses up a list; advancing for the others
            // would give later statements the wrong rows. `dropped` has the same index, as both
            // grow together in `enter`.
            out.rows_dropped = dropped[next];
            out.rows = std::move(row_lists[next++]);
        }
        if (auto n = r.find("affected_row_count"); n != r.end() && n->is_number_unsigned())
            out.affected_row_count = n->get<std::uint64_t>();
        if (auto id = r.find("last_insert_rowid"); id != r.end()) {
            // The row id may be a text or a number. One that does not parse completely leaves the
            // field empty instead of failing the statement.
            if (id->is_string()) {
                std::int64_t n = 0;
                const auto& s = id->get_ref<const std::string&>();
                const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
                if (ec == std::errc() && end == s.data() + s.size())
                    out.last_insert_rowid = n;
            } else if (id->is_number_integer()) {
                out.last_insert_rowid = id->get<std::int64_t>();
            }
        }
        return out;
    }

    /// The autocommit answer comes after the batch; it is read first, since a failed batch
    /// leaves the stream in whatever state its statements put it.
    void read_autocommit(const json& results, std::optional<bool>& autocommit)
    {
        // Expects the batch at index 0 and the autocommit answer at index 1. When the latter is
        // missing or not ok, `autocommit` keeps the caller's value.
        if (results.size() < 2)
            return;
        const auto& r = results[1];
        if (text_member(r, "type") != "ok")
            return;
        const auto resp = r.find("response");
        if (resp != r.end() && resp->is_object())
            if (auto a = resp->find("is_autocommit"); a != resp->end() && a->is_boolean())
                autocommit = a->get<bool>();
    }

    /// The first failed step decides; the steps after it did not run.
    std::optional<ClientError> failed_step(const json& result, std::size_t statements)
    {
        const auto step_errors = result.find("step_errors");
        if (step_errors == result.end() || !step_errors->is_array())
            return std::nullopt;
        for (std::size_t i = 0; i < step_errors->size(); ++i)
            if (const auto& e = (*step_errors)[i]; !e.is_null()) {
                auto inner = server_error(e);
                // A lone statement's error is returned as it is; in a larger batch it is wrapped
                // with its position. Errors of [null, {...}, null] for three statements give a
                // `Batch` failure with `statement` 1.
                if (statements <= 1)
                    return inner;
                ClientError outer = ClientError::of(K::Batch, inner.message);
                outer.statement = i;
                outer.inner = std::make_shared<const ClientError>(std::move(inner));
                return outer;
            }
        return std::nullopt;
    }

} // namespace

ClientError malformed_answer(std::string what)
{
    return ClientError::of(K::Transport, "The server's answer could not be read: " + what);
}

ClientError server_error(const json& e)
{
    std::string message = "The server reported an error";
    std::string code;
    if (e.is_object()) {
        if (auto m = e.find("message"); m != e.end() && m->is_string())
            message = m->get<std::string>();
        if (auto c = e.find("code"); c != e.end() && c->is_string())
            code = c->get<std::string>();
    }
    // The kind is read before the message moves: arguments are evaluated in no fixed order.
    const auto kind = kind_of_server_error(code, message);
    return ClientError::of(kind, std::move(message));
}

// `max_held` is used twice: `hold` applies it to the sum of the document, and the reader gets it
// as its own limit, reported in `finish_document` as a value too long.
AnswerStream::AnswerStream(
    std::optional<std::uint64_t> keep_rows, std::uint64_t max_held, EndWhenFull end)
    : keep_rows_(keep_rows)
    , max_held_(max_held)
    , end_(end)
    , reader_(std::make_unique<tarvo_base::json_stream::Reader>(
          *this, tarvo_base::json_bounded::MAX_DEPTH, max_held))
{
}

AnswerStream::~AnswerStream() = default;

bool AnswerStream::stop(std::string why)
{
    // The first reason wins, since later failures may merely follow from it. The false result lets
    // a callback return this call directly.
    if (error_.empty())
        error_ = std::move(why);
    return false;
}

bool AnswerStream::hold(std::size_t bytes)
{
    // Each node of the document costs its text and about as much again in bookkeeping.
    held_ += bytes + 64;
    if (held_ <= max_held_)
        return true;
    return stop("it holds more than " + in_mib(max_held_) + " besides its rows");
}

// Adds a node to the innermost open container and returns where it now lives. `stack_` keeps such
// pointers, which stay valid because a parent gets no new child while an earlier one is open; a
// growing list thus moves only closed siblings. A repeated key replaces the earlier value.
json* AnswerStream::place(json node)
{
    if (stack_.empty()) {
        doc_ = std::move(node);
        return &doc_;
    }
    json& parent = *stack_.back().node;
    if (parent.is_array()) {
        parent.push_back(std::move(node));
        return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(node);
    return &slot;
}

bool AnswerStream::enter(int, bool object)
{
    if (!stack_.empty() && stack_.back().kind == Kind::Rows)
        return false; // a row is taken whole and read on its own
    if (!hold(key_.size()))
        return false;
    Kind kind = Kind::Other;
    if (!stack_.empty()) {
        const Kind parent = stack_.back().kind;
        // `key_` keeps the last key read even inside a list, so it names this node only when the
        // parent is an object. Without the check, a list nested directly in "step_results" would
        // pass for another one.
        const bool keyed = stack_.back().node->is_object();
        if (!object && keyed && key_ == "step_results")
            kind = Kind::StepResults;
        else if (object && parent == Kind::StepResults)
            kind = Kind::StepResult;
        else if (!object && parent == Kind::StepResult && key_ == "rows")
            kind = Kind::Rows;
    }
    json* node = place(object ? json::object() : json::array());
    if (kind == Kind::Rows) {
        // The document gets an empty list here while the cells go to `row_lists_`. Both vectors
        // must grow together, also for a statement that returns no rows, or the indexes in
        // `statement_result` would shift.
        row_lists_.emplace_back();
        dropped_.push_back(0);
    }
    stack_.push_back({ node, kind });
    return true;
}

bool AnswerStream::leave(int, bool)
{
    stack_.pop_back();
    return true;
}

bool AnswerStream::key(int, std::string_view name)
{
    key_.assign(name);
    return true;
}

bool AnswerStream::row(std::string_view text)
{
    // The budget is shared by all statements of the batch. With 2 to keep and statements returning
    // 1 and 3 rows, the first keeps 1, the second keeps 1 and counts 2 as dropped. Past the
    // budget, rows are counted without being parsed.
    if (keep_rows_ && *keep_rows_ == 0) {
        ++dropped_.back();
        // Ending early loses whatever follows the rows, so `WithBaton` permits it only if the
        // baton has already been read; otherwise reading goes on and the rows are just counted.
        // The `contains` test comes first because `[]` would insert a missing member.
        const bool baton = doc_.is_object() && doc_.contains("baton") && doc_["baton"].is_string();
        if (end_ == EndWhenFull::Always || (end_ == EndWhenFull::WithBaton && baton)) {
            full_ = true;
            return false;
        }
        return true;
    }
    RowReader reader;
    if (!json::sax_parse(text, &reader) || reader.bad)
        return stop(reader.bad ? "a value has an unknown form" : "it is not JSON");
    row_lists_.back().push_back(std::move(reader.cells));
    if (keep_rows_)
        --*keep_rows_;
    return true;
}

bool AnswerStream::value(int, std::string_view text)
{
    // Every element of a rows list goes to `row`, even one that is no list: a bare 5 is then
    // refused by `RowReader` as an unknown form.
    if (!stack_.empty() && stack_.back().kind == Kind::Rows)
        return row(text);
    if (!hold(key_.size() + text.size()))
        return false;
    json v = tarvo_base::json_bounded::parse(text);
    if (v.is_discarded())
        return stop("it is not JSON");
    place(std::move(v));
    return true;
}

bool AnswerStream::feed(std::string_view piece)
{
    // False means that no more input is wanted, which is not necessarily a failure: after `full_`
    // the answer is still good, and `finish` tells the two apart.
    return error_.empty() && !full_ && reader_->feed(piece);
}

ClientResult<json> AnswerStream::finish_document()
{
    // An answer read up to its rows is taken as far as it came: the members after them
    // (the step's counts, its error list, the autocommit answer) are missing, as if empty.
    const bool whole = error_.empty() && (full_ || reader_->finish());
    if (!error_.empty())
        return fail(malformed_answer(error_));
    if (reader_->value_too_long())
        return fail(malformed_answer("one of its values is larger than " + in_mib(max_held_)));
    if (reader_->too_deep())
        return fail(malformed_answer(tarvo_base::json_bounded::too_deep_text()));
    if (!whole || !doc_.is_object())
        return fail(malformed_answer("it is not JSON"));
    // Moves the document out, so this can be called once per answer.
    return std::move(doc_);
}

ClientResult<std::vector<StatementResult>> AnswerStream::finish(std::size_t statements,
    std::optional<std::string>& baton, std::optional<std::string>& base_url,
    std::optional<bool>& autocommit)
{
    const json doc = TRY(finish_document());
    // The baton and base address are handed over before any error of the batch is returned,
    // because the stream needs them even when a statement failed. A baton that is present but not
    // a text clears the old one; a missing member leaves it alone.
    if (auto b = doc.find("baton"); b != doc.end())
        baton = b->is_string() ? std::optional<std::string>(b->get<std::string>()) : std::nullopt;
    if (auto u = doc.find("base_url"); u != doc.end() && u->is_string())
        base_url = u->get<std::string>();
    const auto results = doc.find("results");
    if (results == doc.end() || !results->is_array() || results->empty())
        return fail(malformed_answer("it holds no results"));
    read_autocommit(*results, autocommit);
    const auto& first = (*results)[0];
    if (!first.is_object())
        return fail(malformed_answer("a result is not an object"));
    const auto type = text_member(first, "type");
    if (type == "error")
        return fail(server_error(member(first, "error")));
    // Rows came in a batch result, which only an ok result holds: an answer read up to its rows
    // may not have reached the result's type.
    if (type != "ok" && !(full_ && type.empty()))
        return fail(malformed_answer("a result is neither ok nor an error"));
    const auto response = first.find("response");
    if (response == first.end() || !response->is_object())
        return fail(malformed_answer("an ok result has no response"));
    const auto result = response->find("result");
    if (result == response->end() || !result->is_object())
        return fail(malformed_answer("a batch response has no result"));
    const auto step_results = result->find("step_results");
    if (step_results == result->end() || !step_results->is_array())
        return fail(malformed_answer("a batch result has no step results"));
    // Must come before the step results are read: a step without a result would otherwise be
    // reported as a malformed answer, hiding the server's own error.
    if (auto failed = failed_step(*result, statements))
        return fail(std::move(*failed));
    std::vector<StatementResult> out;
    out.reserve(step_results->size());
    std::size_t next_rows = 0;
    for (const auto& r : *step_results) {
        if (r.is_null())
            return fail(malformed_answer("a statement that ran has no result"));
        out.push_back(TRY(statement_result(r, row_lists_, dropped_, next_rows)));
    }
    // Also catches an answer ended early before its last statement: if the budget runs out in the
    // rows of the first of two, only one step result exists and the batch fails here.
    if (out.size() != statements)
        return fail(malformed_answer("it answers a different number of statements"));
    return out;
}

} // namespace tarvo_db_turso::driver::connection

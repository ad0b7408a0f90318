// Statement runs of a ClickHouse connection and the shaping of their answers.

#include "db/clickhouse/driver/connection.hpp"

#include "db/clickhouse/driver/clickhouse_driver.hpp"
#include "db/clickhouse/driver/code_generation.hpp"
#include "db/clickhouse/driver/errors.hpp"
#include "db/clickhouse/driver/types.hpp"
#include "db/clickhouse/instance_catalog/instance_catalog.hpp"
#include "db/core/sql/engine_dialects.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarvo_db_clickhouse::driver::connection {

using core::DbError;
using core::FormattedError;
using Clock = std::chrono::steady_clock;

namespace {

    DbError query_error(std::string message)
    {
        return DbError::query(FormattedError::create(std::move(message)));
    }

    // Writes the time passed into out, with zero as the floor should now not lie after start.
    std::string since(Clock::time_point start, Clock::time_point now, query::Elapsed& out)
    {
        out = query::Elapsed::from(now > start ? now - start : Clock::duration::zero());
        return {};
    }

    // Bytes handed from the thread that receives an answer to the thread that reads it, at most
    // `limit` of them waiting: the receiving side waits while the reading side is behind, as the
    // network would make it wait, and gives up once the reading side has stopped.
    // Threading: one thread pushes, another pops.
    class BytePipe {
    public:
        // The limit counts bytes waiting, not pieces, and stays fixed for the life of the pipe.
        explicit BytePipe(std::size_t limit)
            : limit_(limit)
        {
        }
        /// False once the reading side has stopped.
        bool push(std::string_view bytes)
        {
            std::unique_lock lock(mutex_);
            // The limit is tested before the bytes are added, so the total can pass it by one
            // push: at one byte below the limit a 16 KiB piece is still taken whole. A stopped
            // pipe also ends the wait, or the pushing thread would sleep forever.
            room_.wait(lock, [&] { return stopped_ || waiting_ < limit_; });
            if (stopped_)
                return false;
            // Small pieces join the last one, so that the reading side wakes less often.
            if (pieces_.empty() || pieces_.back().size() >= piece_bytes)
                pieces_.emplace_back();
            // A piece is closed to more bytes once it has reached piece_bytes, so its size can end
            // up above that by part of one push.
            pieces_.back().append(bytes);
            waiting_ += bytes.size();
            // Unlocked before the notify, so that the woken thread does not run straight into a
            // held mutex.
            lock.unlock();
            ready_.notify_one();
            return true;
        }
        /// The receiving side is done: `pop` gives what is left, then nothing.
        void close()
        {
            {
                // Set under the mutex so that the change cannot fall between pop testing its
                // condition and going to sleep, which would lose the wake-up.
                std::lock_guard lock(mutex_);
                closed_ = true;
            }
            ready_.notify_one();
        }
        /// The reading side is done: what waits is dropped and `push` gives false.
        void stop()
        {
            {
                std::lock_guard lock(mutex_);
                stopped_ = true;
                pieces_.clear();
                // Has to go back to zero along with the pieces, as it is the sum of their sizes.
                waiting_ = 0;
            }
            room_.notify_one();
        }
        // Blocks until there is a piece or the pipe is closed. What was pushed before close is
        // still handed out, and nullopt follows after the last piece.
        std::optional<std::string> pop()
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return closed_ || !pieces_.empty(); });
            // The wait ended with nothing queued, which means closed.
            if (pieces_.empty())
                return std::nullopt;
            std::string bytes = std::move(pieces_.front());
            pieces_.pop_front();
            waiting_ -= bytes.size();
            lock.unlock();
            room_.notify_one();
            return bytes;
        }

    private:
        static constexpr std::size_t piece_bytes = 256 * 1024;
        const std::size_t limit_;
        std::mutex mutex_;
        // ready_ wakes pop, room_ wakes push; with one thread on each side notify_one is enough.
        std::condition_variable ready_, room_;
        std::deque<std::string> pieces_;
        // Total size of the strings in pieces_; push, pop and stop change both under the same
        // lock.
        std::size_t waiting_ = 0;
        bool closed_ = false, stopped_ = false;
    };

    // The body as the reader is given it, its last bytes kept: an older server writes an
    // exception into the body after the rows it sent, unmarked, which is looked for there
    // once the rows fail to read. After such a failure the rest of the body, as far as an
    // error's text may reach, is still received (not read) to find it.
    class BodyReading {
    public:
        // Holds a reference, so the reader must outlive this object.
        explicit BodyReading(CompactReader& reader)
            : reader_(reader)
        {
        }
        /// False once nothing more of the body is wanted.
        bool take(std::string piece)
        {
            // After the first failure the reader is fed nothing more; later pieces go to the tail
            // alone.
            if (!failed_ && !reader_.feed(piece)) {
                failed_ = true;
                // A refusal by the sink is not a fault in the body, so there is no exception text
                // to look for and receiving can end.
                if (reader_.refused_by_sink())
                    return false;
            }
            // Counts from the piece that failed onwards, that piece included, and so bounds how
            // much is still received.
            if (failed_)
                after_ += piece.size();
            kept_ += piece.size();
            tail_.push_back(std::move(piece));
            // The oldest piece goes when the others still hold enough without it. With a bound of
            // 100 and three pieces of 60, 180 - 60 = 120 lets the first go, then 120 - 60 = 60
            // keeps the other two. At least the bound's worth of final bytes is therefore there,
            // once that many have arrived.
            while (tail_.size() > 1 && kept_ - tail_.front().size() >= http::MAX_ERROR_BODY_BYTES) {
                kept_ -= tail_.front().size();
                tail_.pop_front();
            }
            return !failed_ || after_ < http::MAX_ERROR_BODY_BYTES;
        }
        /// The reader's result; a failure to read the body is the exception written into it,
        /// when there is one.
        DbResult<query::QueryResult> finish(const http::HeaderMap& headers, query::Elapsed elapsed)
        {
            auto result = reader_.finish(headers, elapsed);
            // Rows that read well and a sink that refused both keep the reader's own result.
            if (result || reader_.refused_by_sink())
                return result;
            // Joined into one text because the exception may be split across pieces.
            std::string tail;
            for (const auto& piece : tail_)
                tail += piece;
            if (auto e = http::in_band_exception(tail, 200))
                return tarvo_base::fail(error_formatter::into_query_error(*e));
            // No exception was found in the tail, so the reader's own failure stands.
            return result;
        }

    private:
        CompactReader& reader_;
        // The latest pieces of the body in order of arrival; kept_ is the sum of their sizes.
        std::deque<std::string> tail_;
        std::size_t kept_ = 0;
        bool failed_ = false;
        std::size_t after_ = 0;
    };

} // namespace

// Accepts a column in two shapes, ["id", "UInt64"] and {"name": "id", "type": "UInt64"}. The
// return value is the reason for a refusal and nullopt means success; name and type are left
// untouched on a refusal.
std::optional<std::string> read_column(
    const nlohmann::json& c, std::string& name, std::string& type)
{
    if (c.is_array()) {
        // Further elements after the first two are ignored.
        if (c.size() < 2 || !c[0].is_string() || !c[1].is_string())
            return "a column must hold a name and a type";
        name = c[0].get<std::string>();
        type = c[1].get<std::string>();
        return std::nullopt;
    }
    if (!c.is_object())
        return "a column must be an object";
    auto n = c.find("name");
    auto t = c.find("type");
    if (n == c.end() || !n->is_string())
        return "missing field `name`";
    if (t == c.end() || !t->is_string())
        return "missing field `type`";
    name = n->get<std::string>();
    type = t->get<std::string>();
    return std::nullopt;
}

// Sent along with a statement so that the server itself refuses writes; the SQL is not inspected
// here.
const http::Settings& read_only_settings()
{
    static const http::Settings settings { { "readonly", "2" } };
    return settings;
}

// The result of a statement that returns no table. The affected row count is taken from the
// summary header as a bonus: whenever the header is absent or not of the expected form, the result
// is still a success, just without a count.
query::QueryResult statement_result(const http::HeaderMap& headers, query::Elapsed elapsed)
{
    query::QueryResult r;
    r.elapsed = elapsed;
    const auto* summary = headers.find("X-ClickHouse-Summary");
    if (!summary)
        return r;
    // Anything but tab and printable ASCII makes the whole header unusable, before it gets to the
    // JSON parser.
    for (unsigned char c : *summary)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return r;
    // With exceptions turned off, malformed JSON comes back as a discarded value.
    auto j = nlohmann::json::parse(*summary, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return r;
    // One value that is not a string rejects the summary as a whole, even when written_rows itself
    // is fine. It also makes the get_ref to a string below valid.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (!it->is_string())
            return r;
    auto w = j.find("written_rows");
    if (w == j.end())
        return r;
    std::string_view s = w->get_ref<const std::string&>();
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    std::uint64_t n = 0;
    // "12" and "+12" both give 12, while "", "-1" and "1.5" leave the count unset.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos)
        return r;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // Digits beyond the range of 64 bits set ec, and the count stays unset instead of wrapping.
    if (ec == std::errc() && p == s.data() + s.size())
        r.affected_rows = n;
    return r;
}

// Builds columns and rows from text types and JSON cells. execute_row_limited calls it with no
// rows to get the columns alone, as its rows are packed elsewhere.
DbResult<query::QueryResult> table_result(const std::vector<std::string>& names,
    const std::vector<std::string>& type_texts,
    const std::vector<std::vector<nlohmann::json>>& rows, query::Elapsed elapsed)
{
    std::vector<types::ClickHouseType> parsed;
    parsed.reserve(type_texts.size());
    std::vector<types::ConversionKind> kinds;
    // Each type is parsed once per column and reused for every row; parsed and kinds share the
    // column index.
    for (const auto& t : type_texts) {
        parsed.push_back(types::parse_clickhouse_type(t));
        kinds.push_back(types::conversion_kind(parsed.back()));
    }
    query::QueryResult r;
    r.elapsed = elapsed;
    // Stops at the shorter list, so a differing number of names and types cannot index past either
    // one.
    for (std::size_t i = 0; i < std::min(names.size(), parsed.size()); ++i) {
        query::ColumnMeta m;
        m.name = names[i];
        m.type_name = type_texts[i];
        m.nullable = types::is_nullable(parsed[i]);
        m.primary_key = false;
        m.kind = types::column_kind(parsed[i]);
        r.columns.push_back(std::move(m));
    }
    r.rows.reserve(rows.size());
    for (const auto& row : rows) {
        // The cells are converted by the type at the same index, so with 3 types a row of 2 cells
        // fails the whole result rather than being padded.
        if (row.size() != parsed.size())
            return tarvo_base::fail(query_error(fmt::format(
                "Invalid JSONCompact row width from ClickHouse: expected {}, received {}",
                parsed.size(), row.size())));
        query::Row out;
        out.reserve(row.size());
        for (std::size_t i = 0; i < row.size(); ++i)
            out.push_back(types::json_to_value(row[i], parsed[i], kinds[i]));
        r.rows.push_back(std::move(out));
    }
    return r;
}

// For an answer already received in full. The outcome of feed is not tested here because finish
// reports a failed read as its error.
DbResult<query::QueryResult> parse_response(
    const http::HttpResponse& response, query::Elapsed elapsed)
{
    CompactReader reader;
    reader.feed(response.body);
    return reader.finish(response.headers, elapsed);
}

RunningQueries::Guard::Guard(RunningQueries& owner, std::shared_ptr<Query> query)
    : owner_(owner)
    , query_(std::move(query))
{
}

// finished is set before the entry is removed: a cancel working on an older snapshot still holds
// this Query and stops asking the server once it sees the flag.
RunningQueries::Guard::~Guard()
{
    query_->finished = true;
    std::lock_guard lock(owner_.lock_);
    std::erase(owner_.queries_, query_);
}

// Registers the statement under a fresh id before it is sent, so that a cancel can find it from
// the start. The entry lasts as long as the returned Guard.
RunningQueries::Guard RunningQueries::start()
{
    auto query = std::make_shared<Query>();
    query->id = core::new_uuid_v4();
    std::lock_guard lock(lock_);
    queries_.push_back(query);
    // The Guard is built directly in the caller's variable. A temporary destroyed here would take
    // lock_ a second time while it is still held.
    return Guard(*this, std::move(query));
}

// A copy, so that cancel can talk to the server and sleep without holding the lock that start and
// the Guard's destructor need. The shared pointers keep the entries alive meanwhile.
std::vector<std::shared_ptr<RunningQueries::Query>> RunningQueries::snapshot() const
{
    std::lock_guard lock(lock_);
    return queries_;
}

ClickHouseCancelHandle::ClickHouseCancelHandle(
    std::shared_ptr<const http::ClickHouseHttpClient> client,
    std::shared_ptr<RunningQueries> running)
    : client_(std::move(client))
    , running_(std::move(running))
{
}

// Looks at the statements running right now; once a cancelled one has left the list it no longer
// counts.
bool ClickHouseCancelHandle::is_cancelled() const
{
    const auto queries = running_->snapshot();
    return std::any_of(
        queries.begin(), queries.end(), [](const auto& q) { return q->requested.load(); });
}

// Acts on every statement running on the connection at the time of the call, one after another. A
// failed request to the server ends the call, leaving the statements after it untouched.
DbResult<void> ClickHouseCancelHandle::cancel()
{
    const auto queries = running_->snapshot();
    if (queries.empty())
        return tarvo_base::fail(query_error("No matching active query to cancel"));
    for (const auto& q : queries) {
        // The server stops the statement first; its transfer ends after, so that a statement
        // the server would not stop is not reported as cancelled. A statement sent a moment ago
        // may not be known to the server yet, so an empty answer is asked again for a while.
        const std::string kill = "KILL QUERY WHERE query_id = " + literal(q->id) + " SYNC";
        q->requested = true;
        // At most 40 tries with pauses of 50 ms, so about 2 seconds of waiting per statement plus
        // the time of the requests. A statement that ends on its own cuts this short.
        for (int attempt = 0; attempt < 40 && !q->finished; ++attempt) {
            auto response
                = client_->execute_with_settings(kill, std::nullopt, false, std::nullopt, {});
            if (!response) {
                // Taken back because the statement was not stopped, so that its own result is not
                // taken for a cancelled one.
                q->requested = false;
                return tarvo_base::fail(query_error("Failed to cancel query: "
                    + error_formatter::ClickHouseErrorFormatter::format_http_error(response.error())
                          .message));
            }
            auto killed = parse_response(*response, query::Elapsed {});
            // A row in the answer stands for a statement the server found; an answer that cannot
            // be read is treated like an empty one and asked again.
            if (killed && !killed->rows.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        spdlog::info("[CANCEL] ClickHouse query {} stopped", q->id);
        q->abort = true;
    }
    return {};
}

ClickHouseConnection::ClickHouseConnection(
    std::shared_ptr<const http::ClickHouseHttpClient> client, std::string database)
    : client_(std::move(client))
    , database_(std::move(database))
{
}

const tarvo_db_core::driver::DriverMetadata& ClickHouseConnection::metadata() const
{
    return driver::clickhouse_metadata();
}

const tarvo_db_core::sql::SqlDialect& ClickHouseConnection::dialect() const
{
    return tarvo_db_core::sql::ClickHouseDialect::instance();
}

// Points at a static object, so the caller must not delete it.
const query::QueryGenerator* ClickHouseConnection::query_generator() const
{
    return &generator::read_only_generator();
}

// Returns a copy made under the shared lock, so the caller's text is unaffected by a later change.
DbResult<std::string> ClickHouseConnection::current_database() const
{
    std::shared_lock lock(database_lock_);
    return database_;
}

// Waits for the whole answer and then reads it. The elapsed time covers the exchange with the
// server, not the parsing here.
DbResult<query::QueryResult> ClickHouseConnection::execute_sql(std::string_view sql,
    const std::optional<std::string>& database, bool first_row,
    std::optional<std::uint32_t> offset) const
{
    const auto start = Clock::now();
    const auto running = running_->start();
    auto response
        = client_->execute_with_settings(sql, database, first_row, offset, {}, running.control());
    // Tested before the response, since a transfer cut short by a cancel may also come back as an
    // HTTP error, and the user should see a cancellation.
    if (running.cancelled())
        return tarvo_base::fail(DbError::cancelled());
    if (!response)
        return tarvo_base::fail(error_formatter::into_query_error(response.error()));
    query::Elapsed elapsed;
    since(start, Clock::now(), elapsed);
    return parse_response(*response, elapsed);
}

// Same course as execute_sql, with the read-only settings added to the request.
DbResult<query::QueryResult> ClickHouseConnection::execute_sql_read_only(std::string_view sql,
    const std::optional<std::string>& database, std::optional<std::uint32_t> offset) const
{
    const auto start = Clock::now();
    const auto running = running_->start();
    auto response = client_->execute_with_settings(
        sql, database, false, offset, read_only_settings(), running.control());
    if (running.cancelled())
        return tarvo_base::fail(DbError::cancelled());
    if (!response)
        return tarvo_base::fail(error_formatter::into_query_error(response.error()));
    query::Elapsed elapsed;
    since(start, Clock::now(), elapsed);
    return parse_response(*response, elapsed);
}

// Goes through execute_sql, so it is listed as a running statement and a cancel reaches it too.
DbResult<void> ClickHouseConnection::ping()
{
    TRY(execute_sql("SELECT 1", std::nullopt, true));
    return {};
}

DbResult<void> ClickHouseConnection::cancel()
{
    return ClickHouseCancelHandle(client_, running_).cancel();
}

// The handle shares the client and the list of running statements, so it stays usable after the
// connection is gone. It reads the list when cancel is called, which lets it stop statements
// started after it was made.
std::shared_ptr<core::QueryCancelHandle> ClickHouseConnection::cancel_handle()
{
    return std::make_shared<ClickHouseCancelHandle>(client_, running_);
}

// Requests that cannot be honoured are refused before anything is sent, rather than run with an
// option dropped. Catalogue operations branch off first; the user's own statements then go by row
// limit and read-only state.
DbResult<query::QueryResult> ClickHouseConnection::execute(const query::QueryRequest& request)
{
    if (request.statement_timeout)
        return tarvo_base::fail(
            DbError::not_supported("ClickHouse HTTP queries do not support statement timeouts"));
    // Read-only applies when the ceiling is enforced and is Read or Metadata; a ceiling without
    // enforcement changes nothing.
    const bool read_only = request.enforce_ceiling && request.ceiling
        && (*request.ceiling == query::ExecutionClassification::Read
            || *request.ceiling == query::ExecutionClassification::Metadata);
    if (request.context && request.context->operation) {
        if (request.row_limit)
            return tarvo_base::fail(
                DbError::not_supported("ClickHouse: row limits on instance catalog queries are "
                                       "unsupported; rejected before execution"));
        if (read_only)
            return tarvo_base::fail(
                DbError::not_supported("ClickHouse: read-only enforcement cannot be applied to "
                                       "an instance catalog query; the request was rejected "
                                       "before execution"));
        const auto& op = *request.context->operation;
        if (op.kind == query::ExecutionContext::InstanceQuery::Kind::MetricSeries)
            return instance_catalog::dispatch_metric_series(*client_, op.id);
        // Metric series have been dealt with above, so what remains must be the one known
        // inspector.
        if (op.id != instance_catalog::processes_inspector)
            return tarvo_base::fail(DbError::not_supported("unknown inspector: " + op.id));
        return instance_catalog::run_instance_query(
            *client_, instance_catalog::processes_statement);
    }
    if (!request.params.empty())
        return tarvo_base::fail(DbError::not_supported(
            "ClickHouse HTTP queries do not support QueryRequest parameters"));
    const std::string current = TRY(current_database());
    // A database named in the request wins over the connection's current one.
    const std::optional<std::string> database = request.database ? *request.database : current;
    if (request.row_limit) {
        query::PackedRows rows;
        // The result comes back with columns and the truncation mark but no rows; those are in the
        // packed buffer and are unpacked into values below.
        auto r = TRY(execute_row_limited(request, database, read_only, rows));
        r.rows.reserve(rows.size());
        for (const auto& row : rows)
            r.rows.push_back(row.values());
        return r;
    }
    if (read_only)
        return execute_sql_read_only(request.statement, database, request.row_offset);
    return execute_sql(request.statement, database, false, request.row_offset);
}

// The request must have a row limit, as it is dereferenced without a test; both callers check it
// first. Rows are appended to the caller's buffer, and the returned result carries the rest.
DbResult<query::QueryResult> ClickHouseConnection::execute_row_limited(
    const query::QueryRequest& request, const std::optional<std::string>& database, bool read_only,
    query::PackedRows& rows) const
{
    const auto start = Clock::now();
    const auto running = running_->start();
    // The row lines are read into packed rows as each piece of the answer arrives.
    std::optional<RowLineReader> reader;
    const http::RowLines lines
        = [&](const http::LimitedResponse& head, const std::vector<std::string_view>& text) {
              // Made on the first batch of lines because the column types become known with the
              // head of the answer.
              if (!reader)
                  reader.emplace(head.types);
              return reader->read(text, rows);
          };
    auto response = client_->execute_row_limited(request.statement, database, *request.row_limit,
        request.row_offset, read_only ? read_only_settings() : http::Settings {}, lines,
        running.control());
    if (running.cancelled())
        return tarvo_base::fail(DbError::cancelled());
    if (!response)
        return tarvo_base::fail(error_formatter::into_query_error(response.error()));
    query::Elapsed elapsed;
    since(start, Clock::now(), elapsed);
    // No columns and no rows means a statement without a table, such as an INSERT, so the summary
    // header is used instead.
    if (response->names.empty() && response->rows == 0)
        return statement_result(response->headers, elapsed);
    // Needed before table_result, which would quietly stop at the shorter of the two lists.
    if (response->names.size() != response->types.size())
        return tarvo_base::fail(query_error(
            fmt::format("Invalid JSONCompactEachRow header from ClickHouse: {} names, {} types",
                response->names.size(), response->types.size())));
    // The callback has no way to return an error of its own, so the reader keeps a row of the
    // wrong width until the transfer is over.
    if (reader && reader->width_failure)
        return tarvo_base::fail(std::move(*reader->width_failure));
    auto r = TRY(table_result(response->names, response->types, {}, elapsed));
    r.set_rows_truncated(response->truncated);
    return r;
}

// Unpacks each packed chunk into values for a sink that wants plain rows. Capturing the sink by
// reference is enough, as the wrapper is used within this call.
DbResult<query::QueryResult> ClickHouseConnection::execute_chunked(
    const query::QueryRequest& request, const RowChunkSink& sink)
{
    return execute_packed(request, [&sink](query::PackedRows&& rows) -> DbResult<void> {
        std::vector<query::Row> out;
        out.reserve(rows.size());
        for (const auto& row : rows)
            out.push_back(row.values());
        return sink(std::move(out));
    });
}

// Takes one of three courses: a row-limited statement gives its rows in one chunk, a plain one is
// streamed, and the rest goes through the base class and execute, which also refuses what is not
// supported.
DbResult<query::QueryResult> ClickHouseConnection::execute_packed(
    const query::QueryRequest& request, const PackedSink& sink)
{
    // A statement of the user's own, with no timeout, catalogue operation or parameters.
    const bool simple = !request.statement_timeout
        && !(request.context && request.context->operation) && request.params.empty();
    const bool plain = simple && !request.row_limit;
    const bool read_only = request.enforce_ceiling && request.ceiling
        && (*request.ceiling == query::ExecutionClassification::Read
            || *request.ceiling == query::ExecutionClassification::Metadata);
    if (simple && request.row_limit) {
        // The rows of a row-limited answer reach the sink as they were read, without values.
        const std::string current = TRY(current_database());
        query::PackedRows rows;
        auto r = TRY(execute_row_limited(
            request, request.database ? *request.database : current, read_only, rows));
        // An empty answer does not call the sink; the columns still reach the caller in the
        // result.
        if (!rows.empty())
            TRY(sink(std::move(rows)));
        return r;
    }
    // The base class is named on purpose: an unqualified call would pick this class's
    // execute_chunked, which calls execute_packed again without end.
    if (!plain) // the base's single chunk of `execute`, packed
        return Connection::execute_chunked(request, packing(sink));
    const std::string current = TRY(current_database());
    const auto start = Clock::now();
    const auto running = running_->start();
    // The rows are read as the answer arrives, and reach the sink in chunks. The answer is
    // received on a thread of its own, so that reading it here and receiving the next bytes go
    // on at once.
    CompactReader reader(&sink);
    BodyReading reading(reader);
    // These locals are captured by reference and used on the receiving thread, so they must live
    // until the join below.
    const std::string database = request.database ? *request.database : current;
    const http::Settings settings = read_only ? read_only_settings() : http::Settings {};
    auto receive = [&](const http::ClickHouseHttpClient::BodySink& body) {
        return client_->execute_streamed(
            request.statement, database, request.row_offset, settings, body, running.control());
    };
    // Written by the receiving thread and read here after the join, which is why it needs no lock.
    std::optional<http::HttpResult<http::HeaderMap>> headers;
    // 4 << 20 is 4 MiB, the amount that may wait before the receiving thread is held back.
    BytePipe pipe(4 << 20);
    std::optional<std::thread> receiving;
    try {
        receiving.emplace([&] {
            headers = receive([&pipe](std::string_view piece) { return pipe.push(piece); });
            // Must follow the transfer however it ended, or the pop loop below would wait forever.
            pipe.close();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the answer is read as it is received.
        headers = receive(
            [&reading](std::string_view piece) { return reading.take(std::string(piece)); });
    }
    if (receiving) {
        while (auto bytes = pipe.pop()) {
            if (!reading.take(std::move(*bytes))) {
                // Releases a push that waits for room; without it the join could block for good.
                pipe.stop();
                break;
            }
        }
        receiving->join();
    }
    // Comes before the HTTP error for the same reason as in execute_sql.
    if (running.cancelled())
        return tarvo_base::fail(DbError::cancelled());
    if (!*headers)
        return tarvo_base::fail(error_formatter::into_query_error(headers->error()));
    query::Elapsed elapsed;
    since(start, Clock::now(), elapsed);
    // The transfer went well, yet the body may still hold an exception; BodyReading looks for it
    // if the rows failed to read.
    return reading.finish(**headers, elapsed);
}

std::shared_ptr<core::InstanceCatalog> ClickHouseConnection::instance_catalog()
{
    // The catalogue shares this connection's client and so its endpoint and login.
    return instance_catalog::ClickHouseInstanceCatalog::create(client_);
}

} // namespace tarvo_db_clickhouse::driver::connection

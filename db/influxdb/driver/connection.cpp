/*
 * Runs InfluxQL and Flux statements over HTTP against InfluxDB v1 and v2, and reads buckets,
 * measurements and permissions through the same client. A query request passes refusals first;
 * plan then settles its language, source, time window and final text. From there it goes either to
 * dispatch, which parses a complete answer, or to a reader that parses the body while it arrives
 * and ends in hand_on. The v2_ flag decides which endpoints and languages are available. Running
 * statements register a stop flag in a list shared by the connection and its cancel handles, so a
 * cancel can reach them from outside.
 */
#include "db/influxdb/driver/connection.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/influxdb/driver/influxql_stream.hpp"
#include "db/influxdb/driver/injection.hpp"
#include "db/influxdb/driver/instance_catalog.hpp"
#include "db/influxdb/driver/language.hpp"
#include "tarvo-base/json_bounded.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace tarvo_db_influxdb::driver {

namespace {

    using tarvo_db_core::core::Value;
    using tarvo_db_core::driver::QueryLanguageKind;
    using FE = tarvo_db_core::core::FormattedError;

    // Stands in for the bucket name in the result metadata when a Flux statement was planned
    // without a source.
    constexpr std::string_view flux_inline = "<flux-inline>";

} // namespace

// Shared through shared_ptr by the connection, its cancel handles and each registered statement,
// so a handle stays usable even after the connection is gone. The lock guards the flag list; the
// flags themselves are atomic, because a transfer reads its own flag without taking the lock.
struct RunningStatements {
    std::mutex lock;
    std::vector<std::shared_ptr<std::atomic<bool>>> flags;
    /// The last cancel found a statement running.
    std::atomic<bool> cancelled { false };
};

namespace {

    // A statement's stop flag, set by a cancel while the statement runs.
    class Running {
    public:
        // Registers a fresh flag for the lifetime of this object. Starting a statement also clears
        // the cancelled mark, so is_cancelled() on every handle of this connection reads false
        // again until the next effective cancel.
        explicit Running(std::shared_ptr<RunningStatements> all)
            : all_(std::move(all))
            , flag_(std::make_shared<std::atomic<bool>>(false))
        {
            // The parameter has been moved from by now, so the list must be reached through the
            // member.
            std::lock_guard l(all_->lock);
            all_->flags.push_back(flag_);
            all_->cancelled = false;
        }
        ~Running()
        {
            std::lock_guard l(all_->lock);
            // shared_ptr compares by address, so this removes only this statement's flag, even
            // when other flags hold the same value.
            std::erase(all_->flags, flag_);
        }
        // A copy would erase the flag on its first destruction and leave the surviving object
        // beyond the reach of a cancel.
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

        // The pointer is valid only while this object lives, so keep the Running in scope until
        // the HTTP call that polls the flag has returned.
        const std::atomic<bool>* flag() const { return flag_.get(); }
        bool stopped() const { return flag_->load(); }

    private:
        std::shared_ptr<RunningStatements> all_;
        std::shared_ptr<std::atomic<bool>> flag_;
    };

    // Stops every statement running on the connection; with none running there is nothing
    // to stop, which is no error.
    class InfluxCancelHandle : public core::QueryCancelHandle {
    public:
        explicit InfluxCancelHandle(std::shared_ptr<RunningStatements> running)
            : running_(std::move(running))
        {
        }
        core::DbResult<void> cancel() override
        {
            // Holding the lock keeps statements from joining or leaving while the flags are set. A
            // statement that registers afterwards starts with its own unset flag and is not
            // affected by this cancel.
            std::lock_guard l(running_->lock);
            for (const auto& flag : running_->flags)
                flag->store(true);
            // With an empty list the cancelled mark stays as it was, so a cancel that arrives
            // after the last statement ended does not count as one.
            if (!running_->flags.empty()) {
                running_->cancelled = true;
                spdlog::info("[tarvo_db_influxdb::driver] [CANCEL] Stopping {} running request(s)",
                    running_->flags.size());
            }
            return {};
        }
        bool is_cancelled() const override { return running_->cancelled.load(); }

    private:
        std::shared_ptr<RunningStatements> running_;
    };

    core::DbError parse_error(const InfluxParseError& e)
    {
        return core::DbError::query(FE::create(e.display()));
    }

    QueryLanguage language_of(QueryLanguageKind kind)
    {
        QueryLanguage l;
        l.kind = kind;
        return l;
    }

    // Gives the text stored under "language" in the metadata. plan picks only InfluxQL or Flux, so
    // a planned statement never yields "unknown".
    std::string language_key(const QueryLanguage& l)
    {
        if (l.kind == QueryLanguageKind::InfluxQuery)
            return "influxql";
        if (l.kind == QueryLanguageKind::Flux)
            return "flux";
        return "unknown";
    }

    // Turns a raw HTTP result into either a usable answer or a database error. Statuses of 400 and
    // above fail, with 401 and 403 becoming authentication errors and the rest taking the kind
    // given in other; for example 400 with Query is a query error.
    core::DbResult<HttpResponse> ok_answer(HttpResult answer, core::DbErrorKind other)
    {
        if (!answer)
            return tarvo_base::fail(transport_error(answer.error()));
        if (answer->status >= 400)
            return tarvo_base::fail(answer_error(answer->status, answer->body, other));
        return std::move(*answer);
    }

    // Builds the Flux script that lists a bucket's measurements. The name lands inside a
    // double-quoted literal, so a quote or backslash in it gets a backslash: a"b is written as
    // a\"b, which keeps the quote from ending the literal early.
    std::string flux_measurements_script(std::string_view bucket)
    {
        std::string escaped;
        for (char c : bucket) {
            if (c == '\\')
                escaped += "\\\\";
            else if (c == '"')
                escaped += "\\\"";
            else
                escaped += c;
        }
        return "import \"influxdata/influxdb/schema\"\nschema.measurements(bucket: \"" + escaped
            + "\")";
    }

} // namespace

const tarvo_db_core::driver::DriverMetadata& influxdb_metadata()
{
    // Built once, on the first call, and shared afterwards; initialisation of a function-local
    // static is thread-safe, so the returned reference stays valid for the rest of the program.
    static const tarvo_db_core::driver::DriverMetadata metadata = [] {
        tarvo_db_core::driver::DriverMetadata m;
        m.id = "influxdb";
        m.name = "InfluxDB";
        m.description
            = "InfluxDB v1 and v2 time-series database with InfluxQL and Flux query support";
        m.uri_scheme = "http";
        m.capabilities = 0x80E0000006400011ull;
        m.default_port = 8086;
        return m;
    }();
    return metadata;
}

// Prepares a name for use between double quotes in InfluxQL by putting a backslash before each
// backslash and double quote: my"cpu becomes my\"cpu. The surrounding quotes are left to the
// caller.
std::string escape_name(std::string_view name)
{
    std::string out;
    // Leaves room for two escapes before the string has to grow.
    out.reserve(name.size() + 2);
    for (char c : name) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

// Pages through a measurement, newest points first. With cpu, limit 100 and offset 200 it gives
// SELECT * FROM "cpu" ORDER BY time DESC LIMIT 100 OFFSET 200, the third page of 100 rows.
std::string browse_measurement_influxql(
    std::string_view measurement, std::uint32_t limit, std::uint64_t offset)
{
    return fmt::format("SELECT * FROM \"{}\" ORDER BY time DESC LIMIT {} OFFSET {}",
        escape_name(measurement), limit, offset);
}

// Cuts an already parsed result down to the limit and marks it truncated. With a limit of 100, 250
// rows become 100 and are marked, while exactly 100 rows stay unmarked because nothing was
// dropped.
void apply_row_budget(query::QueryResult& result, std::optional<std::uint32_t> limit)
{
    if (!limit || result.rows.size() <= *limit)
        return;
    result.rows.resize(*limit);
    result.rows.shrink_to_fit();
    result.set_rows_truncated(true);
}

// Separates a refused login from other HTTP failures: 401 and 403 are always authentication
// errors, whatever kind the caller passes in other.
core::DbError answer_error(std::uint16_t status, std::string_view body, core::DbErrorKind other)
{
    auto formatted = format_http_error(status, body);
    if (status == 401 || status == 403)
        return core::DbError::authentication(std::move(formatted));
    return core::DbError::with_kind(other, std::move(formatted));
}

// Maps a failed HTTP exchange to a database error. A failure that carries a status is treated as a
// server answer, so 401 still becomes an authentication error; the remaining kinds have only their
// text to report.
core::DbError transport_error(const HttpError& e)
{
    if (e.kind == HttpError::Kind::Status)
        return answer_error(e.status, e.body, core::DbErrorKind::Connection);
    // A request that went out and got no answer may have been acted on.
    if (e.kind == HttpError::Kind::Request && e.sent)
        return core::DbError::unanswered(FE::create(e.text));
    return core::DbError::connection(FE::create(e.text));
}

InfluxConnection::InfluxConnection(HttpClient http, std::optional<std::string> default_database,
    std::optional<std::string> org, bool v2)
    : http_(std::move(http))
    , running_(std::make_shared<RunningStatements>())
    , default_database_(std::move(default_database))
    , org_(std::move(org))
    , v2_(v2)
{
}

// Checks that the server answers and accepts the login, using a small listing: a single bucket on
// v2, SHOW DATABASES on v1. Any status below 400 counts as success, and the body is not parsed.
core::DbResult<void> InfluxConnection::ping()
{
    const auto base = trimmed_base(http_.base_url());
    auto answer = v2_
        ? http_.get_raw(base + "/api/v2/buckets?limit=1&org=" + encode(org_.value_or("")))
        : http_.get(build_v1_influxql_url(base, "_internal", "SHOW DATABASES"));
    if (!answer)
        return tarvo_base::fail(transport_error(answer.error()));
    if (answer->status < 400)
        return {};
    // A refused login is reported as one on both versions, not as an unreachable server.
    if (answer->status == 401 || answer->status == 403)
        return tarvo_base::fail(
            core::DbError::authentication(format_http_error(answer->status, answer->body)));
    return tarvo_base::fail(
        core::DbError::connection(FE::create(fmt::format("ping failed: HTTP {}", answer->status))));
}

// Goes through a temporary handle over the shared list, so this call and the handles given out by
// cancel_handle() behave alike.
core::DbResult<void> InfluxConnection::cancel()
{
    return InfluxCancelHandle(running_).cancel();
}

std::shared_ptr<core::QueryCancelHandle> InfluxConnection::cancel_handle()
{
    return std::make_shared<InfluxCancelHandle>(running_);
}

const tarvo_db_core::sql::SqlDialect& InfluxConnection::dialect() const
{
    return tarvo_db_core::sql::DefaultSqlDialect::instance();
}

const query::LanguageService& InfluxConnection::language_service() const
{
    return InfluxLanguageService::instance();
}

const query::QueryGenerator* InfluxConnection::query_generator() const
{
    return &InfluxQueryGenerator::instance();
}

// A null result means there is no instance catalog, which matches execute refusing instance
// operations on v1.
std::shared_ptr<core::InstanceCatalog> InfluxConnection::instance_catalog()
{
    if (!v2_)
        return nullptr;
    return std::make_shared<InfluxInstanceCatalog>(http_);
}

// Builds the GET address for an InfluxQL statement. On v2 the organisation goes along with the
// database, and epoch=ms makes the server return times as integer milliseconds instead of RFC 3339
// text. Source and statement are encoded because both may contain characters such as & or spaces.
std::string InfluxConnection::influxql_url(std::string_view source, std::string_view text) const
{
    const auto base = trimmed_base(http_.base_url());
    if (v2_)
        return base + "/query?db=" + encode(source) + "&org=" + encode(org_.value_or(""))
            + "&q=" + encode(text) + "&epoch=ms";
    return build_v1_influxql_url(base, source, text);
}

// Sends one statement and parses its complete answer in memory. It neither injects a time window
// nor adds metadata, so callers that need those run plan before it and describe after it.
core::DbResult<query::QueryResult> InfluxConnection::dispatch(QueryLanguage language,
    std::string_view source, std::string_view text, std::chrono::steady_clock::time_point started,
    const std::atomic<bool>* abort) const
{
    // Only a starting value: the two supported languages overwrite it, and the other paths return
    // before it is read.
    HttpResult answer = tarvo_base::fail(HttpError {});
    if (language.kind == QueryLanguageKind::InfluxQuery) {
        answer = http_.get(influxql_url(source, text), abort);
    } else if (language.kind == QueryLanguageKind::Flux) {
        if (!v2_)
            return tarvo_base::fail(
                core::DbError::query(FE::create("Flux queries are not supported on InfluxDB v1")));
        answer = http_.execute_flux_v2(org_.value_or(""), text, nullptr, abort);
    } else {
        return tarvo_base::fail(core::DbError::query(
            FE::create("unsupported language " + language.text() + " for this InfluxDB version")));
    }
    // Checked before the answer itself, because a stopped transfer may surface as a transport
    // error. The caller then sees a cancellation, even if the answer completed just before the
    // flag was set.
    if (abort && abort->load())
        return tarvo_base::fail(core::DbError::cancelled());
    auto ok = TRY(ok_answer(std::move(answer), core::DbErrorKind::Query));
    auto parsed = language.kind == QueryLanguageKind::Flux ? parse_flux_csv(ok.body)
                                                           : parse_influxql_json(ok.body);
    if (!parsed)
        return tarvo_base::fail(parse_error(parsed.error()));
    const auto now = std::chrono::steady_clock::now();
    // Both branches need the same duration type, so now - now serves as the zero used when the
    // start does not lie before the present.
    parsed->elapsed = query::Elapsed::from(now > started ? now - started : now - now);
    return std::move(*parsed);
}

// Rejects options this driver cannot honour instead of silently ignoring them. Both execute paths
// call it first, so a refused request never reaches the server.
core::DbResult<void> InfluxConnection::refusals(const query::QueryRequest& request) const
{
    const bool instance_query = request.context && request.context->operation.has_value();
    if (request.statement_timeout)
        return tarvo_base::fail(core::DbError::not_supported(
            "InfluxDB: requested statement timeout is unsupported; rejected before execution"));
    if (request.row_limit && instance_query)
        return tarvo_base::fail(core::DbError::not_supported("InfluxDB: row limits on instance "
                                                             "catalog queries are unsupported; "
                                                             "rejected before execution"));
    if (request.enforce_ceiling)
        return tarvo_base::fail(
            core::DbError::not_supported("InfluxDB: database-enforced read-only execution is "
                                         "unsupported; the request was rejected before execution"));
    return {};
}

// Turns a request into everything needed to send it: language, source, final text and the window
// that was applied. It sends nothing itself, and its errors therefore appear before any traffic.
core::DbResult<InfluxConnection::Plan> InfluxConnection::plan(
    const query::QueryRequest& request) const
{
    Plan p;
    // Taken before the planning work, so the reported elapsed time covers window injection as well
    // as the transfer.
    p.started = std::chrono::steady_clock::now();
    const auto& context = request.context;
    // Points into the request, so it must not be used beyond this call; null means the caller
    // selected no source context.
    const auto* selection = context && context->source ? &*context->source : nullptr;
    // InfluxQL is the default when no mode is selected. A mode that is present must match one of
    // the two names exactly, otherwise the request fails.
    p.language = language_of(QueryLanguageKind::InfluxQuery);
    if (selection && selection->mode) {
        if (*selection->mode == "influxql")
            p.language = language_of(QueryLanguageKind::InfluxQuery);
        else if (*selection->mode == "flux")
            p.language = language_of(QueryLanguageKind::Flux);
        else
            return tarvo_base::fail(core::DbError::query(
                FE::create("unknown InfluxDB query mode: " + *selection->mode)));
    }
    const bool flux = p.language.kind == QueryLanguageKind::Flux;
    if (flux && !v2_)
        return tarvo_base::fail(
            core::DbError::query(FE::create("Flux queries are not supported on InfluxDB v1")));
    // The first match wins: the first selected source, then a non-empty request database, then the
    // connection's default. With sources a and b selected, a is used. InfluxQL fails when none is
    // found, whereas Flux may continue because the script can name its own bucket.
    if (selection && !selection->sources.empty())
        p.source = selection->sources.front();
    else if (request.database && !request.database->empty())
        p.source = request.database;
    else if (default_database_)
        p.source = default_database_;
    else if (!flux)
        return tarvo_base::fail(core::DbError::query(
            FE::create("Select a source bucket from the dropdown before running a query")));
    InjectionWindow window;
    // Both ends are required. A selection with just a start or just an end leaves the window
    // unset.
    if (selection && selection->start_ms && selection->end_ms) {
        window.start = ms_to_rfc3339(*selection->start_ms);
        window.stop = ms_to_rfc3339(*selection->end_ms);
    }
    p.text = request.statement;
    // A statement that contains a window placeholder keeps its text as written and is not reported
    // as injected.
    if (!has_window_placeholder(request.statement)) {
        if (flux) {
            // Looked up before the text changes. The window is reported as applied only if the
            // script had no range call before and has one afterwards, so neither a user's own
            // range nor an injection that found no place is claimed as ours.
            const bool had_range = flux_has_range_call(request.statement);
            p.text = inject_flux_window(request.statement, window);
            if (!had_range && window.present() && flux_has_range_call(p.text)) {
                p.resolved = window_to_resolved(window, p.language);
                p.injected = true;
            }
        } else {
            // The window counts as applied only when every statement it bounds got it.
            const bool applies = influxql_window_applies(request.statement);
            // Tested on the original statement, since the injected text would itself contain a
            // time predicate. A statement that already limits time keeps p.injected false.
            const bool had_predicate = influxql_has_time_predicate(request.statement);
            p.text = inject_influxql_window(request.statement, window);
            if (applies && !had_predicate && window.present()) {
                p.resolved = window_to_resolved(window, p.language);
                p.injected = true;
            }
        }
    }
    return p;
}

// Records how the statement was actually run: language, server version, source and window. The
// resolved bounds appear only if a window was injected, so a reader of the metadata must expect
// those two keys to be absent.
void InfluxConnection::describe(query::QueryResult& result, const Plan& p) const
{
    if (p.resolved)
        result.window = p.resolved;
    nlohmann::json meta = nlohmann::json::object();
    meta["language"] = language_key(p.language);
    meta["version"] = v2_ ? "v2" : "v1";
    meta["bucket_or_database"] = p.source ? *p.source : std::string(flux_inline);
    meta["injected_window"] = p.injected;
    if (p.resolved) {
        meta["resolved_window_start_ms"] = p.resolved->start_ms;
        meta["resolved_window_end_ms"] = p.resolved->end_ms;
    }
    result.metadata = std::move(meta);
}

// Returns a result with its rows in memory. Instance operations go to their own dispatchers and
// need v2. InfluxQL with a row limit is streamed so that reading can end early; Flux, and InfluxQL
// without a limit, go through dispatch.
core::DbResult<query::QueryResult> InfluxConnection::execute(const query::QueryRequest& request)
{
    TRY(refusals(request));
    const auto& context = request.context;
    if (context && context->operation) {
        if (!v2_)
            return tarvo_base::fail(core::DbError::not_supported(
                "InfluxDB instance metrics and inspectors require v2"));
        const auto& op = *context->operation;
        if (op.kind == query::ExecutionContext::InstanceQuery::Kind::MetricSeries)
            return dispatch_metric_series(http_, op.id);
        return dispatch_inspector_snapshot(http_, op.id);
    }
    const Plan p = TRY(plan(request));
    // A page's answer is read up to its rows and the request closed there: a server that sends
    // more than the LIMIT it was given (or without end) is not read to its end.
    if (request.row_limit && p.language.kind == QueryLanguageKind::InfluxQuery) {
        query::PackedRows kept;
        auto result = TRY(stream_influxql(
            p, *request.row_limit, true, [&kept](query::PackedRows&& rows) -> core::DbResult<void> {
                // Moves each batch onto the end of those collected so far. The sink runs inside
                // stream_influxql, so capturing kept by reference is sound.
                kept.splice(std::move(rows));
                return {};
            }));
        // Callers of execute expect plain rows, so the packed ones are unpacked here once the
        // stream has ended.
        result.rows.reserve(kept.size());
        for (const auto& row : kept)
            result.rows.push_back(row.values());
        return result;
    }
    // Must stay alive across dispatch, which polls its flag; leaving the scope takes the statement
    // off the cancel list.
    const Running running(running_);
    auto result
        = TRY(dispatch(p.language, p.source.value_or(""), p.text, p.started, running.flag()));
    describe(result, p);
    // Only Flux can still carry a limit at this point, because limited InfluxQL returned above.
    // Its answer has been read in full and is trimmed here.
    apply_row_budget(result, request.row_limit);
    return result;
}

// Streaming counterpart of execute: rows go to the sink in packed form, while the returned result
// carries the description. Instance operations have no streamed form here and use the base class
// path.
core::DbResult<query::QueryResult> InfluxConnection::execute_packed(
    const query::QueryRequest& request, const PackedSink& sink)
{
    TRY(refusals(request));
    if (request.context && request.context->operation)
        return Connection::execute_packed(request, sink);
    const Plan p = TRY(plan(request));
    // The answer is read as it arrives; only the rows packed from it are kept.
    std::optional<std::uint64_t> budget;
    if (request.row_limit)
        budget = *request.row_limit;
    if (p.language.kind == QueryLanguageKind::Flux) {
        // Covers the whole transfer, so a cancel can stop it between pieces as well as before the
        // first one.
        const Running running(running_);
        FluxReader reader(budget);
        const tarvo_base::http::BodySink feed = [&reader](std::string_view piece) {
            reader.feed(piece);
            // Always asks for more, so the reader never ends a Flux transfer itself, even once its
            // budget is used up; only the stop flag or a transport failure cuts it short.
            return true;
        };
        auto answer = http_.execute_flux_v2(org_.value_or(""), p.text, &feed, running.flag());
        if (running.stopped())
            return tarvo_base::fail(core::DbError::cancelled());
        // Called only for its error: the body has already gone to the reader piece by piece, so
        // the returned answer is dropped.
        TRY(ok_answer(std::move(answer), core::DbErrorKind::Query));
        auto read = reader.finish();
        return hand_on(std::move(read.result), std::move(read.rows), read.cut, p, sink);
    }
    if (p.language.kind != QueryLanguageKind::InfluxQuery)
        return Connection::execute_packed(request, sink);
    return stream_influxql(p, budget, false, sink);
}

// Feeds an InfluxQL answer to the reader while it arrives, then passes the rows to the sink. With
// end_when_full the reader may close the request once the budget is met, as execute asks for;
// execute_packed passes false.
core::DbResult<query::QueryResult> InfluxConnection::stream_influxql(const Plan& p,
    std::optional<std::uint64_t> budget, bool end_when_full, const PackedSink& sink) const
{
    const Running running(running_);
    InfluxqlReader reader(budget, end_when_full);
    // The reader stopped the transfer: its error (or the end of the page) is the answer's.
    bool refused = false;
    auto answer = http_.get_streamed(
        influxql_url(p.source.value_or(""), p.text),
        [&](std::string_view piece) {
            // A false return from the callback ends the transfer, and refused remembers that the
            // stop came from this side.
            refused = !reader.feed(piece);
            return !refused;
        },
        running.flag());
    // Comes before the other checks so that a cancelled statement is reported as cancelled, not as
    // a broken transfer or a half-read answer.
    if (running.stopped())
        return tarvo_base::fail(core::DbError::cancelled());
    // After a stop by the reader, the HTTP result only reflects the aborted transfer, so it is
    // skipped and finish() decides between a parse error and a good page.
    if (!refused)
        TRY(ok_answer(std::move(answer), core::DbErrorKind::Query));
    auto read = reader.finish();
    if (!read)
        return tarvo_base::fail(parse_error(read.error()));
    return hand_on(std::move(read->result), std::move(read->rows), read->cut, p, sink);
}

// Common ending of both streamed languages: sets the elapsed time, metadata and truncation mark,
// then delivers the rows. An error from the sink becomes the error of the whole statement.
core::DbResult<query::QueryResult> InfluxConnection::hand_on(query::QueryResult result,
    query::PackedRows rows, bool cut, const Plan& p, const PackedSink& sink) const
{
    const auto now = std::chrono::steady_clock::now();
    result.elapsed = query::Elapsed::from(now > p.started ? now - p.started : now - now);
    describe(result, p);
    if (cut)
        result.set_rows_truncated(true);
    // The sink is not called for an empty answer, so it must not rely on being called at least
    // once.
    if (!rows.empty())
        TRY(sink(std::move(rows)));
    return result;
}

// Lists measurement names with SHOW MEASUREMENTS on v1 and a Flux schema script on v2. Rows
// without a text value in the expected column are skipped; transport, status and parse failures
// are returned as errors.
core::DbResult<std::vector<std::string>> InfluxConnection::fetch_measurement_names(
    const std::string& database) const
{
    const auto base = trimmed_base(http_.base_url());
    std::vector<std::string> names;
    if (!v2_) {
        auto ok
            = TRY(ok_answer(http_.get(build_v1_influxql_url(base, database, "SHOW MEASUREMENTS")),
                core::DbErrorKind::Query));
        auto parsed = parse_influxql_json(ok.body);
        if (!parsed)
            return tarvo_base::fail(parse_error(parsed.error()));
        // SHOW MEASUREMENTS returns the name in its first column.
        for (const auto& row : parsed->rows)
            if (!row.empty())
                if (const auto* t = row.front().get_if<tarvo_db_core::core::Text>())
                    names.push_back(t->text);
        return names;
    }
    auto ok = TRY(
        ok_answer(http_.execute_flux_v2(org_.value_or(""), flux_measurements_script(database)),
            core::DbErrorKind::Query));
    auto parsed = parse_flux_csv(ok.body);
    if (!parsed)
        return tarvo_base::fail(parse_error(parsed.error()));
    // The schema function puts names in _value, whose position depends on the other columns in the
    // answer. If no such column exists, the first one is used.
    std::size_t column = 0;
    for (std::size_t i = 0; i < parsed->columns.size(); ++i)
        if (parsed->columns[i].name == "_value") {
            column = i;
            break;
        }
    for (const auto& row : parsed->rows)
        if (column < row.size())
            if (const auto* t = row[column].get_if<tarvo_db_core::core::Text>())
                names.push_back(t->text);
    return names;
}

// Lists databases on v1 and buckets on v2. A v2 answer must be an object with a buckets array,
// otherwise the call fails; an empty array is a valid, empty list.
core::DbResult<std::vector<core::DatabaseEntry>> InfluxConnection::list_database_entries()
{
    const auto base = trimmed_base(http_.base_url());
    std::vector<core::DatabaseEntry> entries;
    if (!v2_) {
        auto ok
            = TRY(ok_answer(http_.get(build_v1_influxql_url(base, "_internal", "SHOW DATABASES")),
                core::DbErrorKind::Query));
        auto parsed = parse_influxql_json(ok.body);
        if (!parsed)
            return tarvo_base::fail(parse_error(parsed.error()));
        for (const auto& row : parsed->rows)
            if (!row.empty())
                if (const auto* t = row.front().get_if<tarvo_db_core::core::Text>())
                    entries.push_back({ t->text, false });
        return entries;
    }
    auto ok
        = TRY(ok_answer(http_.get_raw(base + "/api/v2/buckets?org=" + encode(org_.value_or(""))),
            core::DbErrorKind::Query));
    tarvo_base::json_bounded::Outcome outcome;
    auto doc = tarvo_base::json_bounded::parse(ok.body, &outcome);
    // Tested first because a discarded document holds nothing to inspect, and only this branch can
    // pass on the parser's own message.
    if (doc.is_discarded())
        return tarvo_base::fail(core::DbError::query(
            FE::create("failed to parse buckets response: " + outcome.message)));
    if (!doc.is_object() || !doc.contains("buckets") || !doc["buckets"].is_array())
        return tarvo_base::fail(
            core::DbError::query(FE::create("missing 'buckets' field in response")));
    // The order of the tests matters: b is const, and operator[] on a const JSON object requires
    // the key to exist. Entries without a text name are skipped without failing the list.
    for (const auto& b : doc["buckets"])
        if (b.is_object() && b.contains("name") && b["name"].is_string())
            entries.push_back({ b["name"].get<std::string>(), false });
    return entries;
}

core::DbResult<std::vector<std::string>> InfluxConnection::list_databases()
{
    auto entries = TRY(list_database_entries());
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& e : entries)
        names.push_back(std::move(e.name));
    return names;
}

// Describes the connection as a whole. A failure to read the default database's measurements fails
// the call, while a failure to list databases is only logged and replaced by the default database,
// or by an empty list if there is none.
core::DbResult<tarvo_db_core::schema::DbSchemaInfo> InfluxConnection::schema()
{
    tarvo_db_core::schema::DbSchemaInfo info;
    info.shape = tarvo_db_core::schema::DataShape::TimeSeries;
    if (default_database_)
        info.measurements = TRY(fetch_measurement_names(*default_database_));
    auto entries = list_database_entries();
    if (!entries) {
        spdlog::warn("[tarvo_db_influxdb::connection] list_databases failed (falling back to "
                     "profile default bucket): {}",
            entries.error().text());
        entries = std::vector<core::DatabaseEntry> {};
        if (default_database_)
            entries->push_back({ *default_database_, false });
    }
    for (auto& e : *entries)
        info.schemas.push_back(e.name);
    info.current_database = default_database_;
    return info;
}

// Describes a single database and, unlike schema(), also presents each measurement as a table,
// with the database as its schema.
core::DbResult<tarvo_db_core::schema::DbSchemaInfo> InfluxConnection::schema_for_database(
    const std::string& database)
{
    tarvo_db_core::schema::DbSchemaInfo info;
    info.shape = tarvo_db_core::schema::DataShape::TimeSeries;
    info.schemas.push_back(database);
    info.measurements = TRY(fetch_measurement_names(database));
    for (const auto& name : info.measurements) {
        tarvo_db_core::schema::TableInfo t;
        t.name = name;
        t.schema = database;
        info.tables.push_back(std::move(t));
    }
    return info;
}

// Estimates write access from the bucket permissions in the v2 authorizations list. One write
// permission settles it as Writable, and ReadOnly needs at least one read and no write. Anything
// that cannot be determined, such as v1, a failed request or an unexpected document, gives Unknown
// instead of an error.
core::DbResult<core::WritePrivilege> InfluxConnection::probe_write_privilege()
{
    if (!v2_)
        return core::WritePrivilege::Unknown;
    const auto base = trimmed_base(http_.base_url());
    const auto url = org_ && !org_->empty() ? base + "/api/v2/authorizations?org=" + encode(*org_)
                                            : base + "/api/v2/authorizations";
    auto answer = http_.get(url);
    if (!answer || answer->status != 200)
        return core::WritePrivilege::Unknown;
    auto doc = tarvo_base::json_bounded::parse(answer->body);
    // A document that failed to parse is not an object either, so it also ends here as Unknown.
    if (!doc.is_object() || !doc.contains("authorizations") || !doc["authorizations"].is_array())
        return core::WritePrivilege::Unknown;
    bool read = false;
    for (const auto& a : doc["authorizations"]) {
        if (!a.is_object() || !a.contains("permissions") || !a["permissions"].is_array())
            continue;
        for (const auto& p : a["permissions"]) {
            // Each test protects the one after it, since reading a missing key from a const JSON
            // object is undefined. Malformed permissions are passed over.
            if (!p.is_object() || !p.contains("action") || !p["action"].is_string()
                || !p.contains("resource") || !p["resource"].is_object()
                || !p["resource"].contains("type") || !p["resource"]["type"].is_string())
                continue;
            // Permissions on other resources say nothing about writing points. Read on buckets
            // plus write on tasks therefore still ends as ReadOnly.
            if (p["resource"]["type"] != "buckets")
                continue;
            if (p["action"] == "write")
                return core::WritePrivilege::Writable;
            // Only noted, because a later entry may still grant write.
            if (p["action"] == "read")
                read = true;
        }
    }
    return read ? core::WritePrivilege::ReadOnly : core::WritePrivilege::Unknown;
}

// Builds its own statement and goes straight to dispatch, so the page gets no injected time window
// and no metadata from describe.
core::DbResult<query::QueryResult> InfluxConnection::browse_collection(
    const query::CollectionBrowseRequest& request)
{
    const auto started = std::chrono::steady_clock::now();
    const auto text
        = browse_measurement_influxql(request.collection, request.limit, request.offset);
    return dispatch(language_of(QueryLanguageKind::InfluxQuery),
        request.database.value_or(default_database_.value_or("")), text, started);
}

// Counts the points of a measurement. In InfluxQL count(*) gives a separate count of non-null
// values for each field, so the largest one is taken: fields with 120 and 80 values give 120. An
// empty result gives 0.
core::DbResult<std::uint64_t> InfluxConnection::count_collection(
    const query::CollectionCountRequest& request)
{
    const auto text = "SELECT count(*) FROM \"" + escape_name(request.collection) + "\"";
    auto result = TRY(dispatch(language_of(QueryLanguageKind::InfluxQuery),
        request.database.value_or(default_database_.value_or("")), text,
        std::chrono::steady_clock::now()));
    std::uint64_t count = 0;
    for (const auto& row : result.rows)
        for (const auto& cell : row) {
            std::uint64_t v = 0;
            if (const auto* i = cell.get_if<std::int64_t>())
                v = static_cast<std::uint64_t>(*i);
            else if (const auto* f = cell.get_if<double>()) {
                // Converting NaN or an out-of-range double to an integer is undefined, so these
                // cases are settled first. The upper bound is 2^64, one more than UINT64_MAX,
                // which a double cannot hold exactly.
                if (std::isnan(*f) || *f <= 0)
                    v = 0;
                else if (*f >= 18446744073709551616.0)
                    v = UINT64_MAX;
                else
                    v = static_cast<std::uint64_t>(*f);
            } else
                continue;
            count = std::max(count, v);
        }
    return count;
}

// Describes the source picker for this server version. The mode names must match the strings that
// plan compares against, and Flux is offered only on v2 because plan refuses it on v1.
std::optional<core::SourceContextSpec> InfluxConnection::source_context_spec() const
{
    core::SourceContextSpec s;
    s.container_label = v2_ ? "Bucket" : "Database";
    s.container_placeholder = v2_ ? "Select bucket\u2026" : "Select database\u2026";
    s.start_label = "Start";
    s.end_label = "End";
    s.modes.push_back({ "influxql", "InfluxQL", language_of(QueryLanguageKind::InfluxQuery) });
    if (v2_)
        s.modes.push_back({ "flux", "Flux", language_of(QueryLanguageKind::Flux) });
    s.default_container = default_database_;
    s.mode_label = "Syntax";
    s.default_mode = "influxql";
    return s;
}

} // namespace tarvo_db_influxdb::driver

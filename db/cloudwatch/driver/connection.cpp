/*
 * Runs log queries, metric queries and event browsing over the service clients and shapes the JSON
 * answers into rows, columns and pages. execute and browse_collection each wrap a worker in a
 * RequestStop statement, so that a cancel reaches the abort flag the worker passes along with its
 * requests and the result becomes cancelled. A log query goes through StartQuery, then
 * GetQueryResults until it leaves the waiting states, then insights_result; browsing pages through
 * GetLogEvents or FilterLogEvents. browse_event_stream is built on browse_collection and reads its
 * columns by position.
 */
#include "db/cloudwatch/driver/connection.hpp"

#include "db/cloudwatch/language_service/language_service.hpp"
#include "db/core/sql/dialect.hpp"
#include "tarvo-base/json_bounded.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <thread>

namespace tarvo_db_cloudwatch::driver {

namespace {

    using tarvo_db_core::core::Value;
    using tarvo_db_core::query::ColumnKind;
    using tarvo_db_core::query::ColumnMeta;
    using Json = nlohmann::json;
    using FE = tarvo_db_core::core::FormattedError;

    // The error text in run_statement spells out 120, so the two have to change together.
    constexpr int max_polls = 120;
    // 24 * 60 * 60 * 1000; browse_event_stream writes out the same number for its own default
    // window.
    constexpr std::int64_t day_ms = 86'400'000;

    core::DbError query_error(std::string text)
    {
        return core::DbError::query(FE::create(std::move(text)));
    }

    // Integer division rounds toward zero, which would move a time before 1970 forward: -1500 ms
    // gives -1, and the correction makes it -2. 1500 ms gives 1, and -2000 divides evenly, so it
    // stays at -2.
    std::int64_t floor_seconds(std::int64_t ms)
    {
        return ms / 1000 - ((ms % 1000 != 0 && ms < 0) ? 1 : 0);
    }

    std::int64_t now_ms()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // Takes an optional sign and digits with nothing around them: "+42" gives 42, while "", "4 2"
    // and "1.0" give nothing. from_chars accepts a minus but no plus, hence the skipped plus. A
    // number beyond int64, such as 9223372036854775808, is refused here, and insights_value then
    // reads it as a float.
    std::optional<std::int64_t> read_int(std::string_view s)
    {
        auto body = s;
        if (!body.empty() && (body[0] == '+' || body[0] == '-'))
            body.remove_prefix(1);
        if (body.empty()
            || !std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::int64_t v = 0;
        const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
        auto [p, ec] = std::from_chars(begin, s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size())
            return std::nullopt;
        return v;
    }

    // The first character is checked so that words from_chars would accept, such as "nan" or
    // "inf", stay text; the isfinite test catches "-inf". The whole text has to be consumed, so
    // "12ms" is refused.
    std::optional<double> read_float(std::string_view s)
    {
        if (s.empty()
            || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-' || s[0] == '+'
                || s[0] == '.'))
            return std::nullopt;
        // One sign at most: the reader below takes a "-" of its own after the "+" skipped.
        if (s[0] == '+' && s.size() > 1 && (s[1] == '-' || s[1] == '+'))
            return std::nullopt;
        const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
        double v = 0;
        auto [p, ec] = std::from_chars(begin, s.data() + s.size(), v);
        if (p != s.data() + s.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)
            || !std::isfinite(v))
            return std::nullopt;
        if (s.size() > 1 && (s[1] == 'x' || s[1] == 'X'))
            return std::nullopt;
        return v;
    }

    ColumnMeta column(std::string name, std::string type, ColumnKind kind)
    {
        ColumnMeta c;
        c.name = std::move(name);
        c.type_name = std::move(type);
        c.kind = kind;
        return c;
    }

    // The browse filter, after parsing.
    struct Filter {
        std::optional<std::string> pattern;
        std::optional<std::int64_t> start_ms;
        std::optional<std::int64_t> end_ms;
        std::optional<std::string> prefix;
        std::optional<std::vector<std::string>> streams;
        bool most_recent = false;
    };

    // The first spelling present wins, whatever its value: with both start_ms and startTime in the
    // object, startTime is not looked at. The pointer reaches into o, so o must outlive it.
    const Json* first_key(const Json& o, std::initializer_list<const char*> keys)
    {
        for (const char* k : keys)
            if (auto it = o.find(k); it != o.end())
                return &*it;
        return nullptr;
    }

    // A blank string counts as absent, so a filter_pattern of spaces means no pattern.
    std::optional<std::string> string_field(const Json& o, std::initializer_list<const char*> keys)
    {
        const auto* v = first_key(o, keys);
        if (!v || !v->is_string())
            return std::nullopt;
        auto t = std::string(tarvo_base::text::trim(v->get_ref<const std::string&>()));
        if (t.empty())
            return std::nullopt;
        return t;
    }

    // Absent and wrong are kept apart: no key gives an empty optional, while a value that is not
    // an integer within int64 is an error. So 1.0 and null are refused, as is 9223372036854775808,
    // which the JSON reader holds as unsigned and the conversion would turn negative. The error
    // names the first spelling in keys, whichever one was used.
    core::DbResult<std::optional<std::int64_t>> i64_field(
        const Json& o, std::initializer_list<const char*> keys)
    {
        const auto* v = first_key(o, keys);
        if (!v)
            return std::optional<std::int64_t> {};
        if (v->is_number_integer()
            && !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX))
            return std::optional<std::int64_t> { v->get<std::int64_t>() };
        return tarvo_base::fail(query_error(fmt::format(
            "CloudWatch collection filter field '{}' must be an integer", *keys.begin())));
    }

    // No text means no restriction, but text that is present has to be a JSON object. The parser
    // is told not to throw, so broken JSON arrives as a discarded value and becomes a query error
    // like the others.
    core::DbResult<Filter> parse_filter(const std::optional<std::string>& text)
    {
        Filter f;
        if (!text)
            return f;
        auto o = Json::parse(*text, nullptr, false);
        if (o.is_discarded() || !o.is_object())
            return tarvo_base::fail(
                query_error("CloudWatch collection filter must be a JSON object"));
        f.pattern = string_field(o, { "filter_pattern", "filterPattern" });
        f.start_ms = TRY(i64_field(o, { "start_ms", "startTime", "start_time" }));
        f.end_ms = TRY(i64_field(o, { "end_ms", "endTime", "end_time" }));
        f.prefix = string_field(o, { "log_stream_name_prefix", "logStreamNamePrefix" });
        if (const auto* names = first_key(o, { "log_stream_names", "logStreamNames" })) {
            if (!names->is_array())
                return tarvo_base::fail(
                    query_error("CloudWatch collection filter field "
                                "'log_stream_names' must be an array of strings"));
            std::vector<std::string> kept;
            for (const auto& n : *names) {
                if (!n.is_string())
                    return tarvo_base::fail(
                        query_error("CloudWatch collection filter field "
                                    "'log_stream_names' must contain only strings"));
                auto t = std::string(tarvo_base::text::trim(n.get_ref<const std::string&>()));
                if (!t.empty())
                    kept.push_back(std::move(t));
            }
            // A list that is empty or holds just blanks leaves streams unset, which reads as no
            // restriction and not as no streams.
            if (!kept.empty())
                f.streams = std::move(kept);
        }
        if (const auto* recent = first_key(o, { "most_recent", "mostRecent" })) {
            if (!recent->is_boolean())
                return tarvo_base::fail(query_error(
                    "CloudWatch collection filter field 'most_recent' must be a boolean"));
            f.most_recent = recent->get<bool>();
        }
        // A key read nowhere would leave the events unfiltered without a word.
        static constexpr std::string_view known[]
            = { "filter_pattern", "filterPattern", "start_ms", "startTime", "start_time", "end_ms",
                  "endTime", "end_time", "log_stream_name_prefix", "logStreamNamePrefix",
                  "log_stream_names", "logStreamNames", "most_recent", "mostRecent" };
        // A new filter key has to be added to known as well as read above, or this loop refuses
        // it.
        for (const auto& [key, value] : o.items())
            if (std::ranges::find(known, key) == std::end(known))
                return tarvo_base::fail(query_error(fmt::format(
                    "CloudWatch collection filter has no field '{}': it reads filter_pattern "
                    "(a CloudWatch filter pattern), start_ms, end_ms, log_stream_name_prefix, "
                    "log_stream_names and most_recent, e.g. {{ \"filter_pattern\": \"ERROR\" }}",
                    key)));
        return f;
    }

    // The column order is a contract: stream_event_rows and the FilterLogEvents loop fill their
    // rows in it, and browse_event_stream reads them back by index 0 to 4.
    std::vector<ColumnMeta> event_columns()
    {
        return { column("timestamp_ms", "bigint", ColumnKind::Timestamp),
            column("ingestion_time_ms", "bigint", ColumnKind::Timestamp),
            column("log_stream_name", "text", ColumnKind::Text),
            column("message", "text", ColumnKind::Text),
            column("event_id", "text", ColumnKind::Text) };
    }

    // A missing key and a value of another type both give null, so one odd field does not fail the
    // whole page.
    Value int_or_null(const Json& o, const char* key)
    {
        if (auto it = o.find(key); it != o.end() && it->is_number_integer())
            return Value::integer(it->get<std::int64_t>());
        return Value::null();
    }

    Value text_or_null(const Json& o, const char* key)
    {
        if (auto it = o.find(key); it != o.end() && it->is_string())
            return Value::text(it->get<std::string>());
        return Value::null();
    }

    std::string log_group_name(const Json& g)
    {
        if (auto it = g.find("logGroupName"); it != g.end() && it->is_string())
            return it->get<std::string>();
        return {};
    }

} // namespace

const tarvo_db_core::driver::DriverMetadata& cloudwatch_metadata()
{
    static const tarvo_db_core::driver::DriverMetadata metadata = [] {
        tarvo_db_core::driver::DriverMetadata m;
        m.id = "cloudwatch";
        m.name = "CloudWatch Logs";
        m.description = "AWS CloudWatch Logs Insights queries with editor-managed source context";
        m.uri_scheme = "cloudwatch";
        m.capabilities = (1ull << 4) | (1ull << 49) | (1ull << 50) | (1ull << 51) | (1ull << 52)
            | (1ull << 53) | (1ull << 63);
        m.cloud_based = true;
        return m;
    }();
    return metadata;
}

// Accepts the two shapes with and without milliseconds: "2024-05-06 07:08:09.120" gives
// "2024-05-06T07:08:09.120+00:00", and a fraction of .000 is dropped. Another shape gives nothing,
// and insights_value then keeps the text as it came.
std::optional<std::string> insights_time_to_rfc3339(std::string_view s)
{
    // Gives -1 for a character that is no digit or a position past the end, which the range checks
    // below turn into a refusal.
    auto digits = [&](std::size_t at, std::size_t n) -> int {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (i >= s.size() || s[i] < '0' || s[i] > '9')
                return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    // The length test has to come first, because the separator checks below index s directly.
    if (s.size() != 19 && s.size() != 23)
        return std::nullopt;
    const int y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2),
              mi = digits(14, 2), se = digits(17, 2);
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59
        || se < 0 || se > 59 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':'
        || s[16] != ':')
        return std::nullopt;
    int ms = 0;
    if (s.size() == 23) {
        if (s[19] != '.' || (ms = digits(20, 3)) < 0)
            return std::nullopt;
    }
    auto out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, mo, d, h, mi, se);
    if (ms)
        out += fmt::format(".{:03}", ms);
    return out + "+00:00";
}

// The field name decides before the content does: a @message that reads "404" stays text, while
// "404" in a field not named here becomes an integer and "4.5" a float. Integers are tried first,
// since read_float would take them as well and lose digits of large ones.
core::Value insights_value(std::string_view field, const std::optional<std::string>& value)
{
    if (!value)
        return Value::null();
    if (field == "@message" || field == "@logStream" || field == "@log")
        return Value::text(*value);
    if (field == "@timestamp" || field == "@ingestionTime") {
        if (auto t = insights_time_to_rfc3339(*value))
            return Value::text(std::move(*t));
        return Value::text(*value);
    }
    if (auto i = read_int(*value))
        return Value::integer(*i);
    if (auto f = read_float(*value))
        return Value::floating(*f);
    return Value::text(*value);
}

core::DbResult<std::int64_t> current_time_ms(std::chrono::system_clock::time_point now)
{
    const auto since = now.time_since_epoch();
    if (since.count() < 0)
        return tarvo_base::fail(
            query_error("System clock error: the clock stands before 1970-01-01 00:00:00 UTC"));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    std::int64_t ms = 0;
    // The time is put together from whole seconds and the rest, so 12.345678 s gives 12 * 1000 +
    // 345 = 12345. The builtins report an overflow that plain signed arithmetic would leave
    // undefined.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(seconds.count()), 1000, &ms)
        || __builtin_add_overflow(ms, static_cast<std::int64_t>(nanos.count() / 1'000'000), &ms))
        return tarvo_base::fail(query_error("Current time does not fit in i64"));
    return ms;
}

// Serves ping as well as connecting and testing, so all three agree on what a working connection
// is. One log group is asked for, but an empty logGroups list passes too, as an account may have
// none.
core::DbResult<void> probe_connection(const ServiceClient& logs)
{
    auto answer = logs.call("DescribeLogGroups", Json { { "limit", 1 } });
    // Only the service's answer lists log groups; any other object is no connection.
    if (answer) {
        if (auto groups = answer->find("logGroups"); groups != answer->end() && groups->is_array())
            return {};
        return tarvo_base::fail(core::DbError::connection(from_logs_err(
            CallFailure { std::nullopt, "DescribeLogGroups returned an answer without logGroups",
                "DescribeLogGroups answer has no logGroups list", CallFailure::Kind::Response },
            &logs.settings())));
    }
    // The text is built before the failure is sorted, so both kinds of error carry the same
    // message, hint and region line; the code decides between authentication and connection. A
    // failure without a code, such as a timeout, ends as a connection error.
    auto e = from_logs_err(answer.error(), &logs.settings());
    const auto& code = answer.error().code;
    if (code && code->size() >= 2 && code->starts_with("28"))
        return tarvo_base::fail(core::DbError::authentication(std::move(e)));
    // A refused key or signature is a refused login, not an unreachable service.
    if (code
        && (*code == "UnrecognizedClientException" || *code == "InvalidSignatureException"
            || *code == "IncompleteSignatureException" || *code == "ExpiredTokenException"
            || *code == "AccessDeniedException"))
        return tarvo_base::fail(core::DbError::authentication(std::move(e)));
    return tarvo_base::fail(core::DbError::connection(std::move(e)));
}

namespace {

    // The fallback reuses the Logs client's settings as they stand, its endpoint included, but
    // names and signs its requests for the metrics service.
    std::shared_ptr<const ServiceClient> metrics_client(
        const std::shared_ptr<const ServiceClient>& logs,
        std::shared_ptr<const ServiceClient> metrics)
    {
        if (metrics)
            return metrics;
        return std::make_shared<const ServiceClient>(logs->settings(), logs->credentials(),
            tarvo_base::http::Options {}, AwsService::Metrics);
    }

    // Sets the connect limit and the total limit alike. It is for the client that sends StopQuery,
    // where the waiting thread is the one a cancel is meant to free.
    tarvo_base::http::Options bounded(std::chrono::milliseconds limit)
    {
        tarvo_base::http::Options options;
        options.connect_timeout = limit;
        options.total_timeout = limit;
        return options;
    }

} // namespace

// Members are initialised in the order of their declaration, and the later steps here read logs_
// and metrics_ rather than the parameters moved into them, so those two must be declared ahead of
// the rest. stopper_ is a client of its own, with limits of 2 seconds and without a statement's
// abort flag.
CloudWatchConnection::CloudWatchConnection(
    std::shared_ptr<const ServiceClient> logs, std::shared_ptr<const ServiceClient> metrics)
    : logs_(std::move(logs))
    , metrics_(metrics_client(logs_, std::move(metrics)))
    , stopper_(logs_->settings(), logs_->credentials(), bounded(std::chrono::seconds(2)))
    , catalog_(std::make_unique<RealCloudWatchClient>(metrics_))
    , dashboards_(std::make_unique<RealCloudWatchDashboardApi>(metrics_))
{
}

// Statements and event reads pass true to get the region with the endpoint or profile into the
// detail; listing log groups or streams passes false.
core::DbError CloudWatchConnection::failed(const CallFailure& f, bool with_context) const
{
    return from_logs_err(f, with_context ? &logs_->settings() : nullptr).into_query_error();
}

core::DbResult<void> CloudWatchConnection::ping()
{
    return probe_connection(*logs_);
}

core::DbResult<void> CloudWatchConnection::cancel()
{
    // The outcome shows up in execute or browse_collection, which report cancelled; this call
    // returns success whether or not either of them is running.
    stop_->cancel();
    return {};
}

std::shared_ptr<core::QueryCancelHandle> CloudWatchConnection::cancel_handle()
{
    return std::make_shared<tarvo_db_core::connection::RequestStopHandle>(stop_);
}

const query::LanguageService& CloudWatchConnection::language_service() const
{
    return tarvo_db_cloudwatch::language_service::CloudWatchLanguageService::instance();
}

const tarvo_db_core::sql::SqlDialect& CloudWatchConnection::dialect() const
{
    return tarvo_db_core::sql::DefaultSqlDialect::instance();
}

// Called when the abort flag is already set, so it goes through stopper_ and passes no flag; with
// the statement's flag the request would itself be stopped. The answer is dropped, because execute
// reports cancelled either way.
void CloudWatchConnection::stop_query(const std::string& id) const
{
    // A query the caller no longer waits for would run on at the service until it ends.
    (void)stopper_.call("StopQuery", Json { { "queryId", id } });
}

core::DbResult<query::QueryResult> CloudWatchConnection::execute(const query::QueryRequest& request)
{
    // A cancel stops the request in flight (or the wait between two polls), and the query is
    // stopped at the service.
    const tarvo_db_core::connection::RequestStop::Statement statement(stop_);
    // The statement object has to exist before the worker starts and to outlive it. stopped() is
    // asked even after a success, so a cancel that arrives along with the last answer still
    // reports cancelled.
    auto result = run_statement(request, stop_->flag().get());
    if (statement.stopped())
        return tarvo_base::fail(core::DbError::cancelled());
    return result;
}

// Refuses what it cannot honour before a request is sent, then takes one of two ways: a metrics
// context goes to execute_metric_query, a source context to Logs Insights. abort is read without a
// null check while polling, so the caller has to pass a real flag, as execute does.
core::DbResult<query::QueryResult> CloudWatchConnection::run_statement(
    const query::QueryRequest& request, const std::atomic<bool>* abort)
{
    if (request.statement_timeout)
        return tarvo_base::fail(
            core::DbError::not_supported("CloudWatch query statement timeouts are not supported"));
    if (request.enforce_ceiling)
        return tarvo_base::fail(core::DbError::not_supported(
            "CloudWatch: database-enforced read-only execution is unsupported; the request was "
            "rejected before execution"));
    const auto started = std::chrono::steady_clock::now();
    const auto& context = request.context;
    if (context && context->operation) {
        const auto& op = *context->operation;
        return tarvo_base::fail(core::DbError::not_supported(
            fmt::format("CloudWatch does not support {} (metric_id: {})",
                op.kind == query::ExecutionContext::InstanceQuery::Kind::MetricSeries
                    ? "instance metrics"
                    : "instance inspector",
                op.id)));
    }
    // Metrics are looked at before the source, so a context with both runs as a metric query, and
    // the statement text plays no part in it.
    if (context && context->metrics) {
        if (request.row_limit)
            return tarvo_base::fail(core::DbError::not_supported(
                "CloudWatch: row limits on metric queries are unsupported; rejected before "
                "execution"));
        const auto& m = *context->metrics;
        return execute_metric_query(
            *metrics_, m.series, m.start_ms, m.end_ms, started, &logs_->settings(), abort);
    }
    if (!context || !context->source)
        return tarvo_base::fail(
            query_error("CloudWatch execution requires structured source context"));
    const auto& source = *context->source;
    // A missing mode means "cwli", and an unknown one is sent as CWLI too. SQL may come without
    // sources, since there the statement itself names its log groups; logGroupNames is therefore
    // left out below.
    const std::string mode = source.mode.value_or("cwli");
    const bool sql = mode == "sql";
    if (!sql && source.sources.empty())
        return tarvo_base::fail(
            query_error("Select at least one CloudWatch log group before running a query"));
    // One row more than wanted is asked for, so that insights_result can see there was more: a
    // limit of 100 asks for 101. At the cap of 10000 no extra row fits, and the comparison also
    // keeps the + 1 from wrapping for a limit of 4294967295. Without a row limit 1000 rows are
    // asked for.
    std::uint32_t limit = 1000;
    if (request.row_limit)
        limit = *request.row_limit >= 10000u
            ? 10000u
            : std::min<std::uint32_t>(*request.row_limit + 1, 10000u);
    // Without a window the last hour is read, 3,600,000 ms back from now. StartQuery takes whole
    // seconds, so the times are rounded down: 1500 ms is sent as 1.
    Json start { { "queryString", request.statement },
        { "startTime", floor_seconds(source.start_ms.value_or(now_ms() - 3'600'000)) },
        { "endTime", floor_seconds(source.end_ms.value_or(now_ms())) }, { "limit", limit },
        { "queryLanguage",
            mode == "ppl" ? "PPL"
                : sql     ? "SQL"
                          : "CWLI" } };
    if (!sql)
        start["logGroupNames"] = source.sources;
    auto started_query = logs_->call("StartQuery", start, abort);
    if (!started_query)
        return tarvo_base::fail(failed(started_query.error(), true));
    if (!started_query->contains("queryId") || !(*started_query)["queryId"].is_string())
        return tarvo_base::fail(query_error("CloudWatch StartQuery returned no query id"));
    const auto id = (*started_query)["queryId"].get<std::string>();
    Json done;
    // The first poll follows StartQuery at once; the pause comes after an answer that says Running
    // or Scheduled. Other states leave the loop, and a status that is missing or not text counts
    // as "Unknown", which ends in an error.
    for (int poll = 1;; ++poll) {
        auto answer = logs_->call("GetQueryResults", Json { { "queryId", id } }, abort);
        if (!answer) {
            // Only a cancel stops the query at the service; a failed poll leaves it running.
            if (abort->load())
                stop_query(id);
            return tarvo_base::fail(failed(answer.error(), true));
        }
        std::string status = "Unknown";
        if (auto it = answer->find("status"); it != answer->end() && it->is_string())
            status = it->get<std::string>();
        if (status == "Running" || status == "Scheduled") {
            // Gives up on the 120th unfinished answer, without a further pause.
            if (poll >= max_polls)
                return tarvo_base::fail(
                    query_error("CloudWatch query did not finish within 120 polling attempts"));
            // The pause ends early for a cancel.
            const auto until = std::chrono::steady_clock::now() + poll_pause_;
            // Sleeps in slices of at most 20 ms, so a cancel is noticed about that soon even if
            // poll_pause_ is long.
            while (!abort->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::min(poll_pause_, std::chrono::milliseconds(20)));
            // A cancel during the pause has no request to break off, so the flag is looked at
            // here, before another poll is sent.
            if (abort->load()) {
                stop_query(id);
                return tarvo_base::fail(core::DbError::cancelled());
            }
            continue;
        }
        if (status != "Complete")
            return tarvo_base::fail(query_error("CloudWatch query ended with status " + status));
        done = std::move(*answer);
        break;
    }
    // The caller's limit and the number asked for go along separately: the first trims the rows,
    // the second tells whether the answer was full.
    auto result = insights_result(done, request.row_limit, limit);
    result.elapsed = query::Elapsed::from(std::chrono::steady_clock::now() - started);
    return result;
}

// Works in two passes, because a row lists just its own fields and the full set of columns is
// known after the last row. The rows {a, b} and {b, c} give the columns a, b, c, with null for c
// in the first row and for a in the second.
query::QueryResult insights_result(
    const nlohmann::json& done, std::optional<std::uint32_t> row_limit, std::uint32_t asked)
{
    static const Json no_rows = Json::array();
    const auto& rows
        = done.contains("results") && done["results"].is_array() ? done["results"] : no_rows;
    std::size_t kept = rows.size();
    bool truncated = false;
    if (row_limit) {
        kept = std::min<std::size_t>(rows.size(), *row_limit);
        // With a limit of 100 and 101 rows, 100 are kept and the result is marked truncated. At a
        // limit of 10000 no extra row was asked for, so 10000 rows with recordsMatched at 25000
        // are marked by way of the statistics instead.
        truncated = rows.size() > *row_limit;
        if (!truncated && rows.size() >= asked && done.contains("statistics")
            && done["statistics"].is_object())
            if (auto m = done["statistics"].find("recordsMatched"); m != done["statistics"].end()
                && m->is_number() && m->get<double>() > static_cast<double>(rows.size()))
                truncated = true;
    }
    query::QueryResult result;
    std::vector<std::string> names;
    std::map<std::string, std::size_t> index;
    std::vector<std::vector<std::pair<std::size_t, Value>>> cells;
    cells.reserve(kept);
    for (std::size_t r = 0; r < kept; ++r) {
        std::vector<std::pair<std::size_t, Value>> row;
        if (rows[r].is_array())
            for (const auto& f : rows[r]) {
                if (!f.is_object() || !f.contains("field") || !f["field"].is_string())
                    continue;
                const auto name = f["field"].get<std::string>();
                if (name.empty())
                    continue;
                // emplace leaves an existing entry alone; for a new name the stored index is
                // names.size() before the push, which is the place the name then takes. Columns
                // thus come in the order of their first appearance.
                auto [it, fresh] = index.emplace(name, names.size());
                if (fresh)
                    names.push_back(name);
                std::optional<std::string> value;
                if (f.contains("value") && f["value"].is_string())
                    value = f["value"].get<std::string>();
                row.emplace_back(it->second, insights_value(name, value));
            }
        // Pushed even when the row was not an array, so cells has one entry for each kept row, and
        // such a row comes out all null.
        cells.push_back(std::move(row));
    }
    for (const auto& name : names)
        result.columns.push_back(column(name, "text",
            name == "@timestamp" || name == "@ingestionTime" ? ColumnKind::Timestamp
                : name == "@message" || name == "@logStream" || name == "@log"
                ? ColumnKind::Text
                : ColumnKind::Unknown));
    result.rows.reserve(cells.size());
    for (auto& row : cells) {
        query::Row out(names.size(), Value::null());
        for (auto& [i, v] : row)
            out[i] = std::move(v); // a later field of the same name wins
        result.rows.push_back(std::move(out));
    }
    // The first integer or float found from the top settles an Unknown column. Texts and nulls are
    // passed over, so a column without numbers stays Unknown.
    for (std::size_t c = 0; c < result.columns.size(); ++c) {
        if (result.columns[c].kind != ColumnKind::Unknown)
            continue;
        for (const auto& row : result.rows) {
            if (row[c].get_if<std::int64_t>()) {
                result.columns[c].kind = ColumnKind::Integer;
                break;
            }
            if (row[c].get_if<double>()) {
                result.columns[c].kind = ColumnKind::Float;
                break;
            }
        }
    }
    if (truncated)
        result.set_rows_truncated(true);
    return result;
}

// Builds rows in the order of event_columns and returns them newest first. The id is put together
// from the stream, both times and the place in the page, such as
// "web:1700000000000:1700000000250:3", with 0 for a missing time. The place is taken before
// sorting, so it is the one the service gave.
std::vector<query::Row> stream_event_rows(const nlohmann::json& page, const std::string& stream)
{
    std::vector<query::Row> rows;
    if (auto events = page.find("events"); events != page.end() && events->is_array())
        for (std::size_t i = 0; i < events->size(); ++i) {
            // Whatever is not an event object, or a field of another type, reads as absent.
            const auto& e = (*events)[i];
            if (!e.is_object())
                continue;
            const auto stamp = int_or_null(e, "timestamp");
            const std::int64_t ts
                = stamp.get_if<std::int64_t>() ? *stamp.get_if<std::int64_t>() : 0;
            const auto ingest = int_or_null(e, "ingestionTime");
            const auto* ingest_v = ingest.get_if<std::int64_t>();
            const auto message = text_or_null(e, "message");
            rows.push_back({ Value::integer(ts), ingest, Value::text(stream),
                message.is_null() ? Value::text(std::string()) : message,
                Value::text(fmt::format("{}:{}:{}:{}", stream, ts, ingest_v ? *ingest_v : 0, i)) });
        }
    // The sort is stable, so events of the same millisecond keep their order from the page.
    std::stable_sort(rows.begin(), rows.end(), [](const query::Row& a, const query::Row& b) {
        const auto* x = a[0].get_if<std::int64_t>();
        const auto* y = b[0].get_if<std::int64_t>();
        return (x ? *x : 0) > (y ? *y : 0);
    });
    return rows;
}

// Pages through the log groups, 50 at a time, and lists them as collections of one schema named
// "logs". If a page fails, the groups read so far are dropped and the error is returned.
core::DbResult<tarvo_db_core::schema::DbSchemaInfo> CloudWatchConnection::schema()
{
    tarvo_db_core::schema::DbSchemaInfo info;
    info.shape = tarvo_db_core::schema::DataShape::Document;
    info.schemas = { "logs" };
    std::optional<std::string> token;
    do {
        Json request { { "limit", 50 } };
        if (token)
            request["nextToken"] = *token;
        auto page = logs_->call("DescribeLogGroups", request);
        if (!page)
            return tarvo_base::fail(failed(page.error(), false));
        if (auto groups = page->find("logGroups"); groups != page->end() && groups->is_array())
            for (const auto& g : *groups)
                if (g.is_object() && g.contains("logGroupName") && g["logGroupName"].is_string())
                    info.collections.push_back({ std::nullopt, log_group_name(g), "logs" });
        // A service that answers the token it was sent would page forever.
        std::optional<std::string> next;
        if (auto t = page->find("nextToken"); t != page->end() && t->is_string())
            next = t->get<std::string>();
        // A missing token ends the loop, and so does a repeated one: if the request sent "A" and
        // the answer says "A" again, token becomes empty.
        token = next == token ? std::nullopt : std::move(next);
    } while (token);
    // Byte order: upper-case names before lower-case ones.
    std::stable_sort(
        info.collections.begin(), info.collections.end(), [](const auto& a, const auto& b) {
            // char may be signed, which would put bytes from 0x80 up ahead of ASCII; comparing
            // them as unsigned char gives the same order on each platform.
            return std::lexicographical_compare(
                a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [](char x, char y) {
                    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                });
        });
    return info;
}

core::DbResult<std::vector<std::string>> CloudWatchConnection::list_databases()
{
    // The same single name that schema() puts its collections under.
    return std::vector<std::string> { "logs" };
}

core::DbResult<std::vector<core::DatabaseEntry>> CloudWatchConnection::list_database_entries()
{
    return std::vector<core::DatabaseEntry> { { "logs", true } };
}

core::DbResult<core::TableDetails> CloudWatchConnection::table_details(const core::ObjectSummary&)
{
    return core::TableDetails {};
}

core::DbResult<query::QueryResult> CloudWatchConnection::browse_collection(
    const query::CollectionBrowseRequest& request)
{
    // A cancel stops the page's request in flight, as it does a statement's.
    const tarvo_db_core::connection::RequestStop::Statement statement(stop_);
    // browse_event_stream comes through here too, so a cancel reaches event streams by way of the
    // same statement.
    auto result = browse_events(request, stop_->flag().get());
    if (statement.stopped())
        return tarvo_base::fail(core::DbError::cancelled());
    return result;
}

// Reads up to limit events after skipping offset, by one of two requests. A single stream with
// most_recent and no pattern is read backwards from its end with GetLogEvents; other filters go to
// FilterLogEvents, which takes a pattern and several streams. The offset is counted off here and
// not by the service, so a large one costs reading the events before it.
core::DbResult<query::QueryResult> CloudWatchConnection::browse_events(
    const query::CollectionBrowseRequest& request, const std::atomic<bool>* abort)
{
    const auto started = std::chrono::steady_clock::now();
    const auto filter = TRY(parse_filter(request.filter_json));
    // Clamped to 1 to 10000: a limit of 0 still reads one event. The row count does not pass this
    // number, so the subtraction further down cannot wrap.
    const std::uint32_t limit = std::clamp<std::uint32_t>(request.limit, 1, 10000);
    query::QueryResult result;
    result.columns = event_columns();
    std::uint64_t skipped = 0;
    // A page token never comes twice in one read; a service that gives one again would keep
    // the page reading for ever.
    std::set<std::string> tokens;
    // True from the second time a token is seen, because insert tells whether it was new. This
    // catches a cycle such as A, B, A, which a comparison with the token just sent would miss.
    const auto again = [&](const std::string& token) { return !tokens.insert(token).second; };
    const auto went_back = [] {
        return tarvo_base::fail(
            query_error("The service gave a page token it had given before, so the read stopped"));
    };
    // No default window is set on this way; browse_event_stream supplies one for its own reads.
    if (filter.most_recent && !filter.pattern && filter.streams && filter.streams->size() == 1) {
        const auto& stream = filter.streams->front();
        std::optional<std::string> token;
        while (true) {
            // With startFromHead false the first page holds the latest events, and
            // nextBackwardToken leads to older ones. stream_event_rows sorts each page newest
            // first, so the joined pages run from newest to oldest.
            Json r { { "logGroupName", request.collection }, { "logStreamName", stream },
                { "limit", limit }, { "startFromHead", false } };
            if (filter.start_ms)
                r["startTime"] = *filter.start_ms;
            if (filter.end_ms)
                r["endTime"] = *filter.end_ms;
            if (token)
                r["nextToken"] = *token;
            auto page = logs_->call("GetLogEvents", r, abort);
            if (!page)
                return tarvo_base::fail(failed(page.error(), true));
            auto rows = stream_event_rows(*page, stream);
            for (auto& row : rows) {
                if (skipped < request.offset) {
                    ++skipped;
                    continue;
                }
                if (result.rows.size() >= limit)
                    break;
                result.rows.push_back(std::move(row));
            }
            std::optional<std::string> next;
            if (auto t = page->find("nextBackwardToken"); t != page->end() && t->is_string())
                next = t->get<std::string>();
            // GetLogEvents gives back the token it was sent once the end of the stream is reached,
            // so an equal token is the normal end. It has to be tested before again(), which
            // already holds that token and would turn the end into an error.
            if (result.rows.size() >= limit || !next || next == token)
                break;
            if (again(*next))
                return went_back();
            token = next;
        }
    } else {
        // Without times in the filter the last 24 hours are read. The comparison keeps the
        // subtraction from overflowing.
        const auto now = TRY(current_time_ms(std::chrono::system_clock::now()));
        const auto day_before = now < std::numeric_limits<std::int64_t>::min() + day_ms
            ? std::numeric_limits<std::int64_t>::min()
            : now - day_ms;
        Json base { { "logGroupName", request.collection },
            { "startTime", filter.start_ms.value_or(day_before) },
            { "endTime", filter.end_ms.value_or(now) }, { "limit", limit } };
        if (filter.pattern)
            base["filterPattern"] = *filter.pattern;
        if (filter.prefix)
            base["logStreamNamePrefix"] = *filter.prefix;
        if (filter.streams)
            base["logStreamNames"] = *filter.streams;
        // A page token from an earlier page continues there; the offset then counts from it.
        std::optional<std::string> token = request.page_token;
        while (true) {
            Json r = base;
            // Ask for no more than is still wanted, so that the page token of the last
            // answer never points past events that were not returned.
            const auto wanted = (request.offset - skipped) + (limit - result.rows.size());
            // With offset 20 and limit 100 the first request asks for 120 events; if 50 come, 20
            // are skipped and 30 kept, and the next request asks for 70. The sum is at least 1,
            // because the loop ends once the limit is reached.
            r["limit"] = std::min<std::uint64_t>(wanted, 10000);
            if (token)
                r["nextToken"] = *token;
            auto page = logs_->call("FilterLogEvents", r, abort);
            if (!page)
                return tarvo_base::fail(failed(page.error(), true));
            if (auto events = page->find("events"); events != page->end() && events->is_array())
                for (const auto& e : *events) {
                    if (skipped < request.offset) {
                        ++skipped;
                        continue;
                    }
                    if (result.rows.size() >= limit)
                        break;
                    result.rows.push_back({ int_or_null(e, "timestamp"),
                        int_or_null(e, "ingestionTime"), text_or_null(e, "logStreamName"),
                        text_or_null(e, "message"), text_or_null(e, "eventId") });
                }
            // Cleared first, so that an answer without nextToken ends the read instead of sending
            // the old token again. An empty page that has a token does not end it.
            token.reset();
            if (auto t = page->find("nextToken"); t != page->end() && t->is_string())
                token = t->get<std::string>();
            if (!token || result.rows.size() >= limit)
                break;
            if (again(*token))
                return went_back();
        }
        // Set when the limit ended the read and the service has more to give; empty when the
        // service ran out.
        result.next_page_token = token;
    }
    result.elapsed = query::Elapsed::from(std::chrono::steady_clock::now() - started);
    // The service gives the events in its own order and takes no other.
    result.set_sort_offer({ {},
        "CloudWatch Logs gives a log group's events in its own order: they can't be sorted" });
    return result;
}

// Gives one page of a log group's streams, the latest active first; the caller goes on with
// next_page_token. The limit is clamped to 1 to 50, so a request for 200 brings at most 50
// streams, with a token if there are more.
core::DbResult<core::CollectionChildPage> CloudWatchConnection::collection_children(
    const core::CollectionChildrenRequest& request)
{
    Json ask { { "logGroupName", request.collection }, { "orderBy", "LastEventTime" },
        { "descending", true }, { "limit", std::clamp<std::uint32_t>(request.limit, 1, 50) } };
    if (request.page_token)
        ask["nextToken"] = *request.page_token;
    auto page = logs_->call("DescribeLogStreams", ask);
    if (!page)
        return tarvo_base::fail(failed(page.error(), false));
    core::CollectionChildPage out;
    if (auto t = page->find("nextToken"); t != page->end() && t->is_string())
        out.next_page_token = t->get<std::string>();
    if (auto streams = page->find("logStreams"); streams != page->end() && streams->is_array())
        for (const auto& st : *streams) {
            if (!st.is_object() || !st.contains("logStreamName")
                || !st["logStreamName"].is_string())
                continue;
            core::CollectionChildInfo child;
            child.name = st["logStreamName"].get<std::string>();
            // The time of the last event travels as decimal text in milliseconds; a stream without
            // one gets no detail.
            if (auto last = st.find("lastEventTimestamp");
                last != st.end() && last->is_number_integer())
                child.detail = std::to_string(last->get<std::int64_t>());
            out.children.push_back(std::move(child));
        }
    return out;
}

core::DbResult<std::uint64_t> CloudWatchConnection::count_collection(
    const query::CollectionCountRequest&)
{
    return tarvo_base::fail(core::DbError::not_supported(
        "CloudWatch event counts are not available as a cheap collection count"));
}

// The mode ids are the strings run_statement compares with, and default_mode equals the one it
// assumes when none is given. Renaming "ppl" or "sql" here alone would send that language as CWLI.
std::optional<core::SourceContextSpec> CloudWatchConnection::source_context_spec() const
{
    using K = tarvo_db_core::driver::QueryLanguageKind;
    auto language = [](K k) {
        tarvo_db_core::driver::QueryLanguage l;
        l.kind = k;
        return l;
    };
    core::SourceContextSpec s;
    s.container_label = "Log groups";
    s.container_placeholder = "Log groups";
    s.start_label = "Start";
    s.end_label = "End";
    s.modes = { { "cwli", "Logs Insights QL", language(K::CloudWatchLogsInsightsQl) },
        { "ppl", "OpenSearch PPL", language(K::OpenSearchPpl) },
        { "sql", "OpenSearch SQL", language(K::OpenSearchSql) } };
    s.mode_label = "Syntax";
    s.default_mode = "cwli";
    return s;
}

namespace {

    // A row's value as the decimal i64 of a text or an integer.
    std::optional<std::int64_t> row_int(const query::Row& row, std::size_t index)
    {
        if (index >= row.size())
            return std::nullopt;
        if (const auto* i = row[index].get_if<std::int64_t>())
            return *i;
        if (const auto* t = row[index].get_if<core::Text>())
            return read_int(t->text);
        return std::nullopt;
    }

    // keep_empty separates two uses: an empty message is still a message, while an empty stream
    // name or event id counts as missing, so that the caller can fall back.
    std::optional<std::string> row_text(const query::Row& row, std::size_t index, bool keep_empty)
    {
        if (index >= row.size())
            return std::nullopt;
        if (const auto* t = row[index].get_if<core::Text>()) {
            if (t->text.empty() && !keep_empty)
                return std::nullopt;
            return t->text;
        }
        if (const auto* i = row[index].get_if<std::int64_t>())
            return std::to_string(*i);
        return std::nullopt;
    }

} // namespace

// Writes the request as the JSON filter browse_collection reads and turns the rows it returns into
// stream events. Going through the text form means parse_filter checks this filter like one typed
// by a user.
core::DbResult<core::EventStreamPage> CloudWatchConnection::browse_event_stream(
    const core::EventStreamSource& source, const core::EventStreamRequest& request)
{
    auto start = request.start_ms;
    auto end = request.end_ms;
    // A stream without a window reads its last day; a clock that cannot be read sets none.
    if (!start && !end && source.child)
        if (auto now = current_time_ms(std::chrono::system_clock::now())) {
            start = *now < std::numeric_limits<std::int64_t>::min() + 86'400'000
                ? std::numeric_limits<std::int64_t>::min()
                : *now - 86'400'000;
            end = *now;
        }
    // The keys set below have to be among those parse_filter knows, or the whole read is refused.
    Json filter = Json::object();
    if (request.filter && !request.filter->empty())
        filter["filter_pattern"] = *request.filter;
    if (start)
        filter["start_ms"] = *start;
    if (end)
        filter["end_ms"] = *end;
    if (source.child) {
        filter["log_stream_names"] = Json::array({ *source.child });
        // With one stream and no pattern this selects the GetLogEvents read from the end of the
        // stream; with a filter text browse_events uses FilterLogEvents on that stream instead.
        filter["most_recent"] = true;
    }
    query::CollectionBrowseRequest browse;
    browse.database = source.database;
    browse.collection = source.collection;
    // filter_json stays unset when nothing restricts the read, which parse_filter takes as an
    // empty filter.
    if (!filter.empty())
        browse.filter_json = filter.dump();
    browse.limit = request.limit ? static_cast<std::uint32_t>(*request.limit) : 100;
    browse.offset = request.offset.value_or(0);
    auto result = TRY(browse_collection(browse));

    core::EventStreamPage page;
    page.offset = browse.offset;
    page.limit = request.limit.value_or(100);
    page.has_more = result.next_page_token.has_value();
    page.events.reserve(result.rows.size());
    for (std::size_t i = 0; i < result.rows.size(); ++i) {
        const auto& row = result.rows[i];
        core::StreamEvent e;
        // Positions count from 1 across pages: with an offset of 100 the first event here is 101.
        e.position = page.offset + i + 1;
        e.timestamp_ms = row_int(row, 0).value_or(0);
        if (auto ingested = row_int(row, 1))
            e.ingestion_time = std::to_string(*ingested);
        // The label falls back from the row's own stream to the requested child and then to the
        // collection.
        auto stream = row_text(row, 2, false);
        if (!stream)
            stream = source.child;
        e.source_label = stream.value_or(source.collection);
        e.message = row_text(row, 3, true).value_or("");
        e.event_id = row_text(row, 4, false);
        // A message nested past the reader's bound stays text: writing such a value back out
        // would recurse once per level.
        const auto parsed = tarvo_base::json_bounded::parse(e.message);
        // The payload is JSON text in either case: the message {"a": 1} is written back as
        // {"a":1}, and a plain line such as started becomes the quoted string "started".
        e.payload = parsed.is_discarded() ? Json(e.message).dump() : parsed.dump();
        e.collection = source.collection;
        e.database = source.database;
        e.driver = cloudwatch_metadata().id;
        e.origin = "event_stream";
        e.codes = { 0, 2, 4, 1, 5 };
        page.events.push_back(std::move(e));
    }
    return page;
}

} // namespace tarvo_db_cloudwatch::driver

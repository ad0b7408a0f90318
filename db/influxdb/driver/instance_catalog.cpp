/*
 * Turns the /metrics and /health answers of the server into query results, and describes which
 * metrics, inspectors and dashboard can be asked for. metric_table ties each metric id to a sample
 * name; list_metrics publishes the table and dispatch_metric_series looks ids up in it, so both
 * follow one source. A request goes through fetched(), which sorts failures into query and
 * connection errors; a metrics text then passes parse_prometheus_text and number() before it
 * becomes rows. Ids are plain strings repeated in the table, the inspector list, the dispatch
 * functions and the dashboard, and have to agree in all of them.
 */
#include "db/influxdb/driver/instance_catalog.hpp"

#include "db/core/core/text.hpp"
#include "tarvo-base/json_bounded.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace tarvo_db_influxdb::driver {

using connection::MetricUnit;
using core::DbError;
using core::FormattedError;
using tarvo_base::fail;

namespace {

    // prometheus is compared with the sample names of the scrape, id with what a caller passes in.
    // The label also becomes the name of the value column in dispatch_metric_series.
    struct MetricRow {
        const char* prometheus;
        const char* id;
        const char* label;
        const char* group;
        MetricUnit unit;
    };

    // The ids cannot be computed from the sample names: some keep the whole name after "influx.",
    // others lose a prefix, as influxdb_uptime_seconds does in influx.uptime_seconds. A new row
    // needs the array size raised with it; a size larger than the number of rows would leave null
    // pointers that the id comparison reads.
    constexpr std::array<MetricRow, 9> metric_table { {
        { "go_memstats_alloc_bytes", "influx.go_memstats_alloc_bytes", "Go heap in use (bytes)",
            "Memory", MetricUnit::Bytes },
        { "go_memstats_sys_bytes", "influx.go_memstats_sys_bytes",
            "Go memory obtained from OS (bytes)", "Memory", MetricUnit::Bytes },
        { "go_goroutines", "influx.go_goroutines", "Goroutines", "Runtime", MetricUnit::Count },
        { "go_threads", "influx.go_threads", "OS threads", "Runtime", MetricUnit::Count },
        { "influxdb_uptime_seconds", "influx.uptime_seconds", "Uptime (seconds)", "Server",
            MetricUnit::Decimal },
        { "influxdb_buckets_total", "influx.buckets_total", "Buckets", "Server",
            MetricUnit::Count },
        { "boltdb_reads_total", "influx.boltdb_reads_total", "BoltDB reads (cumulative)", "Storage",
            MetricUnit::Count },
        { "boltdb_writes_total", "influx.boltdb_writes_total", "BoltDB writes (cumulative)",
            "Storage", MetricUnit::Count },
        { "http_api_requests_total", "influx.http_api_requests_total",
            "HTTP API requests (cumulative)", "HTTP", MetricUnit::Count },
    } };

    query::ColumnMeta text_col(std::string name)
    {
        return { std::move(name), "string", true, false, query::ColumnKind::Text };
    }

    query::ColumnMeta float_col(std::string name)
    {
        return { std::move(name), "float", false, false, query::ColumnKind::Float };
    }

    // The answer of an endpoint, or the error a catalogue request reports for it.
    core::DbResult<HttpResponse> fetched(const HttpClient& client, std::string_view path)
    {
        auto r = client.get_path(path);
        if (!r) {
            const auto& e = r.error();
            // A status failure means the server did answer, so it is reported as a query error
            // with the formatted body; the other kinds carry only a text and count as connection
            // errors.
            if (e.kind == HttpError::Kind::Status)
                return fail(DbError::query(format_http_error(e.status, e.body)));
            return fail(DbError::connection(FormattedError::create(e.text)));
        }
        // An answer can also arrive as a success and still hold an error status, which gets the
        // same query error as above.
        if (r->status >= 400)
            return fail(DbError::query(format_http_error(r->status, r->body)));
        return std::move(*r);
    }

    // Reads one sample value, or nothing when the text is not entirely a number. The syntax is
    // checked by hand first because strtod alone would stop quietly at the first character it
    // cannot use and would also take hexadecimal.
    std::optional<double> number(std::string_view text)
    {
        std::string_view t = text;
        if (!t.empty() && (t[0] == '+' || t[0] == '-'))
            t.remove_prefix(1);
        const std::string low = tarvo_db_core::text::ascii_lower(t);
        // The sign is taken from the full text, since t has lost it: "-Inf" is compared as "inf"
        // and comes back as negative infinity.
        const bool negative = !text.empty() && text[0] == '-';
        if (low == "inf" || low == "infinity")
            return negative ? -INFINITY : INFINITY;
        if (low == "nan")
            return std::nan("");
        // Decimal notation only: digits with an optional fraction and exponent.
        std::size_t i = 0, digits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++digits;
        if (i < t.size() && t[i] == '.') {
            ++i;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9')
                ++i, ++digits;
        }
        // Digits on either side of the point are enough, so "5." and ".5" pass while "." alone
        // does not.
        if (digits == 0)
            return std::nullopt;
        if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
            ++i;
            if (i < t.size() && (t[i] == '+' || t[i] == '-'))
                ++i;
            std::size_t exponent = 0;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9')
                ++i, ++exponent;
            if (exponent == 0)
                return std::nullopt;
        }
        // Anything left over refuses the text: "0x1A" stops at the x with one character read out
        // of four, while "1.5e+06" is used up and gives 1500000.
        if (i != t.size())
            return std::nullopt;
        return std::strtod(std::string(text).c_str(), nullptr);
    }

    // Stamps the row of a metric reading; a system clock set before 1970 gives 0 instead of a
    // negative time.
    std::int64_t now_ms()
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        return ms > 0 ? ms : 0;
    }

} // namespace

// Goes line by line and takes each line apart from its end: the value after the last blank, then
// the name and labels before it. A line that fails a step is dropped alone and the reading goes
// on.
std::vector<PrometheusSample> parse_prometheus_text(std::string_view text)
{
    using tarvo_db_core::text::trim_white_space;
    std::vector<PrometheusSample> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Going one past the size after the last line ends the loop. A text that ends in a line
        // feed yields one more empty line, which is skipped below.
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        line = trim_white_space(line);
        if (line.empty() || line.starts_with('#'))
            continue;
        // The last blank is used because label values may hold blanks themselves, as in x{a="b c"}
        // 4.
        const auto blank = line.rfind(' ');
        if (blank == std::string_view::npos)
            continue;
        const auto value = number(trim_white_space(line.substr(blank + 1)));
        if (!value)
            continue;
        const std::string_view head = line.substr(0, blank);
        PrometheusSample sample;
        sample.value = *value;
        const auto brace = head.find('{');
        if (brace == std::string_view::npos) {
            sample.name = std::string(trim_white_space(head));
            if (sample.name.empty())
                continue;
            out.push_back(std::move(sample));
            continue;
        }
        // The closing brace has to be the last character of the head; this also keeps the length
        // computed below from wrapping. For "x{}" that length is 0 and the sample has no labels.
        if (!head.ends_with('}') || brace + 1 >= head.size())
            continue;
        sample.name = std::string(head.substr(0, brace));
        if (sample.name.empty())
            continue;
        std::string_view labels = head.substr(brace + 1, head.size() - brace - 2);
        // Takes one name="value" pair per round. With method="GET",path="/x" the first round finds
        // the equals sign at 6 and the quotes at 7 and 11, skips the comma at 12 and leaves
        // path="/x". When a part is missing the loop ends and the sample keeps the pairs read so
        // far.
        for (;;) {
            const auto eq = labels.find('=');
            if (eq == std::string_view::npos)
                break;
            const auto open = labels.find('"', eq + 1);
            if (open == std::string_view::npos)
                break;
            const auto close = labels.find('"', open + 1);
            if (close == std::string_view::npos)
                break;
            sample.labels.emplace_back(std::string(trim_white_space(labels.substr(0, eq))),
                std::string(labels.substr(open + 1, close - open - 1)));
            std::size_t next = close + 1;
            while (next < labels.size() && labels[next] == ',')
                ++next;
            labels.remove_prefix(next);
            labels = tarvo_db_core::text::trim_white_space(labels);
        }
        out.push_back(std::move(sample));
    }
    return out;
}

// Gives a single row, the current time and the value. The id is looked up before the request, so
// an unknown one costs no round trip.
core::DbResult<query::QueryResult> dispatch_metric_series(
    const HttpClient& client, const std::string& id)
{
    const MetricRow* row = nullptr;
    for (const auto& r : metric_table)
        if (id == r.id)
            row = &r;
    if (!row)
        return fail(DbError::not_supported("unknown instance metric: " + id));
    const auto answer = TRY(fetched(client, "metrics"));
    bool found = false;
    double sum = 0;
    for (const auto& s : parse_prometheus_text(answer.body))
        if (s.name == row->prometheus) {
            found = true;
            // A metric split by labels appears once per label set, and the sum folds them into one
            // figure: 5 for GET and 3 for POST are shown as 8.
            sum += s.value;
        }
    // Tracked apart from the sum, so that a metric reported as 0 still gives a row and only an
    // absent one is an error.
    if (!found)
        return fail(DbError::not_supported(std::string("metric '") + row->prometheus
            + "' was not present in the /metrics scrape"));
    query::QueryResult out;
    out.columns.push_back(
        { "timestamp_ms", "integer", false, false, query::ColumnKind::Timestamp });
    out.columns.push_back(float_col(row->label));
    out.rows.push_back({ core::Value::integer(now_ms()), core::Value::floating(sum) });
    return out;
}

// Each id has its own endpoint and columns; cells have to be pushed in the order in which the
// columns are listed.
core::DbResult<query::QueryResult> dispatch_inspector_snapshot(
    const HttpClient& client, const std::string& id)
{
    query::QueryResult out;
    if (id == "influx.metrics") {
        const auto answer = TRY(fetched(client, "metrics"));
        out.columns = { text_col("metric"), text_col("labels"), float_col("value") };
        for (auto& s : parse_prometheus_text(answer.body)) {
            std::string labels;
            // Joins the pairs into one cell, for example "method=GET, path=/x"; a sample without
            // labels gets an empty text.
            for (const auto& [k, v] : s.labels)
                labels += (labels.empty() ? "" : ", ") + k + "=" + v;
            out.rows.push_back({ core::Value::text(std::move(s.name)),
                core::Value::text(std::move(labels)), core::Value::floating(s.value) });
        }
        return out;
    }
    if (id == "influx.health") {
        const auto answer = TRY(fetched(client, "health"));
        tarvo_base::json_bounded::Outcome outcome;
        const auto doc = tarvo_base::json_bounded::parse(answer.body, &outcome);
        if (doc.is_discarded())
            return fail(DbError::query(format_http_error(answer.status, outcome.message)));
        out.columns
            = { text_col("name"), text_col("status"), text_col("message"), text_col("version") };
        query::Row row;
        // A key that is absent or not a string becomes null, so the row has four cells whatever
        // the document holds, even when it is valid JSON but no object.
        for (const char* key : { "name", "status", "message", "version" }) {
            const auto it = doc.is_object() ? doc.find(key) : doc.end();
            row.push_back(doc.is_object() && it != doc.end() && it->is_string()
                    ? core::Value::text(it->get<std::string>())
                    : core::Value::null());
        }
        out.rows.push_back(std::move(row));
        return out;
    }
    return fail(DbError::not_supported("unknown inspector: " + id));
}

core::DbResult<std::vector<connection::InstanceMetricDef>> InfluxInstanceCatalog::list_metrics()
{
    std::vector<connection::InstanceMetricDef> out;
    for (const auto& r : metric_table)
        out.push_back({ r.id, r.label, r.group, "", 15, r.unit });
    return out;
}

// Both ids are matched literally in dispatch_inspector_snapshot; a new entry here needs its branch
// there.
core::DbResult<std::vector<connection::InstanceInspectorDef>>
InfluxInstanceCatalog::list_inspectors()
{
    return std::vector<connection::InstanceInspectorDef> {
        { "influx.health", "Health", "Snapshot of the /health endpoint.", 15 },
        { "influx.metrics", "Server metrics",
            "Full Prometheus scrape from /metrics (name, labels, value).", 15 },
    };
}

// Metric widgets name ids from metric_table and Inspector widgets the ids of list_inspectors.
// Nothing checks this when the dashboard is built: a misspelt id shows up only as a not-supported
// error on fetching.
std::optional<connection::InstanceDashboard> InfluxInstanceCatalog::default_dashboard() const
{
    using connection::DashboardWidgetKind;
    return connection::InstanceDashboard { "InfluxDB Instance Overview",
        {
            { "influx.go_memstats_alloc_bytes", 0, 0, 6, 3, DashboardWidgetKind::Metric },
            { "influx.go_goroutines", 6, 0, 6, 3, DashboardWidgetKind::Metric },
            { "influx.http_api_requests_total", 0, 3, 6, 3, DashboardWidgetKind::Metric },
            { "influx.boltdb_writes_total", 6, 3, 6, 3, DashboardWidgetKind::Metric },
            { "influx.health", 0, 6, 12, 3, DashboardWidgetKind::Inspector },
            { "influx.metrics", 0, 9, 12, 4, DashboardWidgetKind::Inspector },
        },
        "Curated InfluxDB /metrics scrape and health/metrics inspectors." };
}

} // namespace tarvo_db_influxdb::driver

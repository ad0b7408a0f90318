/*
 * Builds one GetMetricData request from a list of series and folds the answer into a table, lists
 * metrics and their namespaces, and reads saved dashboards into widget descriptions. The request
 * names a series by its position in the list and the fold parses that position back out of the
 * answer, so the two must change together. The catalogue and the dashboard source reach the
 * service through small interfaces whose implementations here wrap a ServiceClient, and failed
 * calls travel up as a DbError. The importer makes no calls: it takes a body such as
 * fetch_dashboard returns and resolves each metric entry against the one before it.
 */
#include "db/cloudwatch/driver/metrics.hpp"

#include "tarvo-base/civil.hpp"
#include "tarvo-base/excerpt.hpp"
#include "tarvo-base/json_bounded.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace tarvo_db_cloudwatch::driver {

using core::DbError;
using core::FormattedError;
using json = nlohmann::json;
using tarvo_base::fail;

namespace {

    DbError query_error(std::string text)
    {
        return DbError::query(FormattedError::create(std::move(text)));
    }

    DbError parse_error(std::string text)
    {
        return DbError::parse(std::move(text));
    }

    // A failed call as the driver's classifier renders it, with the service's wording kept.
    FormattedError classified(const CallFailure& f, const CloudWatchSettings* settings)
    {
        // With a service code the classifier gets the service's message, or a stock text when that
        // is empty. Without one, the failure's debug text is added to the detail, so an existing
        // detail "x" becomes "x; debug=...".
        if (f.code)
            return classify_cw(
                f.code, f.message.empty() ? "CloudWatch service error" : f.message, settings);
        auto e = classify_cw(std::nullopt, f.message, settings);
        e.detail = e.detail ? *e.detail + "; debug=" + f.debug : "debug=" + f.debug;
        return e;
    }

    // The one-line name of how a call failed; the service's own code and words are not in it.
    std::string failure_kind(const CallFailure& f)
    {
        switch (f.kind) {
        case CallFailure::Kind::Construct:
            return "failed to construct request";
        case CallFailure::Kind::Timeout:
            return "request has timed out";
        case CallFailure::Kind::Dispatch:
            return "dispatch failure";
        case CallFailure::Kind::Response:
            return "response error";
        case CallFailure::Kind::Service:
            return "service error";
        }
        // Reached only by a kind that is none of the enumerators; the switch has no default.
        return "dispatch failure";
    }

    // Milliseconds as the service's epoch seconds.
    json epoch_seconds(std::int64_t ms)
    {
        // Whole seconds go out as a JSON integer, the rest as a fraction: 2000 becomes 2 and 1500
        // becomes 1.5, so the milliseconds of a window edge are kept.
        if (ms % 1000 == 0)
            return ms / 1000;
        return static_cast<double>(ms) / 1000.0;
    }

    std::string rfc3339(double epoch_seconds)
    {
        // Rounds down, not toward zero, so times before 1970 land in the right second: -0.5 gives
        // 1969-12-31T23:59:59Z. The fraction itself is dropped.
        const auto whole = static_cast<std::int64_t>(std::floor(epoch_seconds));
        const auto split = tarvo_base::civil::split_seconds(whole);
        const auto date = tarvo_base::civil::from_days(split.days);
        return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day,
            split.second / 3600, split.second / 60 % 60, split.second % 60);
    }

    // A missing key, a value of another type and a holder that is no object all read as absent, so
    // callers need no type checks of their own. An empty string counts as present.
    std::optional<std::string> string_at(const json& o, const char* key)
    {
        if (!o.is_object())
            return std::nullopt;
        auto it = o.find(key);
        if (it == o.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    }

    // A JSON integer from 0 up, kept to its low 32 bits; anything else is absent.
    std::optional<std::uint32_t> count_at(const json& o, const char* key)
    {
        if (!o.is_object())
            return std::nullopt;
        auto it = o.find(key);
        // The JSON parser marks only integers written without a sign, point or exponent as
        // unsigned, so -1 and 300.0 are absent and the caller's default applies. A 0 is present
        // and is not replaced by a default.
        if (it == o.end() || !it->is_number_unsigned())
            return std::nullopt;
        return static_cast<std::uint32_t>(it->get<std::uint64_t>());
    }

} // namespace

// Works in two passes: repeated captions first get a dimension value, then names that still
// collide get a number. CPU with i-1, CPU with i-2 and CPU without dimensions give "CPU", "CPU
// (i-2)" and "CPU#1". The result has one name per series, in the same order, as the fold relies
// on.
std::vector<std::string> metric_column_names(const std::vector<query::MetricQuerySeries>& series)
{
    std::vector<std::string> base;
    for (const auto& s : series)
        base.push_back(s.label && !s.label->empty() ? *s.label : s.metric_name);
    std::vector<std::string> names = base;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < series.size(); ++i) {
        // Repeats are judged on the plain caption, so the first series keeps it unadorned even
        // when it has dimensions. Empty dimension values are passed over; with no other value the
        // name stays as it is for the numbering below.
        if (!seen.insert(base[i]).second)
            for (const auto& [name, value] : series[i].dimensions)
                if (!value.empty()) {
                    names[i] = base[i] + " (" + value + ")";
                    break;
                }
    }
    std::map<std::string, std::uint64_t> tally;
    for (auto& name : names) {
        // The count before this use is the suffix: 0 leaves the name alone, 1 gives "#1".
        const auto c = tally[name]++;
        if (c == 0)
            continue;
        name += "#" + std::to_string(c);
        // The numbered name is counted too, so a later series labelled "CPU#1" itself turns into
        // "CPU#1#1".
        ++tally[name];
    }
    return names;
}

// Collects the points of each series by second, and the union of all seconds as the row axis, then
// writes one row per second. Results may come in any order, since the id decides the column. An
// answer without usable results still gives the full set of columns, with no rows.
query::QueryResult fold_metric_results(
    const std::vector<query::MetricQuerySeries>& series, const json& answer)
{
    std::vector<std::unordered_map<std::int64_t, double>> points(series.size());
    std::set<std::int64_t> axis;
    const auto results = answer.is_object() ? answer.find("MetricDataResults") : answer.end();
    if (answer.is_object() && results != answer.end() && results->is_array())
        for (const auto& r : *results) {
            const auto id = string_at(r, "Id");
            // Only "m" followed by at least one character can be an id that execute_metric_query
            // made.
            if (!id || !id->starts_with('m') || id->size() < 2)
                continue;
            std::size_t index = 0;
            bool digits = true;
            for (char c : id->substr(1)) {
                // Stopping once the index exceeds the series count keeps a long run of digits from
                // overflowing it. With 3 series, "m1234" stops at the digit 3 because 12 is
                // already too large, while "m12" runs to its end and is dropped by the range check
                // below.
                if (c < '0' || c > '9' || index > series.size()) {
                    digits = false;
                    break;
                }
                index = index * 10 + static_cast<std::size_t>(c - '0');
            }
            if (!digits || index >= series.size())
                continue;
            const auto values = r.find("Values");
            if (values == r.end() || !values->is_array())
                continue;
            const auto times = r.find("Timestamps");
            // Times and values are parallel arrays paired by position; if their lengths differ,
            // the surplus of the longer one is ignored.
            const std::size_t n = times == r.end() || !times->is_array()
                ? 0
                : std::min(times->size(), values->size());
            for (std::size_t k = 0; k < n; ++k) {
                const auto& t = (*times)[k];
                const auto& v = (*values)[k];
                if (!t.is_number() || !v.is_number())
                    continue;
                // Series are aligned on whole seconds, so a point at 60.7 joins the row of second
                // 60.
                const double at = std::floor(t.get<double>());
                // A time no count of milliseconds can hold is not a point of the series.
                constexpr double most = double(std::numeric_limits<std::int64_t>::max() / 1000);
                // Written as a negated range so that a NaN, for which both comparisons are false,
                // is skipped as well.
                if (!(at >= -most && at <= most))
                    continue;
                const auto second = static_cast<std::int64_t>(at);
                // Two points of one series within the same second leave one value, the one read
                // last; the axis holds that second once.
                points[index][second] = v.get<double>();
                axis.insert(second);
            }
        }
    query::QueryResult out;
    out.columns.push_back({ "timestamp", "bigint", false, false, query::ColumnKind::Timestamp });
    for (auto& name : metric_column_names(series))
        out.columns.push_back({ std::move(name), "double", true, false, query::ColumnKind::Float });
    out.rows.reserve(axis.size());
    // The set iterates in ascending order, which gives the rows theirs. With m0 at 60 and 120 and
    // m1 at 120 only, the rows are 60000, value, null and 120000, value, value.
    for (const auto second : axis) {
        query::Row row;
        row.reserve(series.size() + 1);
        row.push_back(core::Value::integer(second * 1000));
        for (const auto& p : points) {
            const auto it = p.find(second);
            // A series without a point at this second gets null, which keeps a gap apart from a
            // measured 0.
            row.push_back(it == p.end() ? core::Value::null() : core::Value::floating(it->second));
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

// Checks the series before any request is sent, then makes one call that `abort` can stop.
// `context` only serves the wording of a failure, and `started` is the caller's clock, so the
// elapsed time includes work done before this call.
core::DbResult<query::QueryResult> execute_metric_query(const ServiceClient& client,
    const std::vector<query::MetricQuerySeries>& series, std::int64_t start_ms, std::int64_t end_ms,
    std::chrono::steady_clock::time_point started, const CloudWatchSettings* context,
    const std::atomic<bool>* abort)
{
    if (series.empty())
        return fail(query_error("MetricQuery must carry at least one series"));
    for (const auto& s : series)
        if (s.period_s == 0)
            return fail(query_error("MetricQuery period_s must be greater than 0"));
    json queries = json::array();
    for (std::size_t i = 0; i < series.size(); ++i) {
        const auto& s = series[i];
        // Created as an array explicitly, so a series without dimensions sends [] and not null.
        json dimensions = json::array();
        for (const auto& [name, value] : s.dimensions)
            dimensions.push_back({ { "Name", name }, { "Value", value } });
        // The id carries the position in `series`, which fold_metric_results turns back into a
        // column index. The service requires an id to begin with a lowercase letter, hence the "m"
        // before the number.
        queries.push_back({ { "Id", "m" + std::to_string(i) },
            { "MetricStat",
                { { "Metric",
                      { { "Namespace", s.namespace_ }, { "MetricName", s.metric_name },
                          { "Dimensions", dimensions } } },
                    { "Period", s.period_s }, { "Stat", s.stat } } },
            { "ReturnData", true } });
    }
    auto answer = client.call("GetMetricData",
        { { "StartTime", epoch_seconds(start_ms) }, { "EndTime", epoch_seconds(end_ms) },
            { "MetricDataQueries", queries } },
        abort);
    if (!answer)
        return fail(classified(answer.error(), context).into_query_error());
    auto out = fold_metric_results(series, *answer);
    out.elapsed = query::Elapsed::from(std::chrono::steady_clock::now() - started);
    return out;
}

// Fetches a single page: without a namespace the metrics of all namespaces are asked for, and
// without a token the first page.
core::DbResult<ListedMetricsPage> RealCloudWatchClient::list_metrics(
    const std::optional<std::string>& namespace_, const std::optional<std::string>& page_token)
{
    json request = json::object();
    if (namespace_)
        request["Namespace"] = *namespace_;
    if (page_token)
        request["NextToken"] = *page_token;
    auto answer = client_->call("ListMetrics", request);
    if (!answer) {
        auto e = classified(answer.error(), nullptr);
        // The classifier's code picks the error category, so a caller can tell rejected
        // credentials from other failures, which are reported as connection errors.
        if (e.code && e.code->starts_with("28"))
            return fail(DbError::authentication(std::move(e)));
        return fail(DbError::connection(std::move(e)));
    }
    ListedMetricsPage page;
    // An answer without a "Metrics" array is an empty page, not an error. Its token is still
    // passed on, so a caller must page by the token and not by whether metrics arrived.
    if (auto m = answer->find("Metrics"); m != answer->end() && m->is_array())
        page.metrics = m->get<std::vector<json>>();
    page.next_token = string_at(*answer, "NextToken");
    return page;
}

// Derives the namespaces from the metrics themselves by walking the pages of the unfiltered list;
// the set removes repeats and sorts. A failure on any page fails the whole call and drops what was
// gathered.
core::DbResult<std::vector<std::string>> CloudWatchMetricCatalog::list_namespaces()
{
    std::set<std::string> namespaces;
    std::optional<std::string> token;
    for (int page = 1;; ++page) {
        auto listed = TRY(client_->list_metrics(std::nullopt, token));
        for (const auto& m : listed.metrics)
            if (auto ns = string_at(m, "Namespace"))
                namespaces.insert(std::move(*ns));
        // Tested before the cap, so a list that ends exactly on the last permitted page is
        // complete and logs no warning.
        if (!listed.next_token)
            break;
        if (page == page_cap) {
            spdlog::warn(
                "[cloudwatch] list_namespaces hit page cap of {} (results truncated)", page_cap);
            break;
        }
        token = std::move(listed.next_token);
    }
    return std::vector<std::string>(namespaces.begin(), namespaces.end());
}

// Passes the token in and out without walking pages; that is left to the caller. A metric lacking
// a name or a dimension part is kept, with empty strings in the gaps.
core::DbResult<core::MetricPage> CloudWatchMetricCatalog::list_metrics(
    const std::string& namespace_, const std::optional<std::string>& page_token)
{
    auto listed = TRY(client_->list_metrics(namespace_, page_token));
    core::MetricPage page;
    for (const auto& m : listed.metrics) {
        core::MetricDescriptor d;
        d.metric_name = string_at(m, "MetricName").value_or("");
        if (auto dims = m.is_object() ? m.find("Dimensions") : m.end();
            m.is_object() && dims != m.end() && dims->is_array())
            for (const auto& dim : *dims)
                d.dimensions.emplace_back(
                    string_at(dim, "Name").value_or(""), string_at(dim, "Value").value_or(""));
        page.metrics.push_back(std::move(d));
    }
    page.next_token = std::move(listed.next_token);
    return page;
}

// The service delivers the dashboard as a string that itself holds JSON; it is returned unparsed,
// for the importer to read. A failure reports only its kind, without the service's own message.
core::DbResult<std::string> RealCloudWatchDashboardApi::get_dashboard_body(const std::string& name)
{
    auto answer = client_->call("GetDashboard", { { "DashboardName", name } });
    if (!answer)
        return fail(query_error("GetDashboard failed: " + failure_kind(answer.error())));
    auto body = string_at(*answer, "DashboardBody");
    if (!body)
        return fail(parse_error("GetDashboard for '" + tarvo_base::text::excerpt(name)
            + "' returned no dashboard_body"));
    return std::move(*body);
}

// Walks all pages into one list. If a later page fails, the entries already read are discarded and
// the error is returned.
core::DbResult<std::vector<DashboardListEntry>> RealCloudWatchDashboardApi::list_dashboards()
{
    std::vector<DashboardListEntry> out;
    std::optional<std::string> token;
    do {
        json request = json::object();
        if (token)
            request["NextToken"] = *token;
        auto answer = client_->call("ListDashboards", request);
        if (!answer)
            return fail(query_error("ListDashboards failed: " + failure_kind(answer.error())));
        if (auto entries = answer->find("DashboardEntries");
            entries != answer->end() && entries->is_array())
            for (const auto& e : *entries) {
                auto name = string_at(e, "DashboardName");
                if (!name)
                    continue;
                DashboardListEntry entry { std::move(*name), std::nullopt };
                // A modification time that is missing or not a number leaves the field empty; the
                // entry is still listed.
                if (auto t = e.find("LastModified"); t != e.end() && t->is_number())
                    entry.last_modified = rfc3339(t->get<double>());
                out.push_back(std::move(entry));
            }
        // A service that answers the token it was sent would page forever.
        auto next = string_at(*answer, "NextToken");
        // Two absent tokens also compare equal, which ends a one-page list. If "a" was sent and
        // "a" comes back, the loop stops too, after that page's entries were added.
        token = next == token ? std::nullopt : std::move(next);
    } while (token);
    return out;
}

core::DbResult<core::FetchedDashboard> CloudWatchDashboardSource::fetch_dashboard(
    const std::string& name)
{
    auto body = TRY(api_->get_dashboard_body(name));
    // The name is the one asked for, handed back as given; the service contributes only the body.
    return core::FetchedDashboard { name, std::move(body), std::nullopt };
}

core::DbResult<std::vector<core::DashboardEntry>> CloudWatchDashboardSource::list_dashboards()
{
    auto listed = TRY(api_->list_dashboards());
    std::vector<core::DashboardEntry> out;
    out.reserve(listed.size());
    for (auto& e : listed)
        out.push_back({ std::move(e.name), std::move(e.last_modified) });
    return out;
}

namespace {

    // What an entry can pass on to the next one. Period, stat, region and label are left out, so
    // they are never inherited from entry to entry.
    struct MetricTuple {
        std::string namespace_;
        std::string metric_name;
        std::vector<std::pair<std::string, std::string>> dimensions;
    };

    DbError entry_error(const std::string& text)
    {
        return parse_error("CloudWatch metric entry: " + text);
    }

    // The widget's own settings, used for an entry that does not set them in its options.
    struct WidgetDefaults {
        std::optional<std::string> region;
        std::uint32_t period = 300;
        std::string stat = "Average";
    };

    // Reads one entry of the form namespace, metric, then name and value pairs, with an optional
    // options object last. After ["AWS/EC2", "CPUUtilization", "InstanceId", "i-1"], the entry
    // ["...", "i-2"] means the same metric for i-2, and [".", "NetworkIn", ".", "i-2"] another
    // metric of it. `previous` must hold fully resolved values, and is empty for the first entry
    // of a widget.
    tarvo_base::Result<core::ImportedMetricSeries, DbError> read_entry(
        const json& entry, const std::optional<MetricTuple>& previous, const WidgetDefaults& w)
    {
        if (!entry.is_array())
            return fail(parse_error("each entry in 'metrics' must be an array (shorthand form)"));
        json options = json::object();
        std::vector<const json*> parts;
        for (const auto& e : entry)
            parts.push_back(&e);
        // The options object is taken off the end first, so the index arithmetic below sees only
        // the positional parts.
        if (!parts.empty() && parts.back()->is_object()) {
            options = *parts.back();
            parts.pop_back();
        }
        // A position past the end and a part that is not a string look the same to the code below:
        // no text.
        auto text = [&](std::size_t i) -> std::optional<std::string> {
            if (i >= parts.size() || !parts[i]->is_string())
                return std::nullopt;
            return parts[i]->get<std::string>();
        };
        core::ImportedMetricSeries s;
        if (text(0) == "...") {
            if (!previous)
                return fail(entry_error("shorthand '...' used in first metric entry \u2014 no "
                                        "previous metric to inherit from"));
            s.namespace_ = previous->namespace_;
            s.metric_name = previous->metric_name;
            s.dimensions = previous->dimensions;
            // After "..." the parts replace dimension values in order, while the dimension names
            // stay. With InstanceId=i-1 and Disk=sda before, ["...", ".", "sdb"] keeps i-1 and
            // sets Disk to sdb. Dimensions with no part left keep their value, surplus parts are
            // ignored, and a part that is not a string empties the value.
            for (std::size_t k = 0; k < s.dimensions.size() && k + 1 < parts.size(); ++k) {
                const auto replacement = text(k + 1);
                if (!replacement)
                    s.dimensions[k].second.clear();
                else if (*replacement != ".")
                    s.dimensions[k].second = *replacement;
            }
        } else {
            // A missing part is treated like ".": it takes the previous entry's field, and is an
            // error only when there is no previous entry.
            auto inherited
                = [&](std::size_t i, const char* missing,
                      std::string MetricTuple::*field) -> tarvo_base::Result<std::string, DbError> {
                auto t = text(i);
                if (t && *t != ".")
                    return std::move(*t);
                if (!previous)
                    return fail(entry_error(missing));
                return (*previous).*field;
            };
            s.namespace_
                = TRY(inherited(0, "metric entry missing namespace", &MetricTuple::namespace_));
            s.metric_name
                = TRY(inherited(1, "metric entry missing metric_name", &MetricTuple::metric_name));
            // Pair k sits at positions 2+2k and 3+2k. The condition asks for the value's position,
            // so a trailing name without a value is ignored: with 5 parts only pair 0 is read. An
            // entry with no pairs has no dimensions; unlike "...", this form does not take them
            // over by itself.
            for (std::size_t k = 0; 3 + 2 * k < parts.size(); ++k) {
                auto pick = [&](std::size_t i, bool value) -> std::optional<std::string> {
                    auto t = text(i);
                    if (t && *t != ".")
                        return t;
                    // A "." here refers to the previous entry's dimension at the same position k.
                    // If that entry had fewer dimensions, the part stays absent and the pair is
                    // dropped below.
                    if (!previous || previous->dimensions.size() <= k)
                        return std::nullopt;
                    return value ? previous->dimensions[k].second : previous->dimensions[k].first;
                };
                auto name = pick(2 + 2 * k, false);
                auto value = pick(3 + 2 * k, true);
                // An empty name drops the pair, while an empty value is kept.
                if (name && value && !name->empty())
                    s.dimensions.emplace_back(std::move(*name), std::move(*value));
            }
        }
        // The entry's options win over the widget's settings. The label has no such fallback and
        // stays unset unless the entry gives one.
        s.period_s = count_at(options, "period").value_or(w.period);
        s.stat = string_at(options, "stat").value_or(w.stat);
        s.region = string_at(options, "region");
        if (!s.region)
            s.region = w.region;
        s.label = string_at(options, "label");
        return s;
    }

} // namespace

// Widgets of other types are skipped, but a malformed metric widget fails the whole import, so no
// partial dashboard is returned.
core::DbResult<std::vector<core::WidgetImportSpec>> CloudWatchDashboardImporter::import(
    const std::string& body) const
{
    // A syntax error, a number out of range or a nesting past the limit; the reader's words
    // quote the token it read last, which may be most of the body.
    tarvo_base::json_bounded::Outcome outcome;
    const json doc = tarvo_base::json_bounded::parse(body, &outcome);
    if (!outcome)
        return fail(parse_error("CloudWatch dashboard JSON is not valid: "
            + tarvo_base::text::excerpt(outcome.message, 200)));
    const auto widgets = doc.is_object() ? doc.find("widgets") : doc.end();
    if (!doc.is_object() || widgets == doc.end() || !widgets->is_array())
        return fail(parse_error("CloudWatch dashboard JSON missing 'widgets' array"));
    std::vector<core::WidgetImportSpec> out;
    out.reserve(widgets->size());
    for (const auto& w : *widgets) {
        if (!w.is_object())
            continue;
        const auto type = string_at(w, "type");
        // An absent type differs from both texts and is skipped as well, so `type` holds a value
        // from here on.
        if (type != "metric" && type != "text")
            continue;
        core::WidgetImportSpec spec;
        spec.x = count_at(w, "x").value_or(0);
        spec.y = count_at(w, "y").value_or(0);
        // Position and size fall back to fixed values when missing, negative or fractional, so a
        // widget is not lost over its layout.
        spec.width = count_at(w, "width").value_or(6);
        spec.height = count_at(w, "height").value_or(4);
        const auto props = w.find("properties");
        if (*type == "text") {
            // Stands in for missing properties, so a text widget without them is imported with
            // empty text, whereas a metric widget without them is an error.
            const json none = json::object();
            spec.kind.kind = core::ImportedWidgetKind::Text {
                string_at(props == w.end() ? none : *props, "markdown").value_or("")
            };
            out.push_back(std::move(spec));
            continue;
        }
        if (props == w.end())
            return fail(parse_error("metric widget missing 'properties'"));
        const json& p = *props;
        spec.title = string_at(p, "title").value_or("");
        WidgetDefaults defaults { string_at(p, "region"), count_at(p, "period").value_or(300),
            string_at(p, "stat").value_or("Average") };
        core::ImportedWidgetKind::Metric metric;
        // The order of the tests matters: indexing a const JSON object by a key it lacks is
        // undefined, so `contains` must come first. A "stacked" that is not a boolean counts as
        // false.
        const bool stacked = p.is_object() && p.contains("stacked") && p["stacked"].is_boolean()
            && p["stacked"].get<bool>();
        // "singleValue" takes precedence over stacking; when neither applies, the view keeps its
        // initial value.
        if (string_at(p, "view") == "singleValue")
            metric.view = core::ImportedMetricView::SingleValue;
        else if (stacked)
            metric.view = core::ImportedMetricView::Stacked;
        const auto metrics = p.is_object() ? p.find("metrics") : p.end();
        if (!p.is_object() || metrics == p.end() || !metrics->is_array())
            return fail(
                parse_error("metric widget 'properties.metrics' is missing or not an array"));
        metric.series.reserve(metrics->size());
        // Starts empty for each widget, so shorthand cannot reach back into the widget before.
        std::optional<MetricTuple> previous;
        for (const auto& entry : *metrics) {
            auto s = TRY(read_entry(entry, previous, defaults));
            // Copies the resolved series, not the raw entry, so a chain of shorthand entries keeps
            // working. It has to happen before the series is moved into the list.
            previous = MetricTuple { s.namespace_, s.metric_name, s.dimensions };
            metric.series.push_back(std::move(s));
        }
        spec.kind.kind = std::move(metric);
        out.push_back(std::move(spec));
    }
    // A dashboard whose widget list is itself empty succeeds with an empty result; the error is
    // for one that has widgets of which none could be taken.
    if (out.empty() && !widgets->empty())
        return fail(DbError::unsupported(
            "CloudWatch dashboard contains no importable widgets \u2014 nothing to import (only "
            "`metric` and `text` widgets are imported; alarm/log widgets are skipped)"));
    return out;
}

} // namespace tarvo_db_cloudwatch::driver

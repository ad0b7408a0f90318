// Metric queries folded into one table, the metric catalogue over a replayed seam, and the
// import of dashboard definitions into widgets.

#include "db/cloudwatch/driver/metrics.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_cloudwatch::driver;
using json = nlohmann::json;
using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::Value;
using tarvo_db_core::query::MetricQuerySeries;
namespace core = tarvo_db_core::core;

// Builds a one-minute Average series in AWS/EC2. The label comes before the dimensions here, while
// the aggregate takes the dimensions first, so the arguments are reordered on the way in.
MetricQuerySeries series(std::string metric, std::optional<std::string> label = std::nullopt,
    std::vector<std::pair<std::string, std::string>> dims = {})
{
    return { "AWS/EC2", std::move(metric), std::move(dims), "Average", std::move(label), 60 };
}

// A column takes its label or metric name; a name already taken gets a dimension value in
// brackets, and a running count when that does not make it unique.
TEST(CloudWatchMetrics, ColumnNames)
{
    struct Case {
        std::vector<MetricQuerySeries> series;
        std::vector<std::string> names;
    };
    // In the first case both series want "CPUUtilization": the first keeps it bare and the second
    // becomes "CPUUtilization (i-2)". Series without dimensions have nothing to put in brackets,
    // so three times "CPU" gives "CPU", "CPU#1" and "CPU#2". An empty name is counted the same
    // way.
    const Case cases[] = {
        { { series("CPUUtilization", std::nullopt, { { "InstanceId", "i-1" } }),
              series("CPUUtilization", std::nullopt, { { "InstanceId", "i-2" } }) },
            { "CPUUtilization", "CPUUtilization (i-2)" } },
        { { series("x", "a"), series("y", "a") }, { "a", "a#1" } },
        { { series("CPU"), series("CPU"), series("CPU") }, { "CPU", "CPU#1", "CPU#2" } },
        { { series("", ""), series("", "") }, { "", "#1" } },
        // An empty label falls back to the metric name; the first non-empty value is used.
        { { series("m", ""), series("m", std::nullopt, { { "A", "" }, { "B", "b" } }) },
            { "m", "m (b)" } },
        // A bracketed name that collides again is counted.
        { { series("m"), series("m", std::nullopt, { { "A", "v" } }), series("m (v)") },
            { "m", "m (v)", "m (v)#1" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(metric_column_names(c.series), c.names);
}

// Results find their series by the number in their Id, and points of different series share a row
// when their times fall in the same whole second.
TEST(CloudWatchMetrics, ResultsAlignOnWholeSeconds)
{
    const std::vector<MetricQuerySeries> two { series("a"), series("b") };
    // "m0" and "m1" name the two series. "m7" is past the last one and "x0" lacks the prefix, so
    // both are ignored. Points are paired by position: the times 36099 and 36100 have no value and
    // make no row, and neither does the "m1" without Values. As milliseconds, 9.3e15 seconds would
    // be 9.3e18, just beyond the 9.22e18 a signed 64-bit integer holds.
    const auto answer = json::parse(R"({"MetricDataResults":[
        {"Id":"m0","Timestamps":[36000.2,36000.7,36060,36099,36100],"Values":[1,2,3]},
        {"Id":"m1","Timestamps":[36060,36120],"Values":[10,20]},
        {"Id":"m7","Timestamps":[1],"Values":[1]},
        {"Id":"x0","Timestamps":[2],"Values":[1]},
        {"Id":"m1","Timestamps":[3]},
        {"Id":"m01","Timestamps":[36120],"Values":[30]},
        {"Id":"m1","Timestamps":[1.7e117,-9.3e15,9.3e15],"Values":[4,5,6]}]})");
    auto r = fold_metric_results(two, answer);
    ASSERT_EQ(r.columns.size(), 3u);
    EXPECT_EQ(r.columns[0].name, "timestamp");
    // A row exists only because some point had its time, so the timestamp is never null; the
    // series' cells can be.
    EXPECT_FALSE(r.columns[0].nullable);
    ASSERT_EQ(r.rows.size(), 3u);
    // 36000.2 and 36000.7 both fall in second 36000, where the later value, 2, replaces 1. The
    // second series has no point there, so its cell is null.
    EXPECT_EQ(r.rows[0],
        (std::vector<Value> { Value::integer(36000000), Value::floating(2), Value::null() }));
    EXPECT_EQ(r.rows[1],
        (std::vector<Value> { Value::integer(36060000), Value::floating(3), Value::floating(10) }));
    // "m01" is series 1 as well; the later point wins. Times that no count of milliseconds
    // can hold are left out.
    EXPECT_EQ(r.rows[2],
        (std::vector<Value> { Value::integer(36120000), Value::null(), Value::floating(30) }));

    // The columns come from the requested series, not from the answer, so an answer without
    // results still gives the full header.
    auto none = fold_metric_results(two, json::object());
    EXPECT_EQ(none.columns.size(), 3u);
    EXPECT_TRUE(none.rows.empty());
}

// Fixed pages, counted.
class Pages : public CloudWatchListMetricsClient {
public:
    std::vector<ListedMetricsPage> pages;
    bool endless = false;
    // Number of the call that fails, counted from 1.
    std::optional<std::size_t> fail_at;
    // The namespace and page token of each request, in order.
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> calls;

    core::DbResult<ListedMetricsPage> list_metrics(
        const std::optional<std::string>& ns, const std::optional<std::string>& token) override
    {
        // Recorded before anything is decided, so calls.size() is the number of the current call,
        // from 1, in the checks below.
        calls.emplace_back(ns, token);
        if (fail_at && calls.size() == *fail_at)
            return tarvo_base::fail(
                core::DbError::connection(core::FormattedError::create("down")));
        // Always gives another token, while the namespaces cycle through N1, N2 and N0, so a
        // reader that follows tokens must stop by itself.
        if (endless)
            return ListedMetricsPage {
                { json { { "Namespace", "N" + std::to_string(calls.size() % 3) } } }, "more"
            };
        // at() throws when more pages are requested than were scripted, so a surplus request fails
        // the test instead of reading past the end.
        return pages.at(calls.size() - 1);
    }
};

// Listing namespaces follows the page tokens and merges the names; listing metrics fetches a
// single page and leaves its token to the caller.
TEST(CloudWatchMetrics, CatalogueNamespacesAndPages)
{
    auto pages = std::make_unique<Pages>();
    // The catalogue takes ownership of the client, so this plain pointer is kept to read the
    // recorded calls; it is valid only while the catalogue lives.
    auto* seam = pages.get();
    // AWS/EC2 is on two pages and must be listed once. The entry with no Namespace is skipped,
    // whereas the one with an empty Namespace counts as a name.
    pages->pages = {
        { { json { { "Namespace", "AWS/EC2" } }, json { { "Namespace", "Custom" } } }, "t1" },
        { { json { { "Namespace", "AWS/EC2" } }, json { { "MetricName", "x" } } }, "t2" },
        { { json { { "Namespace", "AWS/Lambda" } }, json { { "Namespace", "" } } }, std::nullopt }
    };
    CloudWatchMetricCatalog catalog(std::move(pages));
    auto names = catalog.list_namespaces();
    ASSERT_TRUE(names);
    // Sorted and without duplicates, hence the empty name first.
    EXPECT_EQ(*names, (std::vector<std::string> { "", "AWS/EC2", "AWS/Lambda", "Custom" }));
    ASSERT_EQ(seam->calls.size(), 3u);
    EXPECT_FALSE(seam->calls[0].first);
    // The third request carries the token that the second page returned.
    EXPECT_EQ(seam->calls[2].second, "t2");

    auto endless = std::make_unique<Pages>();
    auto* loop = endless.get();
    endless->endless = true;
    CloudWatchMetricCatalog capped(std::move(endless));
    // Reaching the page limit is not an error: the names gathered so far are returned, here the
    // three that the 50 pages repeat.
    EXPECT_EQ(capped.list_namespaces()->size(), 3u);
    EXPECT_EQ(loop->calls.size(), 50u);

    auto failing = std::make_unique<Pages>();
    // The first page succeeds and its token leads to the second call, which fails. The whole
    // listing then fails, and the "A" already read is not returned as a partial result.
    failing->pages = { { { json { { "Namespace", "A" } } }, "t1" } };
    failing->fail_at = 2;
    CloudWatchMetricCatalog broken(std::move(failing));
    EXPECT_FALSE(broken.list_namespaces());

    auto one = std::make_unique<Pages>();
    auto* first = one.get();
    // One dimension lacks its Value and the second metric is an empty object; both are kept, with
    // empty text for what is absent.
    one->pages = { { { json::parse(R"({"Namespace":"AWS/EC2","MetricName":"CPU",
        "Dimensions":[{"Name":"InstanceId","Value":"i-1"},{"Name":"Only"}]})"),
                         json::object() },
        "next" } };
    CloudWatchMetricCatalog metrics(std::move(one));
    auto page = metrics.list_metrics("AWS/EC2", std::nullopt);
    ASSERT_TRUE(page);
    EXPECT_EQ(first->calls[0].first, "AWS/EC2");
    EXPECT_FALSE(first->calls[0].second);
    ASSERT_EQ(page->metrics.size(), 2u);
    EXPECT_EQ(page->metrics[0],
        (core::MetricDescriptor { "CPU", { { "InstanceId", "i-1" }, { "Only", "" } } }));
    EXPECT_EQ(page->metrics[1], (core::MetricDescriptor { "", {} }));
    // Handed back, not followed: only one page is scripted, so a second request would have thrown.
    EXPECT_EQ(page->next_token, "next");
}

// The defaults Average and 300 are what the importer fills in when neither the entry nor the
// widget gives a statistic or period, so a test spells out only what differs.
core::ImportedMetricSeries imported(std::string ns, std::string metric,
    std::vector<std::pair<std::string, std::string>> dims, std::string stat = "Average",
    std::optional<std::string> region = std::nullopt,
    std::optional<std::string> label = std::nullopt, std::uint32_t period = 300)
{
    return { std::move(ns), std::move(metric), std::move(dims), std::move(stat), std::move(region),
        std::move(label), period };
}

// Imports a dashboard of one metric widget and returns its series. The extra text is pasted in
// front of "metrics" as further properties, so it must end with a comma.
std::vector<core::ImportedMetricSeries> series_of(
    const std::string& metrics, const char* extra = "")
{
    CloudWatchDashboardImporter importer;
    auto r = importer.import(std::string(R"({"widgets":[{"type":"metric","properties":{)") + extra
        + R"("metrics":)" + metrics + "}}]}");
    // EXPECT does not leave the function, so the check below is still needed before the first
    // widget is read.
    EXPECT_TRUE(r) << metrics << ": " << (r ? "" : r.error().text());
    if (!r || r->empty())
        return {};
    // std::get throws if the widget was imported as another kind.
    return std::get<core::ImportedMetricWidget>(r->front().kind.kind).series;
}

TEST(CloudWatchDashboards, MetricEntriesAndTheirShorthand)
{
    using Dims = std::vector<std::pair<std::string, std::string>>;
    // "..." repeats the entry before it, and the texts that follow replace its dimension values.
    // The third entry therefore inherits i-2 from the second, not i-1 from the first.
    EXPECT_EQ(
        series_of(R"([["AWS/EC2","CPUUtilization","InstanceId","i-1"],["...","i-2"],["..."]])"),
        (std::vector<core::ImportedMetricSeries> {
            imported("AWS/EC2", "CPUUtilization", Dims { { "InstanceId", "i-1" } }),
            imported("AWS/EC2", "CPUUtilization", Dims { { "InstanceId", "i-2" } }),
            imported("AWS/EC2", "CPUUtilization", Dims { { "InstanceId", "i-2" } }) }));
    // A single dot copies the part at the same position in the previous entry, here the namespace
    // and the metric name.
    EXPECT_EQ(series_of(R"([["A","m","InstanceId","i-1"],[".",".","InstanceId","i-2"]])")[1],
        imported("A", "m", Dims { { "InstanceId", "i-2" } }));
    // Three parts: a name without a value is no dimension. An empty name is dropped.
    EXPECT_EQ(series_of(R"([["A","m","Lonely"]])")[0], imported("A", "m", Dims {}));
    EXPECT_EQ(
        series_of(R"([["A","m","","v","k","w"]])")[0], imported("A", "m", Dims { { "k", "w" } }));
    // In a first entry the dot has no earlier name to copy, so the pair is dropped.
    EXPECT_EQ(series_of(R"([["A","m",".","v"]])")[0], imported("A", "m", Dims {}));
    // An options object alone repeats the previous metric, without its dimensions.
    EXPECT_EQ(series_of(R"([["A","m","k","v"],[{"label":"math"}]])")[1],
        imported("A", "m", Dims {}, "Average", std::nullopt, "math"));
    // Options are the entry's own; the widget's defaults fill the rest.
    const auto opts = series_of(
        R"([["A","m",{"period":0,"stat":"p99","region":""}],["A","n",{"period":"60"}]])",
        R"("period":120,"stat":"Sum","region":"eu-west-1",)");
    // A period of 0 and an empty region are present in the entry, so they stand and do not fall
    // back to the widget's 120 and eu-west-1.
    EXPECT_EQ(opts[0], imported("A", "m", Dims {}, "p99", "", std::nullopt, 0));
    // The period "60" is text, not a number, so it reads as absent and the widget's 120 applies;
    // statistic and region come from the widget too.
    EXPECT_EQ(opts[1], imported("A", "n", Dims {}, "Sum", "eu-west-1", std::nullopt, 120));
    // "..." keeps replacement values by position; a non-text replacement empties the value.
    EXPECT_EQ(series_of(R"([["A","m","k1","v1","k2","v2"],["...",".",5,"extra"]])")[1],
        imported("A", "m", Dims { { "k1", "v1" }, { "k2", "" } }));
}

TEST(CloudWatchDashboards, WidgetsAndFailures)
{
    CloudWatchDashboardImporter importer;
    // Three widgets can be imported. The alarm, the number, the bare text and the object without a
    // type are passed over without failing the rest.
    auto widgets = importer.import(R"({"widgets":[
        {"type":"text"},
        {"type":"metric","x":-3,"y":2.0,"width":"9","height":7,"properties":{"title":"T",
            "view":"singleValue","stacked":true,"metrics":[]}},
        {"type":"metric","properties":{"view":"timeSeries","stacked":true,"metrics":[]}},
        {"type":"alarm"}, 5, "text", {"x":1}]})");
    ASSERT_TRUE(widgets) << widgets.error().text();
    ASSERT_EQ(widgets->size(), 3u);
    // With no position or size given, a widget sits at 0, 0 and is 6 wide and 4 high.
    EXPECT_EQ((*widgets)[0],
        (core::WidgetImportSpec { "", { core::ImportedTextWidget { "" } }, 0, 0, 6, 4 }));
    // The negative x, the fractional form 2.0 and the quoted "9" are not accepted, so x, y and
    // width take their defaults 0, 0 and 6; only the height 7 is used. The singleValue view wins
    // over the stacked flag.
    EXPECT_EQ((*widgets)[1],
        (core::WidgetImportSpec { "T",
            { core::ImportedMetricWidget { {}, core::ImportedMetricView::SingleValue } }, 0, 0, 6,
            7 }));
    // For a time series the same flag does change the view.
    EXPECT_EQ(std::get<core::ImportedMetricWidget>((*widgets)[2].kind.kind).view,
        core::ImportedMetricView::Stacked);
    // No widgets at all is a success with an empty list. A dashboard whose only widget is of an
    // unsupported type is an error instead, as the last case below shows.
    EXPECT_TRUE(importer.import(R"({"widgets":[]})")->empty());

    struct Bad {
        const char* body;
        DbErrorKind kind;
        const char* text;
    };
    // The cases go inward: the widgets array, the widget's properties, the metrics array, then a
    // single entry. A first entry has nothing to inherit from, so "..." there is an error, as is
    // an options object with no metric before it.
    const Bad bad[] = {
        { "[1]", DbErrorKind::Parse,
            "Parse error: CloudWatch dashboard JSON missing 'widgets' array" },
        { R"({"widgets":{}})", DbErrorKind::Parse,
            "Parse error: CloudWatch dashboard JSON missing 'widgets' array" },
        { R"({"widgets":[{"type":"metric"}]})", DbErrorKind::Parse,
            "Parse error: metric widget missing 'properties'" },
        { R"({"widgets":[{"type":"metric","properties":{"metrics":{}}}]})", DbErrorKind::Parse,
            "Parse error: metric widget 'properties.metrics' is missing or not an array" },
        { R"({"widgets":[{"type":"metric","properties":{"metrics":["x"]}}]})", DbErrorKind::Parse,
            "Parse error: each entry in 'metrics' must be an array (shorthand form)" },
        { R"({"widgets":[{"type":"metric","properties":{"metrics":[["..."]]}}]})",
            DbErrorKind::Parse,
            "Parse error: CloudWatch metric entry: shorthand '...' used in first metric entry "
            "\u2014 no previous metric to inherit from" },
        { R"({"widgets":[{"type":"metric","properties":{"metrics":[[{"label":"x"}]]}}]})",
            DbErrorKind::Parse,
            "Parse error: CloudWatch metric entry: metric entry missing namespace" },
        { R"({"widgets":[{"type":"metric","properties":{"metrics":[["A"]]}}]})", DbErrorKind::Parse,
            "Parse error: CloudWatch metric entry: metric entry missing metric_name" },
        { R"({"widgets":[{"type":"alarm"}]})", DbErrorKind::Unsupported, nullptr },
    };
    for (const auto& b : bad) {
        auto r = importer.import(b.body);
        ASSERT_FALSE(r) << b.body;
        EXPECT_EQ(r.error().kind(), b.kind) << b.body;
        // A null text means that only the kind of error is checked; the comparison must not be
        // given a null pointer.
        if (b.text) {
            EXPECT_EQ(r.error().text(), b.text) << b.body;
        }
    }
    // A syntax error, and a number beyond a double, which the JSON reader also refuses.
    for (const char* body : { "{", R"({"widgets":[{"type":"metric","width":1e999}]})" }) {
        auto invalid = importer.import(body);
        ASSERT_FALSE(invalid) << body;
        // Only the start is compared, because the rest is the JSON reader's own wording.
        EXPECT_NE(invalid.error().text().find("CloudWatch dashboard JSON is not valid: "),
            std::string::npos)
            << invalid.error().text();
    }
}

// A dashboard body from the service: nested past the reader's limit it is refused before it is
// built, and the reader's words about a malformed one quote its last token cut to one line.
TEST(CloudWatchDashboards, DeepOrLongBodiesAreRefusedBounded)
{
    CloudWatchDashboardImporter importer;
    // The brackets balance and the text is otherwise valid JSON, so depth is the only reason to
    // refuse it. The nesting sits in a text widget's properties, which shows that the limit covers
    // the whole body and not just the parts the importer uses.
    const std::string deep = R"({"widgets":[{"type":"text","properties":)"
        + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}]}";
    auto refused = importer.import(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
        "Parse error: CloudWatch dashboard JSON is not valid: it is nested more than 128 levels "
        "deep");
    // The string is never closed, so the reader's last token is all 300,000 characters of it.
    auto malformed = importer.import(R"({"widgets":")" + std::string(300'000, 'x'));
    ASSERT_FALSE(malformed);
    const std::string text = malformed.error().text();
    EXPECT_NE(text.find("CloudWatch dashboard JSON is not valid: "), std::string::npos) << text;
    // The closing words of the note that gives a length in place of the rest of the token.
    EXPECT_NE(text.find(" characters)"), std::string::npos) << text.substr(0, 400);
    // Quoting the token whole would far exceed 400 characters. The failure output is cut as well,
    // so a broken limit does not flood the test log.
    EXPECT_LT(text.size(), 400u) << text.substr(0, 400);
}

} // namespace

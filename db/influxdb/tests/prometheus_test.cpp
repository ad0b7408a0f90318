// The Prometheus text of a server's /metrics endpoint, line by line.

#include "db/influxdb/driver/instance_catalog.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tarvo_db_influxdb::driver;
using Labels = std::vector<std::pair<std::string, std::string>>;

// A sample needs a name, a space and a number at the end of the line. Lines that don't fit are
// skipped without an error, so one odd line doesn't cost the others.
TEST(Prometheus, LinesBecomeSamples)
{
    struct Case {
        const char* line;
        const char* name; // nullptr: the line is skipped
        Labels labels;
        double value;
    };
    // Inside the braces, empty pieces and values without quotes are dropped while the sample
    // itself stays: x{a="1",b=2} 3 keeps the label a and the value 3. After the closing brace a
    // space is required, and a tab doesn't separate name and value.
    const Case cases[] = {
        { "go_goroutines 42", "go_goroutines", {}, 42 },
        { "  go_threads   7  ", "go_threads", {}, 7 },
        { R"(http_api_requests_total{handler="query",status="2XX"} 17)", "http_api_requests_total",
            { { "handler", "query" }, { "status", "2XX" } }, 17 },
        { R"(x{a="1",, b="2"} 3)", "x", { { "a", "1" }, { "b", "2" } }, 3 },
        { R"(x{a="1",b=2} 3)", "x", { { "a", "1" } }, 3 },
        { R"(x{a="say \"hi\""} 1)", "x", { { "a", "say \\" } }, 1 },
        { "up +Inf", "up", {}, INFINITY },
        { "down -inf", "down", {}, -INFINITY },
        // A trailing timestamp is read as the value, the value joining the name.
        { "t 5 1700000000", "t 5", {}, 1700000000 },
        { R"(t{a="1"} 5 1700000000)", nullptr, {}, 0 },
        { R"(x{a="1"}3)", nullptr, {}, 0 },
        { R"({a="1"} 3)", nullptr, {}, 0 },
        { "x abc", nullptr, {}, 0 },
        { "# TYPE x gauge", nullptr, {}, 0 },
        { "lonely", nullptr, {}, 0 },
        { "x\t4", nullptr, {}, 0 },
    };
    for (const auto& c : cases) {
        const auto samples = parse_prometheus_text(c.line);
        if (!c.name) {
            EXPECT_TRUE(samples.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(samples.size(), 1u) << c.line;
        EXPECT_EQ(samples[0].name, c.name) << c.line;
        EXPECT_EQ(samples[0].labels, c.labels) << c.line;
        EXPECT_EQ(samples[0].value, c.value) << c.line;
    }
    // NaN isn't equal to itself, so it can't go through the table above and is checked with isnan.
    // The carriage return must be cut off before the number is read, and the blank line gives no
    // sample.
    const auto nan = parse_prometheus_text("a NaN\r\nb 1\n\n");
    ASSERT_EQ(nan.size(), 2u);
    EXPECT_TRUE(std::isnan(nan[0].value));
    EXPECT_EQ(nan[1].name, "b");
}

} // namespace

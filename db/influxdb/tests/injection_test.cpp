/*
 * Checks how a time window is written into InfluxQL and Flux texts before they are sent.
 * Milliseconds become RFC 3339 texts and are read back, and the two bounds of a window then go in
 * as a WHERE condition or as a range stage. Texts that already limit the time, or that can't take
 * a limit, must come back unchanged. The tests share one constant window and its InfluxQL
 * condition.
 */
#include "db/influxdb/driver/injection.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_influxdb::driver;

const InjectionWindow window { "2024-01-01T00:00:00+00:00", "2024-01-02T00:00:00+00:00" };
// Must name the same bounds as the window above. Both ends are included.
const std::string P = "time >= '2024-01-01T00:00:00+00:00' AND time <= '2024-01-02T00:00:00+00:00'";

TEST(MsToRfc3339, WritesUtcWithOffsetAndOptionalFraction)
{
    // A time before 1970 counts its fraction up from the earlier second, so -1 ends in 59.999.
    // 253402300800000 is the first millisecond of year 10000, which needs a sign and five digits.
    // A number beyond the range of dates falls back to the text of 0.
    struct Case {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        { 0, "1970-01-01T00:00:00+00:00" },
        { 1700000000123, "2023-11-14T22:13:20.123+00:00" },
        { -1, "1969-12-31T23:59:59.999+00:00" },
        { 253402300800000, "+10000-01-01T00:00:00+00:00" },
        { 1000, "1970-01-01T00:00:01+00:00" },
        { 9'000'000'000'000'000'000, "1970-01-01T00:00:00+00:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ms_to_rfc3339(c.ms), c.text) << c.ms;
}

TEST(MsToRfc3339, ReadsBackAndRefusesSignedYears)
{
    // The last value is midnight on 29 February 2000, so the leap day is covered in both
    // directions.
    for (std::int64_t ms : { 0LL, 1700000000123LL, -1LL, 951782400000LL })
        EXPECT_EQ(rfc3339_to_ms(ms_to_rfc3339(ms)), ms);
    // The offset is subtracted: 01:00 at +01:00 is midnight UTC.
    EXPECT_EQ(rfc3339_to_ms("2024-01-01T01:00:00+01:00"), 1704067200000);
    // The fraction is read as a decimal, so ".5" is 500 ms, not 5.
    EXPECT_EQ(rfc3339_to_ms("2024-01-01T00:00:00.5Z"), 1704067200500);
    // The signed form that ms_to_rfc3339 writes for year 10000 isn't read back, so a window with
    // such a bound can't be resolved, even when its other bound is good.
    EXPECT_FALSE(rfc3339_to_ms("+10000-01-01T00:00:00+00:00"));
    EXPECT_FALSE(rfc3339_to_ms("2024-01-01 00:00:00Z"));
    EXPECT_FALSE(window_to_resolved({ "+10000-01-01T00:00:00+00:00", "2024-01-01T00:00:00Z" },
        tarvo_db_core::driver::QueryLanguage::sql()));
}

TEST(InfluxqlWindow, WritesTheWindowIntoSelectAndDeleteOnly)
{
    // In the first case the head "SELECT mean(v) FROM cpu " keeps its last space and " WHERE "
    // adds another, hence the two spaces. Statements are split at ";" and joined again with "; ",
    // so a final semicolon comes back with a space after it. A statement that already compares
    // time keeps its own limit, while the others in the same text still get the window.
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        // The head keeps its white space; the boundary keyword follows the window directly.
        { "SELECT mean(v) FROM cpu GROUP BY time(1m)",
            "SELECT mean(v) FROM cpu  WHERE " + P + "GROUP BY time(1m)" },
        { "SELECT v FROM cpu WHERE host = 'a' LIMIT 10",
            "SELECT v FROM cpu WHERE (host = 'a')  AND " + P + "LIMIT 10" },
        // The existing condition is bracketed so that the window bounds every term.
        { "SELECT v FROM cpu WHERE a = 1 OR b = 2",
            "SELECT v FROM cpu WHERE (a = 1 OR b = 2) AND " + P },
        { "SELECT v FROM cpu;", "SELECT v FROM cpu WHERE " + P + "; " },
        { "SELECT count(v) FROM cpu WHERE host='a' GROUP BY host fill(0)",
            "SELECT count(v) FROM cpu WHERE (host='a')  AND " + P + "GROUP BY host fill(0)" },
        { "select v from cpu; SELECT v FROM mem WHERE time > now() - 1h",
            "select v from cpu WHERE " + P + "; SELECT v FROM mem WHERE time > now() - 1h" },
        { "DELETE FROM cpu WHERE host = 'a'", "DELETE FROM cpu WHERE (host = 'a') AND " + P },
        // The server refuses a time condition in SHOW and DROP statements.
        { "SHOW MEASUREMENTS", "SHOW MEASUREMENTS" },
        { "DROP MEASUREMENT cpu", "DROP MEASUREMENT cpu" },
        { "SHOW DATABASES; SELECT * FROM cpu", "SHOW DATABASES; SELECT * FROM cpu WHERE " + P },
        { "", "" },
        { "   ", "" },
        { "SELECT * FROM cpu WHERE TIME>0", "SELECT * FROM cpu WHERE TIME>0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(inject_influxql_window(c.in, window), c.out) << c.in;
    // Without bounds the text is returned as it came, with its outer spaces, whereas a text of
    // spaces with a window becomes empty.
    EXPECT_EQ(inject_influxql_window(" SELECT 1 ", {}), " SELECT 1 ");
}

TEST(InfluxqlWindow, DetectsOnlyWholeWordTimeComparisons)
{
    // The name must stand alone and be followed by a comparison: "uptime" is another word,
    // "time(1m)" is a call, and a quoted "time" isn't looked at. No space is needed before the
    // operator.
    EXPECT_TRUE(influxql_has_time_predicate("SELECT * FROM cpu WHERE TIME>0"));
    EXPECT_TRUE(influxql_has_time_predicate("x WHERE time != 5"));
    EXPECT_FALSE(influxql_has_time_predicate("SELECT mean(v) FROM cpu GROUP BY time(1m)"));
    EXPECT_FALSE(influxql_has_time_predicate("SELECT * FROM cpu WHERE uptime > 3"));
    EXPECT_FALSE(influxql_has_time_predicate("SELECT * FROM cpu WHERE \"time\" >= 3"));
    // One statement that can take the window is enough, whatever stands before it.
    EXPECT_TRUE(influxql_window_applies("SHOW DATABASES; SELECT 1"));
    EXPECT_FALSE(influxql_window_applies("SHOW MEASUREMENTS"));
}

TEST(FluxWindow, AddsARangeStageAfterTheFirstFromCall)
{
    // The call is found in either case and with a space before its bracket, and the stage goes on
    // a line of its own right after the closing bracket. A text with a range call is left alone,
    // as is one where "from" is part of a longer word or its bracket never closes.
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        { "from(bucket: x)\n  |> filter(fn: (r) => true)",
            "from(bucket: x)\n  |> range(start: 2024-01-01T00:00:00+00:00, stop: "
            "2024-01-02T00:00:00+00:00)\n  |> filter(fn: (r) => true)" },
        { "FROM (bucket: \"b\")",
            "FROM (bucket: \"b\")\n  |> range(start: 2024-01-01T00:00:00+00:00, stop: "
            "2024-01-02T00:00:00+00:00)" },
        { "from(bucket: name(x))",
            "from(bucket: name(x)\n  |> range(start: 2024-01-01T00:00:00+00:00, stop: "
            "2024-01-02T00:00:00+00:00))" },
        { "from(bucket: x) |>  RANGE (start: -1h)", "from(bucket: x) |>  RANGE (start: -1h)" },
        { "// |> range(\nfrom(bucket: x)", "// |> range(\nfrom(bucket: x)" },
        { "datafrom(bucket: x)", "datafrom(bucket: x)" },
        { "from(bucket: x", "from(bucket: x" },
        { "buckets()", "buckets()" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(inject_flux_window(c.in, window), c.out) << c.in;
    // The dot before "from" doesn't make it part of a longer word, so the stage is added, and the
    // result is then recognised as having a range.
    EXPECT_TRUE(flux_has_range_call(inject_flux_window("x.from(bucket: b)", window)));
}

TEST(WindowPlaceholders, AreRecognisedCaseSensitively)
{
    EXPECT_TRUE(has_window_placeholder("SELECT * FROM cpu WHERE $timeFilter"));
    EXPECT_TRUE(has_window_placeholder("range(start: v.timeRangeStart)"));
    // Unlike the keywords above, a placeholder in other letter case is ordinary text.
    EXPECT_FALSE(has_window_placeholder("SELECT $TIMEFILTER"));
}

} // namespace

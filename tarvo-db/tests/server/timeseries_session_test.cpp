// Saved InfluxDB and CloudWatch Logs entries through the session facade, as the databases page
// and a database tab reach them: the InfluxDB 1.6.7 of scripts/test-servers, and the CloudWatch
// Logs fake there (no emulator runs here; the fake verifies Signature Version 4).

#include "testing/run_command.hpp"
#include "testing/server_env.hpp"

#include "tarvo-db/session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <unistd.h>

using namespace tarvo_db;
using tarvo_core::model::AwsAuth;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using tarvo_core::model::DbSsl;

namespace {

Database influx_entry(const std::string& port, const std::string& password)
{
    Database d;
    d.name = "metrics";
    d.engine = DbEngine::Influx;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.database = "tarvo";
    d.user = "admin";
    d.password = password;
    d.ssl = DbSsl::Disable;
    return d;
}

Database cloudwatch_entry(
    const std::string& port, const std::string& key, const std::string& secret)
{
    Database d;
    d.name = "logs";
    d.engine = DbEngine::Cloudwatch;
    d.region = "us-east-1";
    d.endpoint = "http://127.0.0.1:" + port;
    d.aws_auth = AwsAuth::Keys;
    d.access_key_id = key;
    d.secret_access_key = secret;
    d.log_group = "/app/web";
    return d;
}

} // namespace

TEST(InfluxSession, SavedEntryListsMeasurementsRunsAndTestsWithPing)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto opened = DbSession::open(influx_entry(port, password));
    ASSERT_TRUE(opened) << opened.error();
    auto& s = **opened;
    EXPECT_EQ(s.server(), "InfluxDB");
    auto objects = s.objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    ASSERT_EQ(objects->size(), 2u);
    EXPECT_EQ((*objects)[0].name, "cpu");
    auto run = s.run_impl("SELECT * FROM cpu WHERE host = 'a'", 100);
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE(run->grid);
    EXPECT_EQ(run->grid->row_count(), 2u);
    EXPECT_TRUE(test(influx_entry(port, password)));
    auto wrong = test(influx_entry(port, "wrong"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "Authentication failed: authentication failed: authorization failed");
    // Connecting sends nothing that needs a login, so only the test's ping finds a stopped
    // server; here nothing listens at all.
    auto stopped = test(influx_entry(std::to_string(std::stoi(port) - 1), password));
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().starts_with("Connection failed: ")) << stopped.error();
}

// A console's source reaches the statement: the database it names, its syntax and its time
// window; a new console starts on the saved database in InfluxQL with no window.
TEST(InfluxSession, AConsolesSourceNamesTheDatabaseSyntaxAndWindow)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto opened = DbSession::open(influx_entry(port, password));
    ASSERT_TRUE(opened) << opened.error();
    auto& s = **opened;
    const auto first = s.console_log_source({});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->groups, std::vector<std::string> { "tarvo" });
    EXPECT_EQ(first->mode, "influxql");
    EXPECT_FALSE(first->start_ms || first->end_ms);
    auto all = s.run_impl("SELECT * FROM cpu", 100, &*first);
    ASSERT_TRUE(all) << all.error();
    ASSERT_TRUE(all->grid);
    EXPECT_GT(all->grid->row_count(), 0u);

    // A window in 1970 holds no point.
    LogSource window = *first;
    window.start_ms = 0;
    window.end_ms = 1000;
    auto none = s.run_impl("SELECT * FROM cpu", 100, &window);
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(!none->grid || none->grid->row_count() == 0u);

    LogSource elsewhere = *first;
    elsewhere.groups = { "no_such_database" };
    auto missing = s.run_impl("SELECT * FROM cpu", 100, &elsewhere);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("database not found"), std::string::npos) << missing.error();

    LogSource flux = *first;
    flux.mode = "flux";
    auto refused = s.run_impl("from(bucket: \"tarvo\")", 100, &flux);
    ASSERT_FALSE(refused);
    EXPECT_NE(
        refused.error().find("Flux queries are not supported on InfluxDB v1"), std::string::npos)
        << refused.error();
}

TEST(CloudWatchSession, SavedEntryListsGroupsAndRunsOverTheSavedPrefix)
{
    TORVANE_SERVER_ENV(port, "TEST_CLOUDWATCH_PORT");
    TORVANE_SERVER_ENV(key, "TEST_CLOUDWATCH_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret, "TEST_CLOUDWATCH_SECRET_KEY");
    auto opened = DbSession::open(cloudwatch_entry(port, key, secret));
    ASSERT_TRUE(opened) << opened.error();
    auto& s = **opened;
    auto objects = s.objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    EXPECT_EQ(objects->size(), 120u);
    EXPECT_EQ(objects->front().schema, "logs");
    auto run = s.run_impl("fields @timestamp, @message", 100);
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE(run->grid);
    EXPECT_EQ(run->grid->row_count(), 6u);
    EXPECT_FALSE(test(cloudwatch_entry(port, key, "wrong")));
}

namespace {

// The StartQuery requests the CloudWatch fake received whose query text holds `mark`.
std::vector<nlohmann::json> started_queries(const std::string& port, const std::string& mark)
{
    const auto state = nlohmann::json::parse(
        torvane_testing::run_command("curl -s http://127.0.0.1:" + port + "/_fake/state").output);
    std::vector<nlohmann::json> out;
    for (const auto& s : state["seen"])
        if (s["op"] == "StartQuery"
            && s["request"]["queryString"].get<std::string>().find(mark) != std::string::npos)
            out.push_back(s["request"]);
    return out;
}

std::vector<std::string> column_texts(const Grid& g, const std::string& name)
{
    std::vector<std::string> out;
    for (std::size_t c = 0; c < g.columns.size(); ++c)
        if (g.columns[c].name == name)
            for (std::size_t r = 0; r < g.row_count(); ++r)
                out.push_back(g.cell(r, c).text);
    return out;
}

} // namespace

// A console reads the log groups it names and nothing else: one chosen group, a SELECT that
// names its own (sent as OpenSearch SQL, without the chosen groups), and a choice of more groups
// than one query reads, which is refused before anything is sent rather than cut.
TEST(CloudWatchSession, AConsoleReadsTheLogGroupsItNames)
{
    TORVANE_SERVER_ENV(port, "TEST_CLOUDWATCH_PORT");
    TORVANE_SERVER_ENV(key, "TEST_CLOUDWATCH_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret, "TEST_CLOUDWATCH_SECRET_KEY");
    auto entry = cloudwatch_entry(port, key, secret);
    entry.log_group = "/app/";
    auto opened = DbSession::open(entry);
    ASSERT_TRUE(opened) << opened.error();
    auto& s = **opened;
    // Marks of this run's own: the fake keeps the requests of earlier runs too.
    const std::string run = std::to_string(::getpid());
    auto listed = s.objects_impl();
    ASSERT_TRUE(listed) << listed.error();
    // A new console starts with the groups the saved prefix names.
    const auto first = s.console_log_source(*listed);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (LogSource { { "/app/api", "/app/web" }, "cwli" }));

    const LogSource api { { "/app/api" }, "cwli" };
    auto one
        = s.run_impl("fields @timestamp, @message, @logStream # console-on-api-" + run, 100, &api);
    ASSERT_TRUE(one) << one.error();
    ASSERT_TRUE(one->grid);
    EXPECT_EQ(
        column_texts(*one->grid, "@logStream"), (std::vector<std::string> { "api", "api", "api" }));
    auto sent = started_queries(port, "console-on-api-" + run);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["logGroupNames"], nlohmann::json::array({ "/app/api" }));
    EXPECT_EQ(sent[0]["queryLanguage"], "CWLI");

    // The console a log group's "New console with SELECT" opens, and a SELECT typed in a Logs
    // Insights console: both run as SQL over the group the statement names.
    for (const auto& [mode, mark] :
        { std::pair { "sql", "select-console" }, std::pair { "cwli", "select-typed" } }) {
        const LogSource web { { "/app/web" }, mode };
        auto select = s.run_impl(
            std::string("SELECT *\nFROM `/app/web`\nLIMIT 50 -- ") + mark + run, 100, &web);
        ASSERT_TRUE(select) << mode << ": " << select.error();
        ASSERT_TRUE(select->grid);
        EXPECT_EQ(select->grid->row_count(), 6u) << mode;
        for (const auto& stream : column_texts(*select->grid, "@logStream"))
            EXPECT_TRUE(stream == "s1" || stream == "s2") << stream;
        sent = started_queries(port, mark + run);
        ASSERT_EQ(sent.size(), 1u) << mode;
        EXPECT_EQ(sent[0]["queryLanguage"], "SQL");
        EXPECT_FALSE(sent[0].contains("logGroupNames")) << sent[0];
    }

    // 113 groups: more than a query reads.
    LogSource bulk;
    for (int i = 0; i < 113; ++i)
        bulk.groups.push_back(fmt::format("/bulk/{:03}", i));
    auto refused = s.run_impl("fields @message # too-many-groups-" + run, 100, &bulk);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
        "A query reads at most 50 log groups and 113 are chosen: choose at most 50 under Log "
        "groups");
    EXPECT_TRUE(started_queries(port, "too-many-groups-" + run).empty());
    // The same when the saved prefix names them: nothing is left out in silence.
    entry.log_group = "/bulk/";
    auto by_prefix = DbSession::open(entry);
    ASSERT_TRUE(by_prefix) << by_prefix.error();
    auto whole = (*by_prefix)->run_impl("fields @message # prefix-of-113-" + run, 100);
    ASSERT_FALSE(whole);
    EXPECT_NE(whole.error().find("113 are chosen"), std::string::npos) << whole.error();
    EXPECT_TRUE(started_queries(port, "prefix-of-113-" + run).empty());
}

// A measurement's page: with no order the newest points come first; the order bar's first entry
// orders the points ("time" gives the oldest first, later entries are ignored), and an order the
// server cannot follow fails with the server's own words; a filter or an order that ends its part
// and starts another statement is refused before anything is sent. On a read-only entry the filter
// goes to the server as typed: a regular expression holding a word the SQL guard would take for a
// write still reads.
TEST(InfluxSession, BrowsesAMeasurementInTheOrderAskedAndRefusesASecondStatement)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto entry = influx_entry(port, password);
    auto opened = DbSession::open(entry);
    ASSERT_TRUE(opened) << opened.error();
    entry.read_only = true;
    auto read_only = DbSession::open(entry);
    ASSERT_TRUE(read_only) << read_only.error();
    ObjectSummary cpu;
    cpu.name = "cpu";
    const auto column = [](const Grid& g, const std::string& name) {
        for (std::size_t i = 0; i < g.columns.size(); ++i)
            if (g.columns[i].name == name)
                return i;
        return g.columns.size();
    };
    struct Case {
        std::string order, filter;
        std::vector<std::string> usage; // the column, top to bottom
        std::string error;
    };
    const std::vector<Case> cases {
        { "", "", { "3.5", "2.5", "1.5" }, "" },
        { "time desc", "", { "3.5", "2.5", "1.5" }, "" },
        { "time", "", { "1.5", "2.5", "3.5" }, "" },
        { "time desc, host", "", { "3.5", "2.5", "1.5" }, "" },
        { "time DESC", "host = 'a'", { "3.5", "1.5" }, "" },
        { "time desc", "host =~ /^(a|update)$/", { "3.5", "1.5" }, "" },
        { "usage desc", "", {},
            "bad request: error parsing query: only ORDER BY time supported at this time" },
        { "", "host = 'a'; DROP MEASUREMENT cpu", {}, "A filter may hold one condition only." },
        { "time;DROP/**/MEASUREMENT/**/cpu--", "", {},
            "ORDER BY takes columns, e.g. created_at desc" },
    };
    for (DbSession* s : { opened->get(), read_only->get() }) {
        for (const auto& c : cases) {
            const std::string what
                = c.order + " / " + c.filter + (s == opened->get() ? "" : " (ro)");
            auto page = s->browse({ cpu, c.filter, c.order, 0, 50 });
            if (!c.error.empty()) {
                ASSERT_FALSE(page) << what;
                EXPECT_EQ(page.error(), c.error) << what;
                continue;
            }
            ASSERT_TRUE(page) << what << ": " << page.error();
            const auto usage = column(*page, "usage");
            ASSERT_LT(usage, page->columns.size());
            std::vector<std::string> got;
            for (std::size_t r = 0; r < page->row_count(); ++r)
                got.push_back(page->cell(r, usage).text);
            EXPECT_EQ(got, c.usage) << what;
        }
    }
    // The refused statements sent nothing: the measurement is still there.
    auto objects = opened->get()->objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    EXPECT_EQ(objects->front().name, "cpu");
}

// A float field whose oldest values are whole numbers (the server's JSON writes 0 and 1
// without a decimal point) is typed as SHOW FIELD KEYS says, in the grid and the details; the
// points are counted, so the pager knows the pages past the first.
TEST(InfluxSession, FieldTypesComeFromTheServerAndPointsAreCounted)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    const std::string url = "http://127.0.0.1:" + port;
    const std::string login = " -u 'admin:" + password + "' ";
    // A database of this test's own: the others count the measurements of theirs.
    ASSERT_EQ(torvane_testing::run_command("curl -sf -XPOST" + login + url
                  + "/query --data-urlencode 'q=CREATE DATABASE tarvo_types' >/dev/null")
                  .status,
        0);
    std::string lines;
    for (int i = 0; i < 250; ++i)
        lines += "load,host=h" + std::to_string(i % 3) + " usage=" + (i == 249 ? "0.5" : "1")
            + ",n=" + std::to_string(i) + "i,up=true " + std::to_string(1'600'000'000 + i)
            + "000000000\n";
    const std::string file = ::testing::TempDir() + "influx_points_" + std::to_string(::getpid());
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(lines.c_str(), f);
        std::fclose(f);
    }
    ASSERT_EQ(torvane_testing::run_command("curl -sf -XPOST" + login + "'" + url
                  + "/write?db=tarvo_types' --data-binary @" + file)
                  .status,
        0);
    std::remove(file.c_str());
    auto entry = influx_entry(port, password);
    entry.database = "tarvo_types";
    auto opened = DbSession::open(entry);
    ASSERT_TRUE(opened) << opened.error();
    auto& s = **opened;
    ObjectSummary load;
    load.name = "load";
    auto page = s.browse({ load, "", "", 0, 100 });
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->row_count(), 100u);
    std::map<std::string, std::string> types;
    for (const auto& c : page->columns)
        types[c.name] = c.type_text;
    EXPECT_EQ(types["usage"], "float");
    EXPECT_EQ(types["n"], "integer");
    EXPECT_EQ(types["up"], "boolean");
    auto details = s.details(load);
    ASSERT_TRUE(details) << details.error();
    for (const auto& c : details->columns)
        if (c.name == "usage") {
            EXPECT_EQ(c.type_text, "float");
        }
    EXPECT_EQ(s.count_points({ load, "", "", 0, 100 }), 250u);
    EXPECT_EQ(s.count_points({ load, "host = 'h1'", "", 0, 100 }), 83u);
    EXPECT_EQ(s.count_points({ load, "host = 'none'", "", 0, 100 }), 0u);
    // The last page holds the rest.
    auto last = s.browse({ load, "", "", 2, 100 });
    ASSERT_TRUE(last) << last.error();
    EXPECT_EQ(last->row_count(), 50u);
}

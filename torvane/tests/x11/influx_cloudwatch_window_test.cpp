// InfluxDB and CloudWatch Logs connections in the real torvane window, driven through the X
// server. InfluxDB is the 1.6.7 of scripts/test-servers, in a database of this test's own; the
// window's work is read back with curl of its /query endpoint. No CloudWatch emulator runs here:
// CloudWatch is the fake of db/cloudwatch/tests/fake_cloudwatch.py, which verifies every
// request's signature and answers GET /_fake/state with the requests it served, so the test
// reads back what the window asked for, picked by its own log group or query text. Screenshots
// are saved for inspection. Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

#include <nlohmann/json.hpp>

#include <ctime>
#include <sstream>
#include <unistd.h>

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

const std::uint32_t DANGER = 0x2a1518; // the dark theme's fill of a destructive confirmation

// Screen points at 1280 × 800 with the sidebar open: the tree's first and second objects, the
// toolbar's Cancel, and the console's editor.
constexpr int TREE_X = 96, FIRST_Y = 267, SECOND_Y = 296, CANCEL_X = 463, TOOLBAR_Y = 140;
// The toolbar's Copy page; a log console's Choose… and a point in its editor.
constexpr int COPY_PAGE_X = 951, CHOOSE_X = 562, SOURCE_Y = 178, EDITOR_X = 600, EDITOR_Y = 278;

std::int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A measurement whose server answers a page's SELECT with points without end: the stand-in of
// db/influxdb/tests/server/endless_answer_server.py (no real server sends more than its LIMIT).
// The page shows its 50 points, and each such answer was closed by the program a few chunks in,
// as the stand-in's log of the bytes it sent tells; the program's memory stays near its size at
// rest.
class InfluxEndlessWindow : public DbTabWindow {
protected:
    std::string start_fake()
    {
        log_ = dir_ / "answers.txt";
        return start_scripted_peer(INFLUX_ENDLESS_ANSWER, log_);
    }
    /// The bytes each endless answer sent before the program closed it.
    std::vector<std::uint64_t> closed() const
    {
        std::vector<std::uint64_t> out;
        std::istringstream lines(read_file(log_));
        std::string word;
        for (std::uint64_t bytes = 0; lines >> word >> bytes;)
            out.push_back(bytes);
        return out;
    }
    std::uint64_t rss_kib() const
    {
        std::istringstream lines(
            read_file("/proc/" + std::to_string(instance_->pid()) + "/status"));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("VmRSS:"))
                return std::stoull(line.substr(6));
        return 0;
    }
    fs::path log_;
};

TEST_F(InfluxEndlessWindow, APageOfAnEndlessAnswerShowsItsPointsAndClosesTheRequest)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const auto port = start_fake();
    ASSERT_FALSE(port.empty());
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Endless";
    d.engine = DbEngine::Influx;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = "admin";
    d.password = "pw";
    d.database = "metrics";
    d.ssl = tarvo_core::model::DbSsl::Disable;
    auto window = start_with({ d });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    open_tables_folder(window);
    const auto at_rest = rss_kib();
    click(window, TREE_X, FIRST_Y);
    key(window, "Return");
    // The page and its first point alone (read for the grid's columns) are two endless answers.
    ASSERT_TRUE(eventually([&] { return closed().size() >= 2; }, 20s)) << read_file(log_);
    std::this_thread::sleep_for(1500ms);
    screenshot("influx_endless_page.png");
    for (const auto bytes : closed())
        EXPECT_LT(bytes, 8u << 20) << "an answer was read far past its page";
    EXPECT_LT(rss_kib(), at_rest + 64 * 1024);
    expect_exit_by(window, "ctrl+shift+q");
}

class InfluxWindow : public DbTabWindow {
protected:
    void SetUp() override
    {
        DbTabWindow::SetUp();
        const char* p = std::getenv("TEST_INFLUX_PORT");
        if (!p || !*p) {
            if (torvane_testing::servers_required())
                FAIL() << "TEST_INFLUX_PORT is not set although the test servers were started";
            GTEST_SKIP() << "TEST_INFLUX_PORT is not set: start scripts/test-servers";
        }
        port_ = p;
        const char* pw = std::getenv("TEST_PASSWORD");
        password_ = pw ? pw : "";
        db_ = "window_" + std::to_string(::getpid());
        influxql("CREATE DATABASE " + db_);
        const auto s = now_ms() / 1000;
        const std::string points = "cpu,host=a usage=1.5 " + std::to_string(s - 7200)
            + "000000000\ncpu,host=b usage=2.5 " + std::to_string(s - 1800)
            + "000000000\ncpu,host=a usage=3.5 " + std::to_string(s - 60)
            + "000000000\nmem,host=a used=100i " + std::to_string(s - 60) + "000000000\n";
        sh("printf %s " + quoted(points) + " | curl -s -u " + quoted("admin:" + password_)
            + " -XPOST " + quoted("http://127.0.0.1:" + port_ + "/write?db=" + db_)
            + " --data-binary @-");
        ASSERT_NE(influxql("SHOW MEASUREMENTS", db_).find("\"mem\""), std::string::npos);
    }
    void TearDown() override
    {
        if (!db_.empty())
            influxql("DROP DATABASE " + db_);
        DbTabWindow::TearDown();
    }

    /// What the server answers to a statement, as its JSON text.
    std::string influxql(const std::string& statement, const std::string& database = {})
    {
        return sh("curl -s -u " + quoted("admin:" + password_) + " -XPOST "
            + quoted("http://127.0.0.1:" + port_ + "/query"
                + (database.empty() ? "" : "?db=" + database))
            + " --data-urlencode " + quoted("q=" + statement))
            .second;
    }

    Database entry(const std::string& name, const std::string& password) const
    {
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = name;
        d.engine = DbEngine::Influx;
        d.host = "127.0.0.1";
        d.port = static_cast<std::uint16_t>(std::stoi(port_));
        d.user = "admin";
        d.password = password;
        d.database = db_;
        d.ssl = tarvo_core::model::DbSsl::Disable;
        return d;
    }

    void run(const std::string& window, const std::string& text, const std::string& shot)
    {
        console_text(window, text);
        key(window, "ctrl+Return");
        std::this_thread::sleep_for(1200ms);
        screenshot(shot);
    }

    std::string port_, password_, db_;
};

// The measurements in the tree; cpu opens newest first with its times as dates; the console's
// select and SHOW; DROP MEASUREMENT asks first and drops only once agreed; a wrong password
// gives the server's refusal.
TEST_F(InfluxWindow, BrowsesRunsAsksBeforeADropAndRefusesAWrongPassword)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = start_with({ entry("Metrics", password_), entry("Metrics wrong", "wrong") });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    open_tables_folder(window);
    screenshot("influx_1_tree.png");

    click(window, TREE_X, FIRST_Y);
    key(window, "Return");
    std::this_thread::sleep_for(1500ms);
    screenshot("influx_2_cpu.png");

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    run(window, "SELECT * FROM cpu WHERE host = 'a'", "influx_3_select.png");
    run(window, "SHOW MEASUREMENTS", "influx_4_show.png");

    // DROP MEASUREMENT waits for the confirmation; nothing is sent before it.
    console_text(window, "DROP MEASUREMENT mem");
    key(window, "ctrl+Return");
    std::optional<std::array<int, 4>> button;
    // The warning icon shares the button's fill: the button is the lowest part of the box.
    ASSERT_TRUE(eventually([&] { return (button = screen_box_of(DANGER)).has_value(); }))
        << "the confirmation shows";
    button = screen_box_of(DANGER, 200, (*button)[3] - 30);
    ASSERT_TRUE(button);
    screenshot("influx_5_confirm.png");
    std::this_thread::sleep_for(500ms);
    EXPECT_NE(influxql("SHOW MEASUREMENTS", db_).find("\"mem\""), std::string::npos)
        << "nothing was dropped before the answer";
    click_box(*button);
    EXPECT_TRUE(eventually([&] {
        return influxql("SHOW MEASUREMENTS", db_).find("\"mem\"") == std::string::npos;
    })) << influxql("SHOW MEASUREMENTS", db_);
    std::this_thread::sleep_for(800ms);
    screenshot("influx_6_dropped.png");
    EXPECT_NE(influxql("SHOW MEASUREMENTS", db_).find("\"cpu\""), std::string::npos);

    // The entry with the wrong password: the tab says the server refused the login.
    click(window, 26, 21);
    std::this_thread::sleep_for(300ms);
    key(window, "ctrl+2");
    std::this_thread::sleep_for(300ms);
    key(window, "Right");
    key(window, "Return");
    std::this_thread::sleep_for(3000ms);
    screenshot("influx_7_wrong_password.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// A GROUP BY query's series differ only in their tags here (both hosts' mean is 2.5): the grid
// names each row's series with its tags, as the server's answer holds them.
TEST_F(InfluxWindow, GroupedSeriesShowTheirTags)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const std::string statement = "SELECT mean(usage) FROM cpu GROUP BY host";
    const auto answer = nlohmann::json::parse(influxql(statement, db_));
    std::vector<std::string> tags;
    for (const auto& series : answer["results"][0]["series"])
        tags.push_back(series["name"].get<std::string>()
            + ",host=" + series["tags"]["host"].get<std::string>());
    ASSERT_EQ(tags, (std::vector<std::string> { "cpu,host=a", "cpu,host=b" })) << answer;
    auto window = start_with({ entry("Metrics", password_) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    run(window, statement, "influx_group_1_run.png");
    // The page copied as CSV, as the toolbar's Copy page does.
    sh(x("printf '' | xclip -selection clipboard -i"));
    click(window, COPY_PAGE_X, TOOLBAR_Y);
    std::string copied;
    EXPECT_TRUE(eventually([&] {
        copied = sh(x("xclip -o -selection clipboard")).second;
        return !copied.empty();
    })) << "the page was copied";
    // CSV quotes the series key, which holds a comma.
    EXPECT_NE(copied.find("\"cpu,host=a\",1970-01-01"), std::string::npos) << copied;
    EXPECT_NE(copied.find("\"cpu,host=b\",1970-01-01"), std::string::npos) << copied;
    screenshot("influx_group_2_copied.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// The console's source row: the database the statements run against, their syntax, and the
// two ends of their time window; a window typed into Start and End bounds a SELECT that has
// none of its own, and with both ends blank it is unbounded again.
// The Start and End fields at the right end of the row, at 1280 × 800 with the side panel open.
constexpr int START_X = 715, END_X = 893;

std::string utc_text(std::int64_t ms)
{
    const std::time_t t = ms / 1000;
    std::tm tm {};
    gmtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

TEST_F(InfluxWindow, TheSourceRowsWindowBoundsTheConsolesStatements)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = start_with({ entry("Metrics", password_) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(600ms);
    const auto rows_copied = [&] {
        sh(x("printf '' | xclip -selection clipboard -i"));
        click(window, COPY_PAGE_X, TOOLBAR_Y);
        std::string copied;
        EXPECT_TRUE(eventually([&] {
            copied = sh(x("xclip -o -selection clipboard")).second;
            return !copied.empty();
        })) << "the page was copied";
        // The header line, then one line a point.
        std::istringstream lines(copied);
        int n = -1;
        for (std::string line; std::getline(lines, line);)
            n += !line.empty();
        return n;
    };
    run(window, "SELECT usage FROM cpu", "influx_window_1_all.png");
    EXPECT_EQ(rows_copied(), 3);

    // The last 45 minutes hold two of the three points.
    const auto now = now_ms();
    click(window, START_X, SOURCE_Y);
    type_text(window, utc_text(now - 45 * 60 * 1000));
    click(window, END_X, SOURCE_Y);
    type_text(window, utc_text(now + 60 * 1000));
    click(window, EDITOR_X, EDITOR_Y + 36);
    run(window, "SELECT usage FROM cpu", "influx_window_2_windowed.png");
    EXPECT_EQ(rows_copied(), 2);

    // A window end that is no date is refused before anything is sent.
    click(window, END_X, SOURCE_Y);
    key(window, "ctrl+a");
    type_text(window, "tomorrow");
    click(window, EDITOR_X, EDITOR_Y + 36);
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1200ms);
    screenshot("influx_window_3_refused.png");

    // With both ends blank the window is none.
    for (const int field : { START_X, END_X }) {
        click(window, field, SOURCE_Y);
        key(window, "ctrl+a");
        key(window, "BackSpace");
    }
    click(window, EDITOR_X, EDITOR_Y + 36);
    run(window, "SELECT usage FROM cpu", "influx_window_4_open.png");
    EXPECT_EQ(rows_copied(), 3);
    expect_exit_by(window, "ctrl+shift+q");
}

class CloudWatchWindow : public DbTabWindow {
protected:
    void SetUp() override
    {
        DbTabWindow::SetUp();
        const char* p = std::getenv("TEST_CLOUDWATCH_PORT");
        if (!p || !*p) {
            if (torvane_testing::servers_required())
                FAIL() << "TEST_CLOUDWATCH_PORT is not set although the test servers were started";
            GTEST_SKIP() << "TEST_CLOUDWATCH_PORT is not set: start scripts/test-servers";
        }
        port_ = p;
        marker_ = "window" + std::to_string(::getpid());
    }

    Database entry() const
    {
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = "Logs";
        d.engine = DbEngine::Cloudwatch;
        d.region = "us-east-1";
        d.endpoint = "http://127.0.0.1:" + port_;
        d.aws_auth = tarvo_core::model::AwsAuth::Keys;
        const char* key = std::getenv("TEST_CLOUDWATCH_ACCESS_KEY");
        const char* secret = std::getenv("TEST_CLOUDWATCH_SECRET_KEY");
        d.access_key_id = key ? key : "";
        d.secret_access_key = secret ? secret : "";
        d.log_group = "/app/web";
        return d;
    }

    /// The requests the fake served for one operation, each with its answer.
    std::vector<nlohmann::json> served(const std::string& op)
    {
        auto state = nlohmann::json::parse(
            sh("curl -s http://127.0.0.1:" + port_ + "/_fake/state").second, nullptr, false);
        std::vector<nlohmann::json> out;
        if (state.is_discarded())
            return out;
        for (const auto& s : state["seen"])
            if (s.value("op", "") == op)
                out.push_back(s);
        return out;
    }
    /// The id of the query started with this text in it; empty before it started.
    std::string query_id(const std::string& text)
    {
        for (const auto& s : served("StartQuery"))
            if (s["request"].value("queryString", "").find(text) != std::string::npos)
                return s["answer"].value("queryId", "");
        return {};
    }
    /// The statuses the fake answered to the polls of one query, in order.
    std::vector<std::string> polls(const std::string& id)
    {
        std::vector<std::string> out;
        for (const auto& s : served("GetQueryResults"))
            if (s["request"].value("queryId", "") == id)
                out.push_back(s["answer"].value("status", ""));
        return out;
    }

    std::string port_, marker_;
};

// The groups of the one database "logs" in byte order; a group opens as its last 24 hours of
// events; a Logs Insights query shows @timestamp in RFC 3339 after two Running polls; Cancel
// of a longer one stops it at the service.
TEST_F(CloudWatchWindow, ListsGroupsBrowsesEventsRunsAQueryAndCancelsOne)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = start_with({ entry() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    open_tables_folder(window);
    screenshot("cloudwatch_1_groups.png");

    // The second group in byte order is /app/web ("/app/api" < "/app/web" < "/bench/events").
    const auto opened_at = now_ms();
    click(window, TREE_X, SECOND_Y);
    key(window, "Return");
    std::optional<nlohmann::json> read;
    ASSERT_TRUE(eventually([&] {
        for (const auto& s : served("FilterLogEvents"))
            if (s["request"].value("logGroupName", "") == "/app/web"
                && s["request"].value("startTime", std::int64_t(0))
                    >= opened_at - 86'400'000 - 5000)
                read = s;
        return read.has_value();
    })) << "the group's events were read";
    const auto start = (*read)["request"].value("startTime", std::int64_t(0));
    const auto end = (*read)["request"].value("endTime", std::int64_t(0));
    EXPECT_EQ(end - start, 86'400'000) << "the last 24 hours";
    EXPECT_EQ((*read)["answer"]["events"].size(), 6u) << "the older event is left out";
    std::this_thread::sleep_for(1000ms);
    screenshot("cloudwatch_2_events.png");

    // A Logs Insights query that the fake answers Running twice before Complete.
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    const std::string query = "fields @timestamp, @message running=2 " + marker_ + "a";
    console_text(window, query);
    key(window, "ctrl+Return");
    std::string id;
    ASSERT_TRUE(eventually([&] { return !(id = query_id(marker_ + "a")).empty(); }))
        << "the query started";
    EXPECT_TRUE(eventually([&] { return polls(id).size() >= 3; }));
    EXPECT_EQ(polls(id), (std::vector<std::string> { "Running", "Running", "Complete" }));
    std::this_thread::sleep_for(1200ms);
    screenshot("cloudwatch_3_query.png");

    // A query that runs for about six seconds: Cancel stops it at the service (StopQuery) and
    // no poll of it follows.
    console_text(window, "fields @timestamp, @message running=12 " + marker_ + "b");
    key(window, "ctrl+Return");
    std::string running;
    ASSERT_TRUE(eventually([&] { return !(running = query_id(marker_ + "b")).empty(); }));
    std::this_thread::sleep_for(600ms);
    click(window, CANCEL_X, TOOLBAR_Y);
    EXPECT_TRUE(eventually([&] {
        for (const auto& s : served("StopQuery"))
            if (s["request"].value("queryId", "") == running)
                return true;
        return false;
    })) << "the query was stopped at the service";
    std::this_thread::sleep_for(700ms);
    screenshot("cloudwatch_4_cancelled.png");
    const auto polled = polls(running).size();
    std::this_thread::sleep_for(3000ms);
    EXPECT_EQ(polls(running).size(), polled) << "no poll after the cancel";
    EXPECT_TRUE(polls(running).empty() || polls(running).back() != "Complete");
    std::this_thread::sleep_for(1000ms);
    screenshot("cloudwatch_5_after.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// Consoles read the log groups they name. A new console starts with those the saved prefix
// names ("/app/" holds two) and shows them; its picker narrows them to one; New console with
// SELECT on a group queries that group alone, in OpenSearch SQL. What each query read is the
// fake's request log.
TEST_F(CloudWatchWindow, AConsoleOnOneLogGroupQueriesThatGroup)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto saved = entry();
    saved.log_group = "/app/";
    auto window = start_with({ saved });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(700ms);
    screenshot("cloudwatch_groups_1_console.png");
    click(window, CHOOSE_X, SOURCE_Y);
    std::this_thread::sleep_for(500ms);
    type_text(window, "web");
    std::this_thread::sleep_for(300ms);
    screenshot("cloudwatch_groups_2_picker.png");
    // Enter unticks the one group that matches; Escape closes the picker.
    key(window, "Return");
    std::this_thread::sleep_for(300ms);
    key(window, "Escape");
    std::this_thread::sleep_for(300ms);
    screenshot("cloudwatch_groups_3_one.png");
    click(window, EDITOR_X, EDITOR_Y);
    console_text(window, "fields @timestamp, @message, @logStream # " + marker_ + "picked");
    key(window, "ctrl+Return");
    std::optional<nlohmann::json> picked;
    ASSERT_TRUE(eventually([&] {
        for (const auto& s : served("StartQuery"))
            if (s["request"].value("queryString", "").find(marker_ + "picked") != std::string::npos)
                picked = s["request"];
        return picked.has_value();
    })) << "the query started";
    EXPECT_EQ((*picked)["logGroupNames"], nlohmann::json::array({ "/app/api" })) << *picked;
    EXPECT_EQ((*picked)["queryLanguage"], "CWLI");
    std::this_thread::sleep_for(1200ms);
    screenshot("cloudwatch_groups_4_ran.png");

    // The tree's /app/web: New console with SELECT, run as it comes.
    const auto before = served("StartQuery").size();
    open_tables_folder(window);
    right_click(window, TREE_X, SECOND_Y, 150ms);
    std::this_thread::sleep_for(400ms);
    screenshot("cloudwatch_groups_5_menu.png");
    click(window, TREE_X + 90, SECOND_Y + 117);
    std::this_thread::sleep_for(700ms);
    screenshot("cloudwatch_groups_6_select.png");
    key(window, "ctrl+Return");
    std::optional<nlohmann::json> select;
    ASSERT_TRUE(eventually([&] {
        const auto all = served("StartQuery");
        if (all.size() > before)
            select = all.back();
        return select.has_value();
    })) << "the SELECT started";
    const auto& sent = (*select)["request"];
    EXPECT_EQ(sent["queryString"], "SELECT *\nFROM `/app/web`\nLIMIT 50") << sent;
    EXPECT_EQ(sent["queryLanguage"], "SQL");
    EXPECT_FALSE(sent.contains("logGroupNames")) << sent;
    const std::string id = (*select)["answer"].value("queryId", "");
    std::optional<nlohmann::json> rows;
    ASSERT_TRUE(eventually([&] {
        for (const auto& s : served("GetQueryResults"))
            if (s["request"].value("queryId", "") == id && s["answer"]["status"] == "Complete")
                rows = s["answer"]["results"];
        return rows.has_value();
    }));
    ASSERT_EQ(rows->size(), 6u);
    for (const auto& row : *rows)
        for (const auto& field : row)
            if (field["field"] == "@logStream") {
                EXPECT_TRUE(field["value"] == "s1" || field["value"] == "s2") << field;
            }
    std::this_thread::sleep_for(1200ms);
    screenshot("cloudwatch_groups_7_select_ran.png");
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace

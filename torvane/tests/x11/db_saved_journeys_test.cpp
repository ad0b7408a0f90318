// Journeys of a new user whose connections rely on what is saved or set beside them, each from
// a fresh data folder with the vault created in the window and the connection typed into the
// Databases page's form: a DynamoDB connection whose keys and endpoint are only in the
// environment (no ~/.aws: HOME is the test's own folder) passes Test connection with the
// form's "default" profile and lists its tables through the signature-checking front, while the
// region "local" fails its test (the screenshot shows the region's own message); a Redis
// connection saved with DB index 3 opens database 3 (the server's MONITOR says where the tab's
// SCAN ran); an InfluxDB measurement of float fields whose newest value is whole, and one of
// 2,500 points paged 50 at a time whose next-page button shows other rows. Screenshots are
// saved for inspection.
// Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/db_journey.hpp"

#include <fmt/format.h>

#include <csignal>
#include <unistd.h>

namespace {

using namespace torvane_x11_db;

// The DynamoDB form's Region field.
constexpr int REGION_X = 1100, REGION_Y = 301;
// The tree's second object, and the pager's next-page button beside "1-50 of 2,500".
constexpr int TREE_X = 96, SECOND_Y = 296, NEXT_PAGE_X = 698, PAGER_Y = 712;
// The rows of a grid below its header, left of the pager.
constexpr int ROWS_X0 = 280, ROWS_X1 = 970, ROWS_Y0 = 233, ROWS_Y1 = 690;

class SavedJourney : public DbJourneyWindow { };

TEST_P(SavedJourney, DynamoKeysAndEndpointFromTheEnvironmentOnlyListTheTables)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_DYNAMODB_PORT");
    TORVANE_SERVER_ENV(access, "TEST_DYNAMODB_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret, "TEST_DYNAMODB_SECRET_KEY");
    display_ = display;
    name_ = "dynamo_env";
    const std::string endpoint = "http://127.0.0.1:" + std::string(port);
    extra_env_["AWS_ACCESS_KEY_ID"] = access;
    extra_env_["AWS_SECRET_ACCESS_KEY"] = secret;
    extra_env_["AWS_ENDPOINT_URL"] = endpoint;
    auto aws = [&](const std::string& args) {
        return sh("AWS_ACCESS_KEY_ID=" + torvane_x11_db::quoted(access)
            + " AWS_SECRET_ACCESS_KEY=" + torvane_x11_db::quoted(secret)
            + " AWS_DEFAULT_REGION=us-east-1 AWS_CONFIG_FILE=/dev/null "
              "AWS_SHARED_CREDENTIALS_FILE=/dev/null aws dynamodb --endpoint-url "
            + endpoint + " --output json " + args);
    };
    // A table of this test's own, first in the tree's order.
    const std::string table = "aa" + std::to_string(::getpid()) + "_env";
    ASSERT_EQ(aws("create-table --table-name " + table
                  + " --billing-mode PAY_PER_REQUEST --attribute-definitions "
                    "AttributeName=pk,AttributeType=S --key-schema AttributeName=pk,KeyType=HASH")
                  .first,
        0);
    struct Drop {
        std::function<void()> run;
        ~Drop() { run(); }
    } drop { [&] { aws("delete-table --table-name " + table); } };
    aws("put-item --table-name " + table + " --item "
        + torvane_x11_db::quoted(
            R"({"pk":{"S":"from-env"},"note":{"S":"signed with the environment's keys"}})"));
    ASSERT_FALSE(fs::exists(dir_ / ".aws"));

    auto window = create_vault();
    // Name, the group chip, then the Region: "local" first, which names no AWS region although
    // the endpoint is the AWS tools' own.
    add_connection(window, "dynamo", { "Env keys", "local" }, [&] {
        click(window, TEST_CONNECTION_X, FOOTER_Y);
        EXPECT_TRUE(eventually([&] { return form_says(false); }, 20s)) << instance_->err();
        EXPECT_FALSE(form_says(true));
        shot("1_local_region");
        // A real region name: the environment's keys sign for the "default" profile.
        click(window, REGION_X, REGION_Y);
        key(window, "ctrl+a");
        type_text(window, "us-east-1");
        click(window, TEST_CONNECTION_X, FOOTER_Y);
        EXPECT_TRUE(eventually([&] { return form_says(true); }, 20s)) << instance_->err();
        shot("1_tested");
    });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    // The tab opens the first table: the front passed its requests, signed with the keys.
    std::string kept;
    EXPECT_TRUE(eventually([&] {
        kept = sh("curl -s " + torvane_x11_db::quoted(endpoint + "/_front/requests?table=" + table))
                   .second;
        return kept.find("\"operation\":\"Scan\"") != std::string::npos;
    })) << kept;
    std::this_thread::sleep_for(1200ms);
    shot("2_tables");
    EXPECT_EQ(instance_->err().find(secret), std::string::npos) << "no secret in the log";
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(SavedJourney, RedisSavedWithDbIndexThreeOpensDatabaseThree)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "redis_db3";
    const std::string cli = "REDISCLI_AUTH=" + torvane_x11_db::quoted(password)
        + " redis-cli -h 127.0.0.1 -p " + port;
    // Keys of this test in databases 1 and 3 (other tests may have left keys in db0): the tree
    // lists db0 to db31.
    const std::string marker = std::to_string(::getpid());
    sh(cli + " -n 1 set journey:one:" + marker + " first");
    sh(cli + " -n 3 set journey:three:" + marker + " third");
    struct Drop {
        std::string cli, marker;
        ~Drop()
        {
            sh(cli + " -n 1 del journey:one:" + marker);
            sh(cli + " -n 3 del journey:three:" + marker);
        }
    } drop { cli, marker };
    // The server's MONITOR shows each command with its database: "[3 127.0.0.1:…] "SCAN" …".
    const auto monitor = dir_ / "monitor.txt";
    const auto monitor_pid = sh(
        "(" + cli + " monitor > " + torvane_x11_db::quoted(monitor.string()) + " 2>&1 & echo $!)")
                                 .second;
    struct Stop {
        std::string pid;
        ~Stop()
        {
            if (!pid.empty())
                ::kill(std::stoi(pid), SIGTERM);
        }
    } stop { monitor_pid };

    auto window = create_vault();
    add_connection(window, "redis", { "Cache db3", "127.0.0.1", port, "3", "", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    // The first of this test's keys the window reads is db3's, in the page the tab opened
    // with; the tree's key counts of every database come after it.
    auto first_read = [&] {
        std::istringstream lines(read_file(monitor));
        for (std::string line; std::getline(lines, line);)
            if (line.find("\"TYPE\" \"journey:") != std::string::npos
                && line.find(":" + marker + "\"") != std::string::npos)
                return line;
        return std::string();
    };
    EXPECT_TRUE(eventually([&] { return !first_read().empty(); })) << read_file(monitor);
    EXPECT_NE(first_read().find(" [3 127.0.0.1:"), std::string::npos) << read_file(monitor);
    EXPECT_NE(first_read().find("journey:three:"), std::string::npos) << read_file(monitor);
    std::this_thread::sleep_for(1200ms);
    shot("2_opened");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(SavedJourney, InfluxFloatFieldsAreFloatAndALongMeasurementPages)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "influx";
    const std::string db = "journey_" + std::to_string(::getpid());
    auto influxql = [&](const std::string& statement) {
        return sh("curl -s -u " + torvane_x11_db::quoted("admin:" + std::string(password))
            + " -XPOST "
            + torvane_x11_db::quoted("http://127.0.0.1:" + std::string(port) + "/query?db=" + db)
            + " --data-urlencode " + torvane_x11_db::quoted("q=" + statement))
            .second;
    };
    influxql("CREATE DATABASE " + db);
    struct Drop {
        std::function<void()> run;
        ~Drop() { run(); }
    } drop { [&] { influxql("DROP DATABASE " + db); } };
    // "ratios": float fields, the newest point's value whole ("1" is a float in line protocol);
    // "ticks": 2,500 points a second apart, newest first n = 2500, 2499, …
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::string points;
    const double shares[] = { 0.5, 0.25, 0.75, 1 };
    for (int i = 0; i < 4; ++i)
        points += "ratios,host=h" + std::to_string(i) + " share=" + fmt::format("{}", shares[i])
            + ",weight=" + fmt::format("{}", shares[i] * 2) + " "
            + std::to_string(now - 400 + i * 100) + "000000000\n";
    for (int i = 1; i <= 2500; ++i)
        points += "ticks n=" + std::to_string(i) + "i " + std::to_string(now - 5000 + i)
            + "000000000\n";
    const auto lines = dir_ / "points.txt";
    std::ofstream(lines) << points;
    sh("curl -s -u " + torvane_x11_db::quoted("admin:" + std::string(password)) + " -XPOST "
        + torvane_x11_db::quoted("http://127.0.0.1:" + std::string(port) + "/write?db=" + db)
        + " --data-binary @" + torvane_x11_db::quoted(lines.string()));
    ASSERT_NE(
        influxql("SHOW FIELD KEYS FROM ratios").find(R"(["share","float"])"), std::string::npos);
    ASSERT_NE(influxql("SELECT count(n) FROM ticks").find(",2500]"), std::string::npos);

    auto window = create_vault();
    add_connection(window, "influx", { "Metrics", "127.0.0.1", port, db, "admin", password },
        [&] { click(window, TLS_OFF_X, TLS_Y); });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    // The first measurement, ratios, opens by itself.
    std::this_thread::sleep_for(2000ms);
    shot("2_ratios");

    open_tables_folder(window);
    click(window, TREE_X, SECOND_Y);
    key(window, "Return");
    std::this_thread::sleep_for(2000ms);
    shot("3_ticks_page1");
    const Screen first = grab_screen();
    click(window, NEXT_PAGE_X, PAGER_Y);
    std::this_thread::sleep_for(1500ms);
    shot("4_ticks_page2");
    const Screen second = grab_screen();
    ASSERT_EQ(first.rgb.size(), second.rgb.size());
    int changed = 0;
    for (int y = ROWS_Y0; y < ROWS_Y1; ++y)
        for (int x = ROWS_X0; x < ROWS_X1; ++x)
            changed += first.at(x, y) != second.at(x, y);
    EXPECT_GT(changed, 500) << "the rows shown changed";
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, SavedJourney, ::testing::Values("dark"),
    [](const auto& theme) { return std::string(theme.param); });

} // namespace

// Turso and DynamoDB connections in the real torvane window, driven through the X server.
// Turso: tursodb behind the token-checking test shim; the tab's server label, the tree of
// tables and views with counts, a table page, a cell edit read back with sqlite3 from the
// server's file, and a wrong token. DynamoDB: dynalite behind the SigV4-verifying test front,
// which keeps the requests it passed; the one database with its tables, key columns first, a
// key filter sent as a Query, scan and put envelopes in the console (the put read back with
// the aws client), a PartiQL SELECT (dynalite has none: the front answers it through a Scan),
// a new console's own starter statement, a read-only entry that refuses a put before sending
// it, and the Structure panel offering the sort key's sort only. Screenshots are saved for
// inspection. Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

// Screen points at 1280 × 800 with the sidebar open: the tree's first rows, the filter field
// of a page, its first row's second cell, the toolbar's Submit (after the transaction switch and
// the pending count, as on every engine).
constexpr int TREE_X = 96, TREE_ROW1_Y = 267, TREE_ROW_H = 29, FILTER_X = 450, FILTER_Y = 179,
              TOOLBAR_Y = 140, SUBMIT_X = 622, ROW1_Y = 244, CELL2_X = 560;
// The tab's right-hand panel switch (the Structure panel) and the panel's column rows.
constexpr int STRUCTURE_X = 1257, STRUCTURE_Y = 100, STRUCTURE_ROW_X = 1100, STRUCTURE_PK_Y = 264,
              STRUCTURE_SK_Y = 295;

class TursoWindow : public DbTabWindow {
protected:
    void SetUp() override
    {
        DbTabWindow::SetUp();
        const char* port = std::getenv("TEST_TURSO_PORT");
        const char* token = std::getenv("TEST_TURSO_TOKEN");
        const char* file = std::getenv("TEST_TURSO_DB");
        if (!port || !*port || !token || !file) {
            if (torvane_testing::servers_required())
                FAIL() << "TEST_TURSO_PORT is not set although the test servers were started";
            GTEST_SKIP() << "TEST_TURSO_PORT is not set: start scripts/test-servers";
        }
        url_ = std::string("http://127.0.0.1:") + port;
        token_ = token;
        file_ = file;
    }
    void TearDown() override
    {
        if (!table_.empty())
            pipeline(
                { "DROP VIEW IF EXISTS " + table_ + "_big", "DROP TABLE IF EXISTS " + table_ });
        DbTabWindow::TearDown();
    }

    /// Runs statements on the server through the shim; the answer's text.
    std::string pipeline(const std::vector<std::string>& statements) const
    {
        nlohmann::json requests = nlohmann::json::array();
        for (const auto& s : statements)
            requests.push_back({ { "type", "execute" }, { "stmt", { { "sql", s } } } });
        const nlohmann::json body = { { "baton", nullptr }, { "requests", requests } };
        return sh("curl -s -H " + quoted("Authorization: Bearer " + token_)
            + " -H 'Content-Type: application/json' --data-binary " + quoted(body.dump()) + " "
            + url_ + "/v2/pipeline")
            .second;
    }
    /// What sqlite3 prints for `sql` over a copy of the server's file and its log (tursodb
    /// keeps its lock on the file while it runs).
    std::string read_back(const std::string& sql) const
    {
        const auto copy = dir_ / "read-back";
        fs::create_directories(copy);
        std::error_code ec;
        for (const char* suffix : { "", "-wal" })
            fs::copy_file(file_ + suffix, copy / ("copy.db" + std::string(suffix)),
                fs::copy_options::overwrite_existing, ec);
        auto out = sqlite(copy / "copy.db", sql);
        fs::remove_all(copy, ec);
        return out;
    }
    Database entry(const std::string& name, const std::string& token) const
    {
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = name;
        d.engine = DbEngine::Turso;
        d.url = url_;
        d.token = token;
        return d;
    }

    std::string url_, token_, file_, table_;
};

// Cancel of a statement inside a transaction, against the libSQL server in miniature of
// db/turso/tests/server/streams_server.py (tursodb keeps no streams, so no transaction lives on
// one there): the console's BEGIN and INSERT, then a statement whose answer is held; Cancel
// closes that request within seconds, as the server sees it, and the next statement runs on a
// new stream. The console says the transaction's changes were lost (see the screenshot).
class TursoStreamsWindow : public DbTabWindow {
protected:
    std::string start_fake()
    {
        log_ = dir_ / "statements.txt";
        return start_scripted_peer(TURSO_STREAMS_SERVER, log_);
    }
    /// The stream the server ran `statement` on; empty when it did not.
    std::string stream_of(const std::string& statement) const
    {
        std::istringstream lines(read_file(log_));
        for (std::string line; std::getline(lines, line);)
            if (const auto space = line.find(' '); line.substr(space + 1) == statement)
                return line.substr(0, space);
        return {};
    }
    fs::path log_;
};

TEST_F(TursoStreamsWindow, CancelInsideATransactionClosesItsRequestAndTheNextRunsOnANewStream)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const auto port = start_fake();
    ASSERT_FALSE(port.empty());
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Streams";
    d.engine = DbEngine::Turso;
    d.url = "http://127.0.0.1:" + port;
    d.token = "token";
    auto window = start_with({ d });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    for (const char* statement : { "BEGIN", "INSERT INTO t VALUES (1)" }) {
        console_text(window, statement);
        key(window, "ctrl+Return");
        ASSERT_TRUE(eventually([&] { return !stream_of(statement).empty(); })) << statement;
        std::this_thread::sleep_for(500ms);
    }
    const auto stream = stream_of("BEGIN");
    EXPECT_EQ(stream_of("INSERT INTO t VALUES (1)"), stream);
    console_text(window, "SLOW SELECT 1");
    key(window, "ctrl+Return");
    ASSERT_TRUE(eventually([&] { return stream_of("SLOW SELECT 1") == stream; }));
    std::this_thread::sleep_for(500ms);
    click(window, 463, TOOLBAR_Y);
    std::string hung_up;
    ASSERT_TRUE(eventually(
        [&] {
            std::istringstream lines(read_file(log_));
            for (std::string line; std::getline(lines, line);)
                if (line.starts_with(stream + " hung up after "))
                    hung_up = line.substr(stream.size() + 15);
            return !hung_up.empty();
        },
        10s))
        << read_file(log_);
    EXPECT_LT(std::stod(hung_up), 5.0);
    std::this_thread::sleep_for(800ms);
    screenshot("turso_cancel_in_transaction.png");
    console_text(window, "SELECT 2");
    key(window, "ctrl+Return");
    ASSERT_TRUE(eventually([&] { return !stream_of("SELECT 2").empty(); }));
    EXPECT_NE(stream_of("SELECT 2"), stream);
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(TursoWindow, ShowsTheLibsqlVersionTablesAndAPageEditsACellAndRefusesAWrongToken)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    // A table of this test's own, second in the tree's order after the fixture's SQLiteData
    // (capitals sort first), with a view over it.
    table_ = "aa_notes_" + std::to_string(::getpid());
    pipeline({ "CREATE TABLE " + table_ + " (id INTEGER PRIMARY KEY, body TEXT, stars INTEGER)",
        "INSERT INTO " + table_
            + " (body, stars) VALUES ('first note', 3), ('second note', 5), ('third', 1)",
        "CREATE VIEW " + table_ + "_big AS SELECT * FROM " + table_ + " WHERE stars > 2" });
    ASSERT_EQ(read_back("SELECT count(*) FROM " + table_), "3");
    const std::string version = read_back("SELECT sqlite_version()");

    auto window
        = start_with({ entry("Notes", token_), entry("Notes wrong token", "not-the-token") });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    // The label is the server's own sqlite_version(), read through the shim.
    const auto answer = pipeline({ "SELECT sqlite_version()" });
    const auto at = answer.find("\"value\":\"");
    ASSERT_NE(at, std::string::npos) << answer;
    const std::string served = answer.substr(at + 9, answer.find('"', at + 9) - at - 9);
    EXPECT_NE(
        instance_->err().find("database tab connected: libSQL " + served + "\n"), std::string::npos)
        << instance_->err() << " (sqlite3 says " << version << ")";
    std::this_thread::sleep_for(1500ms);
    screenshot("turso_1_tree.png");

    // The test's table's page.
    open_tables_folder(window);
    click(window, TREE_X, TREE_ROW1_Y + TREE_ROW_H);
    key(window, "Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("turso_2_page.png");

    // A cell edit, submitted, lands in the server's file.
    sh(x("xdotool mousemove --window " + window + " " + std::to_string(CELL2_X) + " "
        + std::to_string(ROW1_Y) + " click --repeat 2 --delay 80 1"));
    std::this_thread::sleep_for(250ms);
    key(window, "ctrl+a");
    type_text(window, "edited in the window");
    key(window, "Return");
    std::this_thread::sleep_for(300ms);
    screenshot("turso_3_edited.png");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(eventually([&] {
        return read_back("SELECT body FROM " + table_ + " WHERE id = 1") == "edited in the window";
    })) << read_back("SELECT id, body FROM " + table_);
    EXPECT_EQ(read_back("SELECT count(*) FROM " + table_), "3");
    std::this_thread::sleep_for(800ms);
    screenshot("turso_4_submitted.png");

    // The entry with a wrong token: the shim refuses it and the tab says so.
    click(window, 26, 21);
    std::this_thread::sleep_for(300ms);
    key(window, "ctrl+2");
    std::this_thread::sleep_for(300ms);
    key(window, "Right");
    key(window, "Return");
    std::this_thread::sleep_for(2500ms);
    screenshot("turso_5_wrong_token.png");
    EXPECT_FALSE(tab_connected(2));
    EXPECT_EQ(instance_->err().find("not-the-token"), std::string::npos);
    expect_exit_by(window, "ctrl+shift+q");
}

class DynamoWindow : public DbTabWindow {
protected:
    void SetUp() override
    {
        DbTabWindow::SetUp();
        const char* port = std::getenv("TEST_DYNAMODB_PORT");
        const char* key = std::getenv("TEST_DYNAMODB_ACCESS_KEY");
        const char* secret = std::getenv("TEST_DYNAMODB_SECRET_KEY");
        if (!port || !*port || !key || !secret) {
            if (torvane_testing::servers_required())
                FAIL() << "TEST_DYNAMODB_PORT is not set although the test servers were started";
            GTEST_SKIP() << "TEST_DYNAMODB_PORT is not set: start scripts/test-servers";
        }
        endpoint_ = std::string("http://127.0.0.1:") + port;
        key_ = key;
        secret_ = secret;
        // On a loopback endpoint the saved keys sign only while the environment holds keys too
        // (else placeholders go, which the front refuses).
        extra_env_["AWS_ACCESS_KEY_ID"] = key_;
        extra_env_["AWS_SECRET_ACCESS_KEY"] = secret_;
        // Each test opens the first table of the tree and wants its own tables there: the tests
        // of this fixture take turns on the shared server, through a lock beside its files.
        const char* dir = std::getenv("TEST_SERVERS_DIR");
        const std::string lock = std::string(dir && *dir ? dir : "/tmp") + "/dynamo-window.lock";
        turn_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(turn_, 0) << lock;
        ASSERT_EQ(::flock(turn_, LOCK_EX), 0) << lock;
        // Tables of this test's own, first in the tree's order.
        const std::string stem = "aa" + std::to_string(::getpid());
        table_ = stem + "_items";
        other_ = stem + "_tags";
        create(table_, true);
        create(other_, false);
        for (const auto* item : { R"({"pk":{"S":"a"},"sk":{"N":"1"},"color":{"S":"red"}})",
                 R"({"pk":{"S":"a"},"sk":{"N":"2"},"color":{"S":"blue"},"size":{"N":"7"}})",
                 R"({"pk":{"S":"b"},"sk":{"N":"1"},"color":{"S":"green"}})" })
            aws("put-item --table-name " + table_ + " --item " + quoted(item));
    }
    void TearDown() override
    {
        for (const auto& t : { table_, other_, numbers_ })
            if (!t.empty())
                aws("delete-table --table-name " + t);
        DbTabWindow::TearDown();
        if (turn_ >= 0)
            ::close(turn_);
    }

    /// The aws client against the front with the test keys; its standard output.
    std::string aws(const std::string& args) const
    {
        return sh("AWS_ACCESS_KEY_ID=" + quoted(key_) + " AWS_SECRET_ACCESS_KEY=" + quoted(secret_)
            + " AWS_DEFAULT_REGION=us-east-1 AWS_CONFIG_FILE=/dev/null "
              "AWS_SHARED_CREDENTIALS_FILE=/dev/null aws dynamodb --endpoint-url "
            + endpoint_ + " --output json " + args)
            .second;
    }
    void create(const std::string& table, bool sorted) const
    {
        std::string defs = "AttributeName=pk,AttributeType=S";
        std::string keys = "AttributeName=pk,KeyType=HASH";
        if (sorted) {
            defs += " AttributeName=sk,AttributeType=N";
            keys += " AttributeName=sk,KeyType=RANGE";
        }
        aws("create-table --table-name " + table + " --billing-mode PAY_PER_REQUEST "
            + "--attribute-definitions " + defs + " --key-schema " + keys);
    }
    /// The requests the front passed for a table, as (operation, request) pairs.
    std::vector<std::pair<std::string, nlohmann::json>> requests_for(const std::string& table) const
    {
        std::vector<std::pair<std::string, nlohmann::json>> out;
        std::istringstream lines(
            sh("curl -s " + quoted(endpoint_ + "/_front/requests?table=" + table)).second);
        for (std::string line; std::getline(lines, line);) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_object())
                out.emplace_back(j.value("operation", ""), j["request"]);
        }
        return out;
    }
    std::size_t count_of(const std::string& table, const std::string& operation) const
    {
        std::size_t n = 0;
        for (const auto& [op, request] : requests_for(table))
            n += op == operation;
        return n;
    }
    Database entry(bool read_only) const
    {
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = read_only ? "Items read-only" : "Items";
        d.engine = DbEngine::Dynamo;
        d.region = "us-east-1";
        d.endpoint = endpoint_;
        d.aws_auth = tarvo_core::model::AwsAuth::Keys;
        d.access_key_id = key_;
        d.secret_access_key = secret_;
        d.read_only = read_only;
        return d;
    }
    /// Replaces the console's text, runs it with Ctrl+Enter and saves a screenshot.
    void run(const std::string& window, const std::string& text, const std::string& shot)
    {
        console_text(window, text);
        key(window, "ctrl+Return");
        std::this_thread::sleep_for(1500ms);
        screenshot(shot);
    }

    std::string endpoint_, key_, secret_, table_, other_;
    // A further table a test made, removed with the others however the test ends.
    std::string numbers_;
    int turn_ = -1;
};

TEST_F(DynamoWindow, BrowsesFiltersByKeyRunsEnvelopesAndGuardsAReadOnlyEntry)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = start_with({ entry(false), entry(true) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    const bool connected = tab_connected();
    screenshot("dynamo_1_tree.png");
    ASSERT_TRUE(connected) << instance_->err();
    EXPECT_NE(instance_->err().find("database tab connected: DynamoDB\n"), std::string::npos)
        << instance_->err();
    std::this_thread::sleep_for(1500ms);
    screenshot("dynamo_1_tree.png");

    // The first table's page: the key columns pk and sk come before color and size.
    open_tables_folder(window);
    click(window, TREE_X, TREE_ROW1_Y);
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return count_of(table_, "Scan") > 0; }));
    std::this_thread::sleep_for(1000ms);
    screenshot("dynamo_2_page.png");

    // A filter on the partition key goes to the service as a Query's key condition.
    click(window, FILTER_X, FILTER_Y);
    type_text(window, R"({"pk":"a"})");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] {
        for (const auto& [op, request] : requests_for(table_))
            if (op == "Query" && request.contains("KeyConditionExpression")
                && request.dump().find(R"({"S":"a"})") != std::string::npos)
                return true;
        return false;
    })) << "the filter was sent as a Query";
    std::this_thread::sleep_for(1000ms);
    screenshot("dynamo_3_filtered.png");

    // The console: a scan envelope, a put read back with the aws client, and a PartiQL SELECT.
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    const auto scans = count_of(table_, "Scan");
    run(window, R"({"op":"scan","table":")" + table_ + R"(","limit":2})", "dynamo_4_scan.png");
    EXPECT_GT(count_of(table_, "Scan"), scans);
    run(window,
        R"({"op":"put","table":")" + table_
            + R"(","item":{"pk":"c","sk":3,"color":"teal","tags":["x","y"]}})",
        "dynamo_5_put.png");
    const auto got = nlohmann::json::parse(aws("get-item --table-name " + table_ + " --key "
                                               + quoted(R"({"pk":{"S":"c"},"sk":{"N":"3"}})")),
        nullptr, false);
    ASSERT_TRUE(got.is_object() && got.contains("Item")) << got.dump();
    EXPECT_EQ(got["Item"]["color"], nlohmann::json({ { "S", "teal" } }));
    EXPECT_EQ(got["Item"]["sk"], nlohmann::json({ { "N", "3" } }));
    run(window, "SELECT * FROM \"" + table_ + "\" WHERE pk = 'a'", "dynamo_6_partiql.png");
    EXPECT_TRUE(eventually([&] { return count_of(table_, "ExecuteStatement") == 1; }));

    // The read-only entry refuses a put before sending it.
    click(window, 26, 21);
    std::this_thread::sleep_for(300ms);
    key(window, "ctrl+2");
    std::this_thread::sleep_for(300ms);
    key(window, "Right");
    key(window, "Return");
    ASSERT_TRUE(tab_connected(2)) << instance_->err();
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    const auto puts = count_of(table_, "PutItem") + count_of(table_, "BatchWriteItem");
    run(window, R"({"op":"put","table":")" + table_ + R"(","item":{"pk":"d","sk":4}})",
        "dynamo_7_read_only.png");
    EXPECT_EQ(count_of(table_, "PutItem") + count_of(table_, "BatchWriteItem"), puts);
    EXPECT_EQ(aws("get-item --table-name " + table_ + " --key "
                  + quoted(R"({"pk":{"S":"d"},"sk":{"N":"4"}})")),
        "");
    EXPECT_EQ(instance_->err().find(secret_), std::string::npos);
    expect_exit_by(window, "ctrl+shift+q");
}

// A new console starts with a SELECT of the first table over its key, without a LIMIT (the
// service's PartiQL has none; the run's row limit bounds the answer), and it runs as it stands.
TEST_F(DynamoWindow, ANewConsolesStarterRunsAsItStands)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    // A table keyed by a number, first in the tree.
    numbers_ = "aa0" + std::to_string(::getpid()) + "_n";
    const std::string& numbers = numbers_;
    aws("create-table --table-name " + numbers
        + " --billing-mode PAY_PER_REQUEST --attribute-definitions AttributeName=n,AttributeType=N"
          " --key-schema AttributeName=n,KeyType=HASH");
    for (const auto* item : { R"({"n":{"N":"0"},"label":{"S":"zero"}})",
             R"({"n":{"N":"1"},"label":{"S":"one"}})", R"({"n":{"N":"2"},"label":{"S":"two"}})" })
        aws("put-item --table-name " + numbers + " --item " + quoted(item));
    auto window = start_with({ entry(false) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    // The first table's page, which reads its columns, key first.
    open_tables_folder(window);
    click(window, TREE_X, TREE_ROW1_Y);
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return count_of(numbers, "Scan") > 0; }));
    std::this_thread::sleep_for(1000ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(800ms);
    screenshot("dynamo_starter_1_console.png");
    key(window, "ctrl+Return");
    std::string sent;
    EXPECT_TRUE(eventually([&] {
        for (const auto& [op, request] : requests_for(numbers))
            if (op == "ExecuteStatement")
                sent = request.value("Statement", "");
        return !sent.empty();
    })) << "the starter was not sent";
    EXPECT_EQ(sent, "SELECT * FROM " + numbers + "\nWHERE n > 0");
    std::this_thread::sleep_for(1500ms);
    screenshot("dynamo_starter_2_ran.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// The Structure panel beside a DynamoDB table offers the sort the grid's headers offer, the
// sort key's, and no other: a click on the partition key's row sends the service nothing and
// its tooltip says why; a click on the sort key's row, within one partition, reads the
// partition in that order, as the front's requests show.
TEST_F(DynamoWindow, TheStructurePanelOffersTheSortKeysSortOnly)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = start_with({ entry(false) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    open_tables_folder(window);
    click(window, TREE_X, TREE_ROW1_Y);
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return count_of(table_, "Scan") > 0; }));
    std::this_thread::sleep_for(1000ms);
    click(window, STRUCTURE_X, STRUCTURE_Y);
    std::this_thread::sleep_for(1000ms);
    screenshot("dynamo_structure_1_panel.png");
    const auto reads = [&] { return count_of(table_, "Scan") + count_of(table_, "Query"); };

    // The partition key's row: no request goes out (a sort asked would read the table's key
    // schema first); held under the pointer, it says why.
    const auto before = requests_for(table_).size();
    click(window, STRUCTURE_ROW_X, STRUCTURE_PK_Y);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(requests_for(table_).size(), before) << "a refused sort was asked of the service";
    std::this_thread::sleep_for(800ms);
    screenshot("dynamo_structure_2_pk_refused.png");

    // Within one partition the sort key's row reads it in the sort key's order.
    click(window, FILTER_X, FILTER_Y);
    type_text(window, R"({"pk":"a"})");
    key(window, "Return");
    std::this_thread::sleep_for(1000ms);
    const auto filtered = reads();
    click(window, STRUCTURE_ROW_X, STRUCTURE_SK_Y);
    EXPECT_TRUE(eventually([&] {
        for (const auto& [op, request] : requests_for(table_))
            if (op == "Query" && request.contains("ScanIndexForward"))
                return true;
        return false;
    })) << "the sort key's order was not asked";
    EXPECT_GT(reads(), filtered);
    std::this_thread::sleep_for(1000ms);
    screenshot("dynamo_structure_3_sk_sorted.png");
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace

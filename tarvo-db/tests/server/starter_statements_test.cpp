// The statement a new console starts with, run as the console runs it, against each engine's
// test server: PostgreSQL (also as Amazon Redshift), MariaDB (also as MySQL), ClickHouse,
// SQLite, Turso, MongoDB, Redis, DynamoDB (dynalite behind its front, which answers the plain
// SELECT a console starts with) and the CloudWatch Logs fake. No SQL Server runs here: its
// starter goes to the TDS fake, which shows what is sent, not whether a server would take it.
// Also the filter a CloudWatch tab's browse suggests, which its driver must read.

#include "testing/env_guard.hpp"
#include "testing/run_command.hpp"
#include "testing/server_env.hpp"
#include "testing/temp_dir.hpp"

#include "db/mssql/tests/fake_fixture.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

using namespace tarvo_db;
using tarvo_core::model::AwsAuth;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using tarvo_core::model::DbSsl;

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

Database server(DbEngine engine, const std::string& port, const std::string& user,
    const std::string& database, DbSsl ssl = DbSsl::Disable)
{
    Database d;
    d.name = "starter";
    d.engine = engine;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = user;
    d.database = database;
    d.password = env("TEST_PASSWORD");
    d.ssl = ssl;
    return d;
}

// The starter of a console on `engine` whose first object is `object` with the first column
// `column`, quoted as the console quotes names.
std::string starter(DbEngine engine, const std::string& object, const std::string& column)
{
    const auto* descriptor = drivers::engine_for(engine);
    return tarvo_state::db_tab::console_template(
        engine, object, column, [descriptor](std::string_view n) {
            return descriptor && descriptor->dialect ? descriptor->dialect().quote_identifier(n)
                                                     : std::string(n);
        });
}

struct Case {
    std::string what;
    Database saved;
    std::vector<std::string> setup;
    std::string object, column;
    /// The rows the starter finds; none for a reply that is a text.
    std::optional<std::size_t> rows;
};

void run_case(const Case& c)
{
    SCOPED_TRACE(c.what);
    auto opened = DbSession::open(c.saved);
    ASSERT_TRUE(opened) << opened.error();
    auto& s = **opened;
    for (const auto& sql : c.setup) {
        auto done = s.run_impl(sql, 500);
        ASSERT_TRUE(done) << sql << ": " << done.error();
    }
    const std::string text = starter(c.saved.engine, c.object, c.column);
    ASSERT_FALSE(text.empty());
    auto ran = s.run_impl(text, 500);
    ASSERT_TRUE(ran) << text << ": " << ran.error();
    if (!c.rows) {
        EXPECT_FALSE(ran->status.empty());
        return;
    }
    ASSERT_TRUE(ran->grid) << text << ": " << ran->status;
    EXPECT_EQ(ran->grid->row_count(), *c.rows) << text;
}

std::string unique(const std::string& stem)
{
    static std::mt19937_64 rng(std::random_device {}());
    return stem + "_" + std::to_string(rng() % 1000000000ull);
}

} // namespace

TEST(StarterStatements, RunOnTheSqlServers)
{
    TORVANE_SERVER_ENV(pg, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(maria, "TEST_MARIADB_PORT");
    TORVANE_SERVER_ENV(clickhouse, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(turso, "TEST_TURSO_PORT");
    TORVANE_SERVER_ENV(token, "TEST_TURSO_TOKEN");
    const std::string pg_table = unique("starter_pg");
    const std::string my_table = unique("starter_my");
    const std::string ch_table = unique("starter_ch");
    torvane_testing::TempDir dir;
    Database lite;
    lite.name = "starter";
    lite.engine = DbEngine::Sqlite;
    lite.file = (dir.path / "starter.db").string();
    Database libsql;
    libsql.name = "starter";
    libsql.engine = DbEngine::Turso;
    libsql.url = "http://127.0.0.1:" + turso;
    libsql.token = token;
    Database clickhouse_entry = server(DbEngine::Clickhouse, clickhouse, "default", "");
    clickhouse_entry.password.clear();
    const Case cases[] = {
        { "PostgreSQL", server(DbEngine::Postgres, pg, "app", "appdb", DbSsl::Require),
            { "CREATE TABLE " + pg_table + " (id int PRIMARY KEY, label text)",
                "INSERT INTO " + pg_table + " VALUES (1, 'one'), (0, 'zero')" },
            pg_table, "id", 1 },
        { "Amazon Redshift", server(DbEngine::Redshift, pg, "app", "appdb", DbSsl::Require), {},
            pg_table, "id", 1 },
        { "MariaDB", server(DbEngine::Mariadb, maria, "app", "appdb"),
            { "CREATE TABLE " + my_table + " (id int PRIMARY KEY, label text)",
                "INSERT INTO " + my_table + " VALUES (1, 'one'), (0, 'zero')" },
            my_table, "id", 1 },
        { "MySQL", server(DbEngine::Mysql, maria, "app", "appdb"), {}, my_table, "id", 1 },
        { "ClickHouse", clickhouse_entry,
            { "CREATE TABLE " + ch_table
                    + " (id UInt32, label String) ENGINE = MergeTree ORDER BY id",
                "INSERT INTO " + ch_table + " VALUES (1, 'one'), (0, 'zero')" },
            ch_table, "id", 1 },
        { "SQLite", lite,
            { "CREATE TABLE starter_lite (id INTEGER PRIMARY KEY, label TEXT)",
                "INSERT INTO starter_lite VALUES (1, 'one')" },
            "starter_lite", "id", 1 },
        // The fixture's numbers 1 to 100: the starter's LIMIT keeps 50.
        { "Turso", libsql, {}, "numbers", "n", 50 },
    };
    for (const auto& c : cases)
        run_case(c);
    auto pg_admin = DbSession::open(server(DbEngine::Postgres, pg, "app", "appdb", DbSsl::Require));
    ASSERT_TRUE(pg_admin);
    EXPECT_TRUE((*pg_admin)->run_impl("DROP TABLE " + pg_table, 1));
    auto my_admin = DbSession::open(server(DbEngine::Mariadb, maria, "app", "appdb"));
    ASSERT_TRUE(my_admin);
    EXPECT_TRUE((*my_admin)->run_impl("DROP TABLE " + my_table, 1));
    auto ch_admin = DbSession::open(clickhouse_entry);
    ASSERT_TRUE(ch_admin);
    EXPECT_TRUE((*ch_admin)->run_impl("DROP TABLE " + ch_table, 1));
}

TEST(StarterStatements, RunOnTheDocumentKeyAndLogServers)
{
    TORVANE_SERVER_ENV(mongo, "TEST_MONGO_PORT");
    TORVANE_SERVER_ENV(redis, "TEST_REDIS_PORT");
    TORVANE_SERVER_ENV(dynamo, "TEST_DYNAMODB_PORT");
    TORVANE_SERVER_ENV(dynalite, "TEST_DYNAMODB_RAW_PORT");
    TORVANE_SERVER_ENV(key, "TEST_DYNAMODB_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret, "TEST_DYNAMODB_SECRET_KEY");
    TORVANE_SERVER_ENV(cloudwatch, "TEST_CLOUDWATCH_PORT");
    TORVANE_SERVER_ENV(cw_key, "TEST_CLOUDWATCH_ACCESS_KEY");
    TORVANE_SERVER_ENV(cw_secret, "TEST_CLOUDWATCH_SECRET_KEY");
    // A loopback endpoint signs with the saved keys only while the environment holds keys too.
    torvane_testing::EnvGuard guard;
    guard.set("AWS_ACCESS_KEY_ID", key.c_str());
    guard.set("AWS_SECRET_ACCESS_KEY", secret.c_str());

    Database documents = server(DbEngine::Mongo, mongo, "", unique("starter"));
    documents.password.clear();
    Database keys = server(DbEngine::Redis, redis, "", "0");
    // The table is made straight in dynalite (the console has no CREATE TABLE), keyed by n.
    const std::string items = unique("starter_items");
    auto dynalite_call = [&](const std::string& target, const std::string& body) {
        return torvane_testing::run_command("curl -s -X POST http://127.0.0.1:" + dynalite
            + " -H 'Content-Type: application/x-amz-json-1.0' -H 'X-Amz-Target: DynamoDB_20120810."
            + target
            + "' -H 'X-Amz-Date: 20240101T000000Z' -H 'Authorization: AWS4-HMAC-SHA256 "
              "Credential=k/20240101/us-east-1/dynamodb/aws4_request, SignedHeaders=host, "
              "Signature=0' -d '"
            + body + "'")
            .output;
    };
    const auto created = dynalite_call("CreateTable",
        "{\"TableName\":\"" + items
            + "\",\"AttributeDefinitions\":[{\"AttributeName\":\"n\",\"AttributeType\":\"N\"}],"
              "\"KeySchema\":[{\"AttributeName\":\"n\",\"KeyType\":\"HASH\"}],"
              "\"BillingMode\":\"PAY_PER_REQUEST\"}");
    ASSERT_NE(created.find("\"TableName\":\"" + items + "\""), std::string::npos) << created;
    for (int i = 0;; ++i) {
        if (dynalite_call("DescribeTable", "{\"TableName\":\"" + items + "\"}")
                .find("\"TableStatus\":\"ACTIVE\"")
            != std::string::npos)
            break;
        ASSERT_LT(i, 400) << items << " did not become active";
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    Database dynamodb;
    dynamodb.name = "starter";
    dynamodb.engine = DbEngine::Dynamo;
    dynamodb.region = "us-east-1";
    dynamodb.endpoint = "http://127.0.0.1:" + dynamo;
    dynamodb.aws_auth = AwsAuth::Keys;
    dynamodb.access_key_id = key;
    dynamodb.secret_access_key = secret;
    Database logs;
    logs.name = "starter";
    logs.engine = DbEngine::Cloudwatch;
    logs.region = "us-east-1";
    logs.endpoint = "http://127.0.0.1:" + cloudwatch;
    logs.aws_auth = AwsAuth::Keys;
    logs.access_key_id = cw_key;
    logs.secret_access_key = cw_secret;
    logs.log_group = "/app/web";
    const Case cases[] = {
        { "MongoDB", documents, { "db.starter_docs.insertOne({id: 1, label: 'one'})" },
            "starter_docs", "id", 1 },
        { "Redis", keys, { "SET starter:key 1" }, "db0", "", std::nullopt },
        // The two items with n above 0; the run's row limit bounds what the service returns.
        { "DynamoDB", dynamodb,
            { R"({"op":"put","table":")" + items + R"(","item":{"n":1,"label":"one"}})",
                R"({"op":"put","table":")" + items + R"(","item":{"n":2,"label":"two"}})",
                R"({"op":"put","table":")" + items + R"(","item":{"n":0,"label":"zero"}})" },
            items, "n", 2 },
        // The fake's six events of the last hour in /app/web.
        { "CloudWatch Logs", logs, {}, "/app/web", "", 6 },
    };
    for (const auto& c : cases)
        run_case(c);
    dynalite_call("DeleteTable", "{\"TableName\":\"" + items + "\"}");
}

TEST(StarterStatements, SqlServerSendsATopQuery)
{
    tds_fake::Fixture fx;
    const std::string text = starter(DbEngine::Mssql, "orders", "id");
    EXPECT_EQ(text, "SELECT TOP 50 * FROM orders\nWHERE id > 0;");
    fx.fake.on(text,
        tds_fake::result({ { tds_fake::col::intn("id", 4) }, { tds_fake::val::intn(1, 4) } }));
    Database d = server(DbEngine::Mssql, std::to_string(fx.fake.port()), "sa", "");
    d.password = "Secret1!";
    run_case({ "SQL Server", d, {}, "orders", "id", 1 });
}

// The browse filter a CloudWatch tab suggests is one its driver reads; a document collection's
// kind of filter is refused with what it reads, never dropped in silence.
TEST(StarterStatements, TheCloudWatchFilterHintIsOneTheDriverReads)
{
    TORVANE_SERVER_ENV(port, "TEST_CLOUDWATCH_PORT");
    TORVANE_SERVER_ENV(key, "TEST_CLOUDWATCH_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret, "TEST_CLOUDWATCH_SECRET_KEY");
    Database logs;
    logs.name = "logs";
    logs.engine = DbEngine::Cloudwatch;
    logs.region = "us-east-1";
    logs.endpoint = "http://127.0.0.1:" + port;
    logs.aws_auth = AwsAuth::Keys;
    logs.access_key_id = key;
    logs.secret_access_key = secret;
    logs.log_group = "/app/web";
    auto opened = DbSession::open(logs);
    ASSERT_TRUE(opened) << opened.error();
    auto& s = **opened;
    std::string hint
        = tarvo_state::db_tab::browse_fields(DbEngine::Cloudwatch, "").filter_placeholder;
    hint = hint.substr(0, hint.rfind(", press"));
    const ObjectSummary group { "/app/web", std::string("logs"),
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto hinted = s.browse({ group, hint, "", 0, 50 });
    ASSERT_TRUE(hinted) << hint << ": " << hinted.error();
    // The same filter with a word of the web events finds one.
    auto found = s.browse({ group, R"({ "filter_pattern": "event 4" })", "", 0, 50 });
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->row_count(), 1u);
    auto refused = s.browse({ group, R"({ "status": "paid" })", "", 0, 50 });
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("has no field 'status'"), std::string::npos) << refused.error();
    EXPECT_NE(refused.error().find("filter_pattern"), std::string::npos) << refused.error();
}

// Saved TursoDB and DynamoDB entries reach their drivers through the registry: the URL and
// auth token of Turso, the region, endpoint and keys of DynamoDB, and the server label; a
// read-only DynamoDB session names the write it refuses.

#include "testing/env_guard.hpp"
#include "testing/server_env.hpp"

#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

TEST(CloudRegistry, SavedTursoConnects)
{
    TORVANE_SERVER_ENV(port, "TEST_TURSO_PORT");
    TORVANE_SERVER_ENV(token, "TEST_TURSO_TOKEN");
    Database d;
    d.name = "turso";
    d.engine = DbEngine::Turso;
    d.url = "http://127.0.0.1:" + port;
    d.token = token;
    auto opened = drivers::connect(d, std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(opened->server.starts_with("libSQL 3.")) << opened->server;

    // The token is what the databases page saves; a password is not the token.
    d.token = "wrong";
    d.password = token;
    auto denied = drivers::connect(d, std::nullopt);
    ASSERT_FALSE(denied);
    EXPECT_NE(denied.error().find("Authentication"), std::string::npos) << denied.error();
}

TEST(CloudRegistry, SavedDynamoConnects)
{
    TORVANE_SERVER_ENV(port, "TEST_DYNAMODB_PORT");
    TORVANE_SERVER_ENV(key, "TEST_DYNAMODB_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret, "TEST_DYNAMODB_SECRET_KEY");
    // A loopback endpoint signs with the environment's keys when it holds both.
    torvane_testing::EnvGuard env;
    env.set("AWS_ACCESS_KEY_ID", key.c_str());
    env.set("AWS_SECRET_ACCESS_KEY", secret.c_str());
    Database d;
    d.name = "dynamo";
    d.engine = DbEngine::Dynamo;
    d.region = "us-east-1";
    d.endpoint = "http://127.0.0.1:" + port;
    auto opened = drivers::connect(d, std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->server, "dynamodb");
    auto databases = opened->connection->list_databases();
    ASSERT_TRUE(databases);
    EXPECT_EQ(*databases, std::vector<std::string> { "dynamodb" });

    env.set("AWS_SECRET_ACCESS_KEY", "wrong");
    auto denied = drivers::connect(d, std::nullopt);
    ASSERT_FALSE(denied);
    EXPECT_NE(denied.error().find("Authentication"), std::string::npos) << denied.error();
}

} // namespace

namespace {

// A read-only DynamoDB entry refuses writes before sending them, naming an envelope by its
// operation as a statement is named by its verb.
TEST(CloudRegistry, ReadOnlyDynamoNamesTheRefusedWrite)
{
    TORVANE_SERVER_ENV(port, "TEST_DYNAMODB_PORT");
    TORVANE_SERVER_ENV(key, "TEST_DYNAMODB_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret, "TEST_DYNAMODB_SECRET_KEY");
    // A loopback endpoint takes the saved keys only while the environment holds keys too.
    torvane_testing::EnvGuard env;
    env.set("AWS_ACCESS_KEY_ID", key.c_str());
    env.set("AWS_SECRET_ACCESS_KEY", secret.c_str());
    Database d;
    d.name = "dynamo read-only";
    d.engine = DbEngine::Dynamo;
    d.region = "us-east-1";
    d.endpoint = "http://127.0.0.1:" + port;
    d.aws_auth = tarvo_core::model::AwsAuth::Keys;
    d.access_key_id = key;
    d.secret_access_key = secret;
    d.read_only = true;
    auto session = tarvo_db::DbSession::open(d);
    ASSERT_TRUE(session) << session.error();
    const std::pair<const char*, const char*> cases[] = {
        { R"({"op":"put","table":"t","item":{"pk":"a"}})", "PUT" },
        { R"(  {"table":"t","op":"delete","key":{"pk":"a"}})", "DELETE" },
        { R"({"op":"update","table":"t","key":{"pk":"a"},"update":{"n":1}})", "UPDATE" },
        { "INSERT INTO \"t\" VALUE {'pk': 'a'}", "INSERT" },
        { R"({"op":"scan","table":"t"})", nullptr },
        { "SELECT * FROM \"t\"", nullptr },
    };
    for (const auto& [text, refused] : cases) {
        auto checked = (*session)->check_read_only(text);
        if (!refused) {
            EXPECT_TRUE(checked) << text;
            continue;
        }
        ASSERT_FALSE(checked) << text;
        EXPECT_EQ(checked.error(),
            std::string("ERROR: cannot execute ") + refused + " in a read-only transaction")
            << text;
    }
}

} // namespace

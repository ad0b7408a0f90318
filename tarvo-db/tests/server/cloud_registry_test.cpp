// Saved TursoDB, DynamoDB and S3 entries reach their drivers through the registry: the URL and
// auth token of Turso, the region, endpoint and keys of DynamoDB, and the server label; a
// read-only DynamoDB session names the write it refuses.

#include "testing/env_guard.hpp"
#include "testing/server_env.hpp"

#include "db/dynamodb/driver/client.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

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
    EXPECT_EQ(opened->server, "DynamoDB");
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

// A read-only DynamoDB entry refuses writes before sending them, naming each by its first
// white-space separated word in capitals, an envelope as a statement.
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
        { R"({"op":"put","table":"t","item":{"pk":"a"}})",
            R"({"OP":"PUT","TABLE":"T","ITEM":{"PK":"A"}})" },
        { R"(  {"table":"t","op":"delete", "key":{"pk":"a"}})", R"({"TABLE":"T","OP":"DELETE",)" },
        { R"({"op":"update","table":"t","key":{"pk":"a"},"update":{"n":1}})",
            R"({"OP":"UPDATE","TABLE":"T","KEY":{"PK":"A"},"UPDATE":{"N":1}})" },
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

namespace {

// The structure of a DynamoDB table, as the tree reaches it, is its columns, its key columns
// flagged; it lists no keys and no indexes.
TEST(CloudRegistry, DynamoStructureIsItsColumns)
{
    TORVANE_SERVER_ENV(port, "TEST_DYNAMODB_PORT");
    TORVANE_SERVER_ENV(key, "TEST_DYNAMODB_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret, "TEST_DYNAMODB_SECRET_KEY");
    torvane_testing::EnvGuard env;
    env.set("AWS_ACCESS_KEY_ID", key.c_str());
    env.set("AWS_SECRET_ACCESS_KEY", secret.c_str());
    const std::string endpoint = "http://127.0.0.1:" + port;
    tarvo_db_dynamodb::driver::DynamoClient raw("us-east-1", endpoint,
        tarvo_aws::Credentials { key, tarvo_base::SecretString(secret), std::nullopt });
    auto created = raw.call("CreateTable", nlohmann::json::parse(R"({"TableName":"structure_items",
        "AttributeDefinitions":[{"AttributeName":"pk","AttributeType":"S"},
            {"AttributeName":"sk","AttributeType":"N"},{"AttributeName":"status","AttributeType":"S"}],
        "KeySchema":[{"AttributeName":"pk","KeyType":"HASH"},{"AttributeName":"sk","KeyType":"RANGE"}],
        "GlobalSecondaryIndexes":[{"IndexName":"byStatus","KeySchema":[
            {"AttributeName":"status","KeyType":"HASH"}],"Projection":{"ProjectionType":"ALL"}}],
        "BillingMode":"PAY_PER_REQUEST"})"));
    ASSERT_TRUE(created || created.error().code == "ResourceInUseException");

    Database d;
    d.name = "dynamo";
    d.engine = DbEngine::Dynamo;
    d.region = "us-east-1";
    d.endpoint = endpoint;
    auto session = tarvo_db::DbSession::open(d);
    ASSERT_TRUE(session) << session.error();
    auto objects = (*session)->objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    const auto table
        = std::ranges::find_if(*objects, [](const auto& o) { return o.name == "structure_items"; });
    ASSERT_NE(table, objects->end());
    auto detail = (*session)->details(*table);
    ASSERT_TRUE(detail) << detail.error();
    EXPECT_TRUE(detail->indexes.empty());
    EXPECT_TRUE(detail->keys.empty());
    std::vector<std::string> keyed;
    for (const auto& c : detail->columns) {
        EXPECT_TRUE(c.nullable) << c.name;
        EXPECT_FALSE(c.unique) << c.name;
        if (c.primary_key)
            keyed.push_back(c.name);
    }
    std::ranges::sort(keyed);
    EXPECT_EQ(keyed, (std::vector<std::string> { "pk", "sk" }));
}

// An S3 connection as the Databases form saves it (the catalogue's profile "default" and the
// keys the user typed) signs with those keys: the front before s3rver checks every signature.
// Without keys the default chain signs (here the AWS_* environment).
TEST(CloudRegistry, SavedS3SignsWithItsKeysElseTheChain)
{
    TORVANE_SERVER_ENV(port, "TEST_S3_SIGNED_PORT");
    TORVANE_SERVER_ENV(key, "TEST_S3_SIGNED_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret, "TEST_S3_SIGNED_SECRET_KEY");
    torvane_testing::EnvGuard env;
    // A home without shared credential files, and no keys in the environment.
    const auto home
        = std::filesystem::temp_directory_path() / ("tv-s3-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    env.set("HOME", home.c_str());
    env.set("AWS_ACCESS_KEY_ID", nullptr);
    env.set("AWS_SECRET_ACCESS_KEY", nullptr);
    env.set("AWS_PROFILE", nullptr);
    Database d;
    d.name = "signed store";
    d.engine = DbEngine::S3;
    d.provider = tarvo_core::model::S3Provider::Minio;
    d.endpoint = "http://127.0.0.1:" + port;
    d.region = "us-east-1";
    d.profile = "default";
    d.aws_auth = tarvo_core::model::AwsAuth::Profile;
    d.access_key_id = key;
    d.secret_access_key = secret;
    auto opened = drivers::connect(d, std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    // S3 is asked for no version: the label is the product's.
    EXPECT_EQ(opened->server, "S3 API");

    d.secret_access_key = "not-the-secret";
    auto denied = drivers::connect(d, std::nullopt);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().find("AWS credentials were not found"), std::string::npos)
        << "the typed keys were not used: " << denied.error();

    d.access_key_id.clear();
    d.secret_access_key.clear();
    auto missing = drivers::connect(d, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_NE(
        missing.error().find("AWS credentials were not found or are invalid."), std::string::npos)
        << missing.error();
    env.set("AWS_ACCESS_KEY_ID", key.c_str());
    env.set("AWS_SECRET_ACCESS_KEY", secret.c_str());
    auto chain = drivers::connect(d, std::nullopt);
    EXPECT_TRUE(chain) << chain.error();
    std::filesystem::remove_all(home);
}

} // namespace

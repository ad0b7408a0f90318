// What a saved entry hands its driver: the database, user and region it means when fields are
// left blank, and which saved field is its secret.

#include "tarvo-db/drivers/registry.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_core::model::AwsAuth;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using tarvo_core::model::S3Provider;

Database entry(DbEngine engine)
{
    Database d;
    d.name = "saved";
    d.engine = engine;
    d.host = "127.0.0.1";
    d.port = 5000;
    d.user = "app";
    return d;
}

TEST(SavedEntrySettings, BlankFieldsMeanTheEnginesDefaults)
{
    struct Case {
        const char* what;
        Database saved;
        std::string host, user, database, region;
    };
    auto with = [](DbEngine e, auto change) {
        Database d = entry(e);
        change(d);
        return d;
    };
    const Case cases[] = {
        { "a PostgreSQL entry without a database", with(DbEngine::Postgres, [](Database&) {}),
            "127.0.0.1", "app", "postgres", "" },
        { "a PostgreSQL entry with blanks around its fields",
            with(DbEngine::Postgres,
                [](Database& d) {
                    d.host = " db.example ";
                    d.user = " app ";
                    d.database = " shop ";
                }),
            "db.example", "app", "shop", "" },
        { "a PostgreSQL entry of blanks only",
            with(DbEngine::Postgres, [](Database& d) { d.database = "  "; }), "127.0.0.1", "app",
            "postgres", "" },
        { "an Amazon Redshift entry without a database", with(DbEngine::Redshift, [](Database&) {}),
            "127.0.0.1", "app", "dev", "" },
        { "a Redis entry as the built-in user",
            with(DbEngine::Redis, [](Database& d) { d.user = "default"; }), "127.0.0.1", "", "",
            "" },
        { "a Redis entry as the built-in user with blanks",
            with(DbEngine::Redis, [](Database& d) { d.user = " default "; }), "127.0.0.1", "", "",
            "" },
        { "a Redis entry as another user",
            with(DbEngine::Redis, [](Database& d) { d.user = "alice"; }), "127.0.0.1", "alice", "",
            "" },
        { "an R2 entry without a region",
            with(DbEngine::S3,
                [](Database& d) {
                    d.provider = S3Provider::R2;
                    d.endpoint = "https://acct.r2.example";
                }),
            "127.0.0.1", "app", "", "auto" },
        { "an R2 entry with a region",
            with(DbEngine::S3,
                [](Database& d) {
                    d.provider = S3Provider::R2;
                    d.region = " wnam ";
                }),
            "127.0.0.1", "app", "", "wnam" },
        { "an AWS S3 entry without a region", with(DbEngine::S3, [](Database&) {}), "127.0.0.1",
            "app", "", "us-east-1" },
        { "a DynamoDB entry without a region", with(DbEngine::Dynamo, [](Database&) {}),
            "127.0.0.1", "app", "", "us-east-1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = tarvo_db::drivers::settings_for(c.saved, std::nullopt);
        ASSERT_TRUE(settings) << settings.error();
        EXPECT_EQ(settings->config.host, c.host);
        EXPECT_EQ(settings->config.user, c.user);
        EXPECT_EQ(settings->config.database, c.database);
        EXPECT_EQ(settings->config.region, c.region);
    }
    // Through a tunnel the endpoint's host and port are the ones used.
    auto tunnelled = tarvo_db::drivers::settings_for(
        entry(DbEngine::Postgres), tarvo_db::Endpoint { "127.0.0.2", 6000, std::nullopt });
    ASSERT_TRUE(tunnelled);
    EXPECT_EQ(tunnelled->config.host, "127.0.0.2");
    EXPECT_EQ(tunnelled->config.port, 6000);
    EXPECT_EQ(tunnelled->config.database, "postgres");
}

TEST(SavedEntrySettings, TheSecretIsTheEnginesOwnField)
{
    struct Case {
        DbEngine engine;
        AwsAuth auth;
        const char* secret;
    } cases[] = {
        { DbEngine::Postgres, AwsAuth::Profile, "password" },
        { DbEngine::Dynamo, AwsAuth::Profile, "password" },
        { DbEngine::Dynamo, AwsAuth::Keys, "secret key" },
        { DbEngine::Cloudwatch, AwsAuth::Profile, "password" },
        { DbEngine::Cloudwatch, AwsAuth::Keys, "secret key" },
        { DbEngine::S3, AwsAuth::Profile, "secret key" },
        { DbEngine::Turso, AwsAuth::Profile, "token" },
    };
    for (const auto& c : cases) {
        Database d = entry(c.engine);
        d.aws_auth = c.auth;
        d.password = "password";
        d.secret_access_key = "secret key";
        d.token = "token";
        EXPECT_EQ(tarvo_db::drivers::secret_of(d), c.secret)
            << static_cast<int>(c.engine) << " " << static_cast<int>(c.auth);
    }
}

} // namespace

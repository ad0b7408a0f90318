// What a saved entry hands its driver: the database, user and region it means when fields are
// left blank, and which saved field is its secret.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-db/drivers/registry.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using tarvo_core::model::AwsAuth;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using tarvo_core::model::S3Provider;

// Host, port and user are filled in whatever the engine, so a case that expects them empty, such
// as S3, shows that the settings drop them. Tests that need blanks clear the fields themselves.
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

// Four settings are compared for each entry, and the expected values differ from the saved ones
// wherever a default, a trim or a dropped field comes in.
TEST(SavedEntrySettings, BlankFieldsMeanTheEnginesDefaults)
{
    struct Case {
        const char* what;
        Database saved;
        // Expected settings, in the order the rows below give them: a row ending in "app",
        // "postgres", "" has a user, a database and no region.
        std::string host, user, database, region;
    };
    // Changes a fresh entry and returns it, so no case sees another's edits. The parameter is auto
    // because each lambda has its own type.
    auto with = [](DbEngine e, auto change) {
        Database d = entry(e);
        change(d);
        return d;
    };
    // A field of blanks counts as an empty one: the database "  " becomes "postgres", just as a
    // missing one does. For Redis the user "default" is handed on as no user at all, with or
    // without blanks around it, while "alice" stays.
    const Case cases[] = {
        { "a PostgreSQL entry without a database", with(DbEngine::Postgres, [](Database&) {}),
            "127.0.0.1", "app", "postgres", "" },
        { "a PostgreSQL entry with blanks around its fields",
            with(DbEngine::Postgres,
                [](Database& d) {
                    // Blanks around a value are cut off, here and in the MongoDB case: "
                    // db.example " reaches the driver as "db.example".
                    d.host = " db.example ";
                    d.user = " app ";
                    d.database = " shop ";
                }),
            "db.example", "app", "shop", "" },
        { "a PostgreSQL entry of blanks only",
            with(DbEngine::Postgres, [](Database& d) { d.database = "  "; }), "127.0.0.1", "app",
            "postgres", "" },
        { "a MongoDB entry with blanks around its fields",
            with(DbEngine::Mongo,
                [](Database& d) {
                    d.host = " db.example ";
                    d.user = " app ";
                    d.database = " shop ";
                }),
            "db.example", "app", "shop", "" },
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
                    // The default region depends on the provider as well as the engine: R2 gets
                    // "auto", while the AWS S3 case further down gets "us-east-1".
                    d.provider = S3Provider::R2;
                    d.endpoint = "https://acct.r2.example";
                }),
            "", "", "", "auto" },
        { "an R2 entry with a region",
            with(DbEngine::S3,
                [](Database& d) {
                    d.provider = S3Provider::R2;
                    // A saved region wins over "auto", after its blanks are trimmed.
                    d.region = " wnam ";
                }),
            "", "", "", "wnam" },
        { "an AWS S3 entry without a region", with(DbEngine::S3, [](Database&) {}), "", "", "",
            "us-east-1" },
        { "a DynamoDB entry without a region", with(DbEngine::Dynamo, [](Database&) {}), "", "", "",
            "us-east-1" },
    };
    for (const auto& c : cases) {
        // Names the case in a failure's output, since the checks below are the same lines for all
        // rows.
        SCOPED_TRACE(c.what);
        auto settings = tarvo_db::drivers::settings_for(c.saved, std::nullopt);
        // ASSERT leaves the whole test, so later cases are not run after a refusal; going on would
        // read settings that are not there. The error text is evaluated only when the assertion
        // fails, when there is an error to read.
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
    // The endpoint replaces the address alone; the blank database still gets its default.
    EXPECT_EQ(tunnelled->config.database, "postgres");
}

// The engines that are not reached at a host and port, InfluxDB and MongoDB get the settings
// their driver builds from the entry's form values: the address as a URL, the AWS region, keys
// or profile, the S3 provider's endpoint and addressing, MongoDB's connection string.
TEST(SavedEntrySettings, EachEngineGetsWhatItsDriverBuildsOfItsFormValues)
{
    using Options = std::map<std::string, std::string>;
    // The last four fields default to empty and are compared all the same: a row that leaves out
    // its user expects the settings to have none, though the entry was saved with "app".
    struct Case {
        const char* what;
        Database saved;
        Options options;
        std::string endpoint = {}, database = {}, user = {}, path = {};
    };
    auto with = [](DbEngine e, auto change) {
        Database d = entry(e);
        change(d);
        return d;
    };
    // Option values are text, so the flag is the word "true" and not a boolean.
    const std::string v2 = "true";
    // Each options map is the complete expected set. A row with {} therefore says that the driver
    // gets no options at all, as for PostgreSQL, Redshift, SQLite and MongoDB at its host.
    const Case cases[] = {
        { "an InfluxDB entry: its user is the organization, its database the bucket",
            with(DbEngine::Influx,
                [](Database& d) {
                    // Port 0 means the engine's default, which gives the 8086 in the expected URL.
                    d.port = 0;
                    // The trimmed bucket name arrives as the database, while the user "app" moves
                    // to the "org" option and leaves the user setting empty.
                    d.database = " metrics ";
                    // Require selects https in the URL; the next case, with TLS preferred, gets
                    // http.
                    d.ssl = tarvo_core::model::DbSsl::Require;
                }),
            { { "url", "https://127.0.0.1:8086" }, { "use_v2", v2 }, { "org", "app" },
                { "version_from_server", "true" } },
            "", "metrics" },
        { "an InfluxDB entry at an IPv6 address, TLS preferred",
            with(DbEngine::Influx,
                [](Database& d) {
                    d.host = "::1";
                    // With no user the "org" option is left out altogether, not passed as an empty
                    // text.
                    d.user = "";
                }),
            { { "url", "http://[::1]:5000" }, { "use_v2", v2 },
                { "version_from_server", "true" } } },
        { "a MinIO entry without keys signs with its profile, path-style",
            with(DbEngine::S3,
                [](Database& d) {
                    // MinIO is the provider here that gets "path_style"; the R2 and AWS cases
                    // expect no such option.
                    d.provider = S3Provider::Minio;
                    d.endpoint = " http://127.0.0.1:9000 ";
                    // No access key is set, so the profile is used. For S3 the presence of a key
                    // decides this: these cases leave aws_auth alone.
                    d.profile = "default";
                }),
            { { "profile", "default" }, { "path_style", "true" } }, "http://127.0.0.1:9000" },
        { "an R2 entry with keys keeps virtual-hosted addresses",
            with(DbEngine::S3,
                [](Database& d) {
                    d.provider = S3Provider::R2;
                    d.endpoint = "https://acct.r2.example";
                    // The key takes precedence over the profile set below it, which is missing
                    // from the expected options.
                    d.access_key_id = "AKR2";
                    d.profile = "default";
                }),
            { { "access_key_id", "AKR2" } }, "https://acct.r2.example" },
        { "an AWS entry goes to the region's address whatever endpoint it kept",
            with(DbEngine::S3,
                [](Database& d) {
                    // This address must not reach the driver: the row leaves its endpoint empty,
                    // unlike the MinIO and R2 rows, where the saved one is kept.
                    d.endpoint = "http://old.example";
                    d.access_key_id = "AKAWS";
                }),
            { { "access_key_id", "AKAWS" } } },
        { "a DynamoDB entry with keys at a local endpoint",
            with(DbEngine::Dynamo,
                [](Database& d) {
                    // For DynamoDB and CloudWatch Logs aws_auth makes the choice: with Keys the
                    // profile "work" is dropped, although it is filled in.
                    d.aws_auth = AwsAuth::Keys;
                    // The key identifier is trimmed like the other fields, to "AKDYN".
                    d.access_key_id = " AKDYN ";
                    d.profile = "work";
                    d.endpoint = "http://127.0.0.1:8000";
                }),
            { { "access_key_id", "AKDYN" } }, "http://127.0.0.1:8000" },
        { "a CloudWatch Logs entry signing with a profile",
            with(DbEngine::Cloudwatch,
                [](Database& d) {
                    d.aws_auth = AwsAuth::Profile;
                    // A key left over from an earlier choice is not passed on while the entry
                    // signs with a profile.
                    d.access_key_id = "AKIGNORED";
                    d.profile = "work";
                }),
            { { "profile", "work" } } },
        { "a MongoDB entry with a connection string",
            with(DbEngine::Mongo, [](Database& d) { d.url = " mongodb://app@10.0.0.9/shop "; }),
            { { "use_uri", "true" }, { "uri", "mongodb://app@10.0.0.9/shop" } }, "", "", "app" },
        { "a MongoDB entry at its host",
            with(DbEngine::Mongo, [](Database& d) { d.database = "shop"; }), {}, "", "shop",
            "app" },
        { "a Turso entry is its URL",
            with(DbEngine::Turso, [](Database& d) { d.url = " http://127.0.0.1:8080 "; }),
            { { "url", "http://127.0.0.1:8080" } } },
        { "an SQLite entry is its file",
            with(DbEngine::Sqlite, [](Database& d) { d.file = "/data/shop.db"; }), {}, "", "", "",
            "/data/shop.db" },
        { "a ClickHouse entry without a database at its default port, TLS required",
            with(DbEngine::Clickhouse,
                [](Database& d) {
                    // The default port is 8123 under https too: TLS changes the scheme and not the
                    // port.
                    d.port = 0;
                    d.ssl = tarvo_core::model::DbSsl::Require;
                }),
            { { "url", "https://127.0.0.1:8123" } }, "", "default", "app" },
        { "a ClickHouse entry with a database, TLS preferred",
            with(DbEngine::Clickhouse, [](Database& d) { d.database = " logs "; }),
            { { "url", "http://127.0.0.1:5000" } }, "", "logs", "app" },
        { "an Amazon Redshift entry without a database", with(DbEngine::Redshift, [](Database&) {}),
            {}, "", "dev", "app" },
        { "a PostgreSQL entry with a database",
            with(DbEngine::Postgres, [](Database& d) { d.database = "shop"; }), {}, "", "shop",
            "app" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = tarvo_db::drivers::settings_for(c.saved, std::nullopt);
        ASSERT_TRUE(settings) << settings.error();
        const auto& config = settings->config;
        // The driver kind must agree with the registry's own mapping for the saved engine.
        EXPECT_EQ(config.kind, tarvo_db::drivers::kind_of(c.saved.engine));
        // Copied into an ordered map, so the order of the driver's options does not matter, but an
        // option too many fails as surely as a missing one.
        EXPECT_EQ(Options(config.options.begin(), config.options.end()), c.options);
        EXPECT_EQ(config.endpoint, c.endpoint);
        EXPECT_EQ(config.database, c.database);
        EXPECT_EQ(config.user, c.user);
        EXPECT_EQ(config.path, c.path);
    }

    // A local copy of the file stands in for the saved one; a missing file or URL is the
    // driver's refusal.
    Database file = entry(DbEngine::Sqlite);
    // Both paths are set, so the result shows which one wins: the copy's.
    file.file = "/remote/shop.db";
    // A copy's folder is removed when its last holder drops it. This one names a folder of its own
    // under the test's temporary directory, so that dropping the copy cannot take /tmp/copy with
    // it.
    const auto copy = tarvo_db::Endpoint { "", 0,
        tarvo_db::LocalCopy::make("/tmp/copy/shop.db", "/remote/shop.db",
            std::filesystem::path(::testing::TempDir()) / "registry-test-no-such-folder") };
    auto local = tarvo_db::drivers::settings_for(file, copy);
    ASSERT_TRUE(local) << local.error();
    EXPECT_EQ(local->config.path, "/tmp/copy/shop.db");
    // The file is cleared and no endpoint is passed, which leaves no path from either source.
    file.file.clear();
    auto no_file = tarvo_db::drivers::settings_for(file, std::nullopt);
    ASSERT_FALSE(no_file);
    EXPECT_EQ(no_file.error(), "Invalid profile: File path is required");
    // The host and port that entry() fills in do not help a Turso entry: without a URL it is
    // refused.
    auto no_url = tarvo_db::drivers::settings_for(entry(DbEngine::Turso), std::nullopt);
    ASSERT_FALSE(no_url);
    EXPECT_EQ(no_url.error(), "Invalid profile: Database URL is required");
    // A server entry without a user is the driver's refusal too.
    for (const auto engine : { DbEngine::Postgres, DbEngine::Redshift, DbEngine::Clickhouse }) {
        Database nobody = entry(engine);
        // Blanks are used instead of an empty text to show that trimming comes before the check
        // for a user.
        nobody.user = "  ";
        auto refused = tarvo_db::drivers::settings_for(nobody, std::nullopt);
        ASSERT_FALSE(refused) << tarvo_db::drivers::engine_name(engine);
        EXPECT_EQ(refused.error(), "Invalid profile: User is required");
    }
}

// The saved TLS choice in the names of each engine's settings; the engines reached by URL
// carry it in the URL's scheme alone.
TEST(SavedEntrySettings, TheSavedTlsChoiceInTheEnginesNames)
{
    using tarvo_core::model::DbSsl;
    // The expected mode is the text the engine's own settings use, so the saved Verify becomes
    // "verify-full". ClickHouse expects an empty mode even for Verify, because nothing is put in
    // that setting for it.
    struct Case {
        DbEngine engine;
        DbSsl ssl;
        const char* mode;
    } cases[] = {
        { DbEngine::Postgres, DbSsl::Disable, "disable" },
        { DbEngine::Postgres, DbSsl::Prefer, "prefer" },
        { DbEngine::Postgres, DbSsl::Require, "require" },
        { DbEngine::Postgres, DbSsl::Verify, "verify-full" },
        { DbEngine::Redshift, DbSsl::Disable, "disable" },
        { DbEngine::Redshift, DbSsl::Verify, "verify-full" },
        { DbEngine::Clickhouse, DbSsl::Verify, "" },
    };
    for (const auto& c : cases) {
        // Several rows share an engine, so the trace adds the number of the TLS choice to tell
        // them apart.
        SCOPED_TRACE(tarvo_db::drivers::engine_name(c.engine) + " "
            + std::to_string(static_cast<int>(c.ssl)));
        Database d = entry(c.engine);
        d.ssl = c.ssl;
        auto settings = tarvo_db::drivers::settings_for(d, std::nullopt);
        ASSERT_TRUE(settings) << settings.error();
        EXPECT_EQ(settings->config.ssl_mode, c.mode);
    }
}

// A URL saved with an entry (one imported from elsewhere) is its connection URI, except for
// Amazon Redshift, which connects from its host fields alone.
TEST(SavedEntrySettings, ASavedUrlIsAUriExceptForRedshift)
{
    // Both engines get the same URL and the same host fields, so a difference in the settings
    // comes from the engine alone.
    for (const auto engine : { DbEngine::Postgres, DbEngine::Redshift }) {
        Database saved = entry(engine);
        // The blanks are there to be trimmed: the expected URI has none.
        saved.url = " postgresql://app@10.0.0.9:5439/dev ";
        auto settings = tarvo_db::drivers::settings_for(saved, std::nullopt);
        ASSERT_TRUE(settings) << settings.error();
        const bool redshift = engine == DbEngine::Redshift;
        const auto& options = settings->config.options;
        // Redshift must lack the option entirely; a "false" under that name would fail here as
        // well.
        EXPECT_EQ(options.contains("use_uri"), !redshift);
        // at() throws for a missing key, so contains() is asked first, and a missing URI compares
        // as empty text.
        EXPECT_EQ(options.contains("uri") ? options.at("uri") : "",
            redshift ? "" : "postgresql://app@10.0.0.9:5439/dev");
        // The URI names the server: the host fields go unused.
        EXPECT_EQ(settings->config.host, redshift ? "127.0.0.1" : "");
    }
}

// DynamoDB and CloudWatch Logs switch between two fields with aws_auth, while S3 takes the secret
// key even where aws_auth says Profile.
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
        // All three secrets are filled in with different texts, so picking the wrong field shows
        // up as a wrong value and not as an empty one.
        d.password = "password";
        d.secret_access_key = "secret key";
        d.token = "token";
        EXPECT_EQ(tarvo_db::drivers::secret_of(d), c.secret)
            << static_cast<int>(c.engine) << " " << static_cast<int>(c.auth);
    }
}

// Each connect gets a profile of its own: a fresh random identifier, and a name even when the
// entry has none.
TEST(SavedEntrySettings, EachProfileHasItsOwnIdentifierAndAName)
{
    // The profile's name is the first of these that applies: the entry's name, then its database,
    // then the engine's label. "Orders" with "shop" gives "Orders", no name gives "shop", and
    // neither gives "PostgreSQL".
    struct Case {
        DbEngine engine;
        const char* name;
        const char* database;
        const char* profile_name;
    } cases[] = {
        { DbEngine::Postgres, "Orders", "shop", "Orders" },
        { DbEngine::Postgres, "", "shop", "shop" },
        { DbEngine::Postgres, "", "", "PostgreSQL" },
        // The driver builds SQL Server's settings from the entry's fields.
        { DbEngine::Mssql, "", "sales", "sales" },
        // A file and an AWS entry are known by their engine, whatever database they name.
        { DbEngine::Sqlite, "", "x", "SQLite" },
        { DbEngine::Dynamo, "", "x", "DynamoDB" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile_name);
        Database d = entry(c.engine);
        d.name = c.name;
        d.database = c.database;
        // The SQLite row needs a file path, since settings_for refuses such an entry without one.
        d.file = "/data/x.db";
        // The same unchanged entry is used twice, so two different identifiers cannot be put down
        // to different input.
        auto first = tarvo_db::drivers::settings_for(d, std::nullopt);
        auto second = tarvo_db::drivers::settings_for(d, std::nullopt);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->settings["name"], c.profile_name);
        const auto id = tarvo_core::model::Uuid::parse(first->settings["profile_id"]);
        ASSERT_TRUE(id) << first->settings["profile_id"];
        // The version is the upper half of the seventh byte: 0x4a, for instance, shifted right by
        // 4 gives 4.
        EXPECT_EQ(id->bytes[6] >> 4, 4); // version 4
        // Parsing could accept other spellings of an identifier; this holds the text to the form
        // json_text() writes.
        EXPECT_EQ(first->settings["profile_id"], id->json_text());
        EXPECT_NE(first->settings["profile_id"], second->settings["profile_id"]);
    }
}

// What each engine is asked for its version: one row of a statement, or for Redis its whole
// INFO text; the engines without such a question are labelled by their product.
TEST(SavedEntrySettings, VersionQuestionsOfTheEngines)
{
    struct Case {
        DbEngine engine;
        const char* statement; // empty: no question
        // No value means no row limit, as for Redis. The engines without a question also have none
        // here, but for them it is never compared.
        std::optional<std::uint32_t> row_limit;
    } cases[] = {
        { DbEngine::Postgres, "SELECT version()", 1 },
        { DbEngine::Redshift, "SELECT version()", 1 },
        { DbEngine::Mysql, "SELECT VERSION()", 1 },
        { DbEngine::Mariadb, "SELECT VERSION()", 1 },
        { DbEngine::Mssql, "SELECT CAST(SERVERPROPERTY('ProductVersion') AS NVARCHAR(64))", 1 },
        { DbEngine::Sqlite, "SELECT sqlite_version()", 1 },
        { DbEngine::Turso, "SELECT sqlite_version()", 1 },
        { DbEngine::Clickhouse, "SELECT version()", 1 },
        { DbEngine::Redis, "INFO server", std::nullopt },
        { DbEngine::Mongo, "", std::nullopt },
        { DbEngine::Dynamo, "", std::nullopt },
        { DbEngine::Influx, "", std::nullopt },
        { DbEngine::Cloudwatch, "", std::nullopt },
        { DbEngine::S3, "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(tarvo_db::drivers::engine_name(c.engine));
        const auto* engine = tarvo_db::drivers::engine_for(c.engine);
        // The pointer is dereferenced on the next line, so a missing engine has to end the test
        // here.
        ASSERT_NE(engine, nullptr);
        const auto request = tarvo_db::drivers::version_request(*engine);
        // Wrapped in a string_view so that the text is tested, not the pointer.
        if (std::string_view(c.statement).empty()) {
            // The statement is read only when the check fails, which is when there is a request to
            // read it from.
            EXPECT_FALSE(request) << request->statement;
            // Going on would fail the next assertion, which expects a request.
            continue;
        }
        ASSERT_TRUE(request);
        EXPECT_EQ(request->statement, c.statement);
        EXPECT_EQ(request->row_limit, c.row_limit);
    }
}

} // namespace

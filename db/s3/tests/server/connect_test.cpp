// Connecting to s3rver: static keys, a named profile of a shared credentials file, the
// default chain from the environment, and a server that goes away.

#include "db/s3/tests/server/support.hpp"

#include <algorithm>
#include <csignal>
#include <sys/wait.h>

namespace {

using namespace s3_test;
using tarvo_db_core::core::DbErrorKind;

core::ConnectionProfile profile_with(const std::string& endpoint, core::FormValues extra = {})
{
    core::FormValues v { { "region", "us-east-1" }, { "endpoint", endpoint },
        { "path_style", "true" } };
    v.insert(extra.begin(), extra.end());
    return *S3Driver().build_config(v);
}

TEST(S3ServerConnect, CredentialSources)
{
    TORVANE_SERVER_ENV(port, "TEST_S3_PORT");
    const std::string endpoint = "http://127.0.0.1:" + port;
    S3Driver d;
    TempDir dir;
    std::ofstream(dir.path / "credentials")
        << "[s3test]\naws_access_key_id = S3RVER\naws_secret_access_key = S3RVER\n";
    ::setenv("AWS_SHARED_CREDENTIALS_FILE", (dir.path / "credentials").c_str(), 1);
    ::setenv("AWS_CONFIG_FILE", (dir.path / "config").c_str(), 1);
    ::unsetenv("AWS_ACCESS_KEY_ID");
    ::unsetenv("AWS_SECRET_ACCESS_KEY");
    ::unsetenv("AWS_PROFILE");

    // A profile wins over keys and secret.
    tarvo_base::SecretString wrong("not-used");
    auto by_profile = d.connect_with_password(
        profile_with(endpoint, { { "profile", "s3test" }, { "access_key_id", "IGNORED" } }),
        &wrong);
    ASSERT_TRUE(by_profile) << by_profile.error().text();
    EXPECT_TRUE((*by_profile)->ping());
    EXPECT_TRUE(d.test_connection(profile_with(endpoint, { { "profile", "s3test" } })));

    // test_connection never uses static keys: with no default profile it finds nothing.
    auto keys_only = d.test_connection(profile_with(endpoint, { { "access_key_id", "S3RVER" } }));
    ASSERT_FALSE(keys_only);
    EXPECT_EQ(keys_only.error().text(),
        "Connection failed: AWS credentials were not found or are invalid.. Detail: "
        "region=us-east-1, "
        "endpoint_override="
            + endpoint
            + ". Hint: Configure credentials via a static access key, an AWS profile, or SSO "
              "login.");
    auto missing = d.test_connection(profile_with(endpoint, { { "profile", "nope" } }));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("AWS credentials were not found or are invalid."),
        std::string::npos);

    // The environment of the default chain.
    ::setenv("AWS_ACCESS_KEY_ID", "S3RVER", 1);
    ::setenv("AWS_SECRET_ACCESS_KEY", "S3RVER", 1);
    EXPECT_TRUE(d.test_connection(profile_with(endpoint, { { "access_key_id", "S3RVER" } })));
    ::unsetenv("AWS_ACCESS_KEY_ID");
    ::unsetenv("AWS_SECRET_ACCESS_KEY");
}

// Without an endpoint of its own a connection goes where the AWS tools would:
// AWS_ENDPOINT_URL_S3 over AWS_ENDPOINT_URL over the shared config, addressed as the
// connection sets it. The front before s3rver checks the signature of the tools' keys.
TEST(S3ServerConnect, ReachedThroughTheEndpointTheAwsToolsUse)
{
    TORVANE_SERVER_ENV(port, "TEST_S3_SIGNED_PORT");
    TORVANE_SERVER_ENV(key, "TEST_S3_SIGNED_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret, "TEST_S3_SIGNED_SECRET_KEY");
    const std::string endpoint = "http://127.0.0.1:" + port;
    TempDir dir;
    std::ofstream(dir.path / "credentials") << "[default]\naws_access_key_id = " << key
                                            << "\naws_secret_access_key = " << secret << "\n";
    std::ofstream(dir.path / "config") << "[default]\nservices = mine\n[services mine]\ns3 =\n  "
                                          "endpoint_url = "
                                       << endpoint << "\n";
    ::setenv("AWS_SHARED_CREDENTIALS_FILE", (dir.path / "credentials").c_str(), 1);
    ::setenv("AWS_CONFIG_FILE", (dir.path / "config").c_str(), 1);
    for (const char* name : { "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_PROFILE",
             "AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_S3" })
        ::unsetenv(name);
    S3Driver d;
    const auto no_endpoint = *d.build_config({ { "region", "us-east-1" } });
    auto by_config = d.connect(no_endpoint);
    ASSERT_TRUE(by_config) << by_config.error().text();
    auto* store = (*by_config)->object_store_api();
    ASSERT_TRUE(store);
    auto buckets = store->list_buckets();
    ASSERT_TRUE(buckets) << buckets.error().text();
    EXPECT_TRUE(std::any_of(
        buckets->begin(), buckets->end(), [](const auto& b) { return b.name == "test-bucket"; }));
    // A bucket of a local server is reached there when the connection asks for path-style.
    auto path_style
        = d.connect(*d.build_config({ { "region", "us-east-1" }, { "path_style", "true" } }));
    ASSERT_TRUE(path_style) << path_style.error().text();
    auto objects = (*path_style)->object_store_api()->list_objects("test-bucket", "", std::nullopt);
    EXPECT_TRUE(objects) << objects.error().text();
    // The service's variable wins: nothing listens there.
    ::setenv("AWS_ENDPOINT_URL", endpoint.c_str(), 1);
    ::setenv("AWS_ENDPOINT_URL_S3", "http://127.0.0.1:9", 1);
    EXPECT_FALSE(d.test_connection(no_endpoint));
    ::unsetenv("AWS_ENDPOINT_URL_S3");
    EXPECT_TRUE(d.test_connection(no_endpoint));
    // The tools reach their endpoint with the region too: a name that is none is said so.
    auto not_a_region = d.test_connection(*d.build_config({ { "region", "eu west 1" } }));
    ASSERT_FALSE(not_a_region);
    EXPECT_EQ(not_a_region.error().kind(), DbErrorKind::InvalidProfile);
    // The environment's keys come before the shared files, also with the profile "default":
    // no credentials file and a config with only a region.
    std::ofstream(dir.path / "region-only") << "[default]\nregion = us-east-1\n";
    ::setenv("AWS_CONFIG_FILE", (dir.path / "region-only").c_str(), 1);
    ::setenv("AWS_SHARED_CREDENTIALS_FILE", (dir.path / "none").c_str(), 1);
    ::setenv("AWS_ACCESS_KEY_ID", key.c_str(), 1);
    ::setenv("AWS_SECRET_ACCESS_KEY", secret.c_str(), 1);
    auto by_environment = d.test_connection(
        *d.build_config({ { "region", "us-east-1" }, { "profile", "default" } }));
    EXPECT_TRUE(by_environment) << by_environment.error().text();
    ::unsetenv("AWS_ACCESS_KEY_ID");
    ::unsetenv("AWS_SECRET_ACCESS_KEY");
    ::unsetenv("AWS_ENDPOINT_URL");
    // The region makes the address when nothing else does: a name that is none is said so.
    ::setenv("AWS_CONFIG_FILE", (dir.path / "none").c_str(), 1);
    auto refused = d.test_connection(*d.build_config({ { "region", "eu west 1" } }));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DbErrorKind::InvalidProfile);
    EXPECT_NE(
        refused.error().text().find("\"eu west 1\" is not an AWS region name"), std::string::npos)
        << refused.error().text();
    ::unsetenv("AWS_SHARED_CREDENTIALS_FILE");
    ::unsetenv("AWS_CONFIG_FILE");
}

TEST(S3ServerConnect, ServerThatGoesAway)
{
    TORVANE_SERVER_ENV(script, "TEST_S3RVER_SCRIPT");
    TORVANE_SERVER_ENV(port_text, "TEST_S3_PORT");
    // A private s3rver one port above the shared one, so that killing it disturbs no other test.
    const int port = std::stoi(port_text) + 1;
    TempDir dir;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("NODE_OPTIONS", "--openssl-legacy-provider", 1);
        ::execlp("node", "node", script.c_str(), "-d", dir.path.c_str(), "-a", "127.0.0.1", "-p",
            std::to_string(port).c_str(), "--silent", "--configure-bucket", "gone-bucket", nullptr);
        ::_exit(127);
    }
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(port);
    S3Driver d;
    tarvo_base::SecretString secret("S3RVER");
    std::unique_ptr<core::Connection> conn;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!conn && std::chrono::steady_clock::now() < deadline) {
        auto c = d.connect_with_password(
            profile_with(endpoint, { { "access_key_id", "S3RVER" } }), &secret);
        if (c)
            conn = std::move(*c);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(conn) << "the private s3rver did not start within 60 s";
    auto r = conn->object_store_api()->list_objects("gone-bucket", "", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
        "AWS SDK dispatch failure (transient error).. Detail: bucket=\"gone-bucket\", "
        "region=us-east-1, "
        "endpoint_override="
            + endpoint
            + ". Hint: This is usually a temporary issue. Try the operation again, or refresh AWS "
              "credentials "
              "if using SSO.");
    auto ping = conn->ping();
    ASSERT_FALSE(ping);
    EXPECT_EQ(ping.error().kind(), core::DbErrorKind::Connection);
}

} // namespace

// Where credentials come from, in the AWS tools' order: static keys, a named profile of the
// shared files ("default" names none), the AWS_* environment, then the shared files'
// profile; and what is refused.

#include "tarvo-aws/credentials.hpp"
#include "tarvo-aws/shared_files.hpp"
#include "tarvo-aws/tests/environment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace {

using namespace tarvo_aws;
using tarvo_aws::test_env::env_of;

struct Files {
    std::filesystem::path dir;
    Files()
    {
        dir = std::filesystem::temp_directory_path()
            / ("tarvo-aws-creds-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir / ".aws");
    }
    ~Files() { std::filesystem::remove_all(dir); }
    void write(const char* leaf, const std::string& text) const
    {
        std::ofstream(dir / ".aws" / leaf) << text;
    }
};

const char* credentials_file = "# keys\n"
                               "[default]\n"
                               "aws_access_key_id = DEFAULTKEY\n"
                               "aws_secret_access_key = default/secret+1\n"
                               "\n"
                               "[work]\n"
                               "aws_access_key_id=WORKKEY ; inline comment\n"
                               "aws_secret_access_key=work-secret\n"
                               "aws_session_token = tok#en\n"
                               "[only-config]\n";
const char* config_file = "[default]\n"
                          "region = eu-west-1\n"
                          "[profile only-config]\n"
                          "aws_access_key_id = CONFIGKEY\n"
                          "aws_secret_access_key = config-secret\n"
                          "s3 =\n"
                          "  max_concurrent_requests = 4\n"
                          "[profile sso]\n"
                          "sso_session = corp\n"
                          "[sso-session corp]\n"
                          "sso_start_url = https://example.invalid/start\n"
                          "[profile empty]\n";

TEST(Credentials, SourcesInOrderOfPrecedence)
{
    Files f;
    f.write("credentials", credentials_file);
    f.write("config", config_file);
    const std::string home = f.dir.string();
    struct Case {
        const char* name;
        CredentialSettings settings;
        std::map<std::string, std::string> env;
        const char* key;
        const char* secret;
        const char* token;
    };
    const Case cases[] = {
        { "static keys win over a profile and the environment",
            { "work", "STATICKEY", tarvo_base::SecretString("st") },
            { { "HOME", home }, { "AWS_ACCESS_KEY_ID", "ENVKEY" },
                { "AWS_SECRET_ACCESS_KEY", "e" } },
            "STATICKEY", "st", nullptr },
        { "a named profile wins over the environment", { "work", std::nullopt, std::nullopt },
            { { "HOME", home }, { "AWS_ACCESS_KEY_ID", "ENVKEY" },
                { "AWS_SECRET_ACCESS_KEY", "e" } },
            "WORKKEY", "work-secret", "tok#en" },
        { "the profile \"default\" leaves the environment first",
            { " default ", std::nullopt, std::nullopt },
            { { "HOME", home }, { "AWS_ACCESS_KEY_ID", "ENVKEY" },
                { "AWS_SECRET_ACCESS_KEY", "e" } },
            "ENVKEY", "e", nullptr },
        { "the environment's keys with no shared files at all",
            { "default", std::nullopt, std::nullopt },
            { { "HOME", "/nonexistent" }, { "AWS_ACCESS_KEY_ID", "ENVKEY" },
                { "AWS_SECRET_ACCESS_KEY", "e" } },
            "ENVKEY", "e", nullptr },
        { "the profile \"default\" then follows AWS_PROFILE",
            { "default", std::nullopt, std::nullopt },
            { { "HOME", home }, { "AWS_PROFILE", "work" } }, "WORKKEY", "work-secret", "tok#en" },
        { "a key id without a secret falls back to the environment",
            { std::nullopt, "STATICKEY", std::nullopt },
            { { "HOME", home }, { "AWS_ACCESS_KEY_ID", "ENVKEY" }, { "AWS_SECRET_ACCESS_KEY", "e" },
                { "AWS_SESSION_TOKEN", "envtoken" } },
            "ENVKEY", "e", "envtoken" },
        { "then AWS_PROFILE", {}, { { "HOME", home }, { "AWS_PROFILE", "work" } }, "WORKKEY",
            "work-secret", "tok#en" },
        { "then the default profile", {}, { { "HOME", home } }, "DEFAULTKEY", "default/secret+1",
            nullptr },
        { "a profile found only in the config file", { "only-config", std::nullopt, std::nullopt },
            { { "HOME", home } }, "CONFIGKEY", "config-secret", nullptr },
        { "files named by the environment", { "work", std::nullopt, std::nullopt },
            { { "HOME", "/nonexistent" },
                { "AWS_SHARED_CREDENTIALS_FILE", (f.dir / ".aws" / "credentials").string() } },
            "WORKKEY", "work-secret", "tok#en" },
    };
    for (const auto& c : cases) {
        auto got = load_credentials(c.settings, env_of(c.env));
        ASSERT_TRUE(got) << c.name << ": " << got.error();
        EXPECT_EQ(got->access_key_id, c.key) << c.name;
        EXPECT_EQ(got->secret_access_key.expose(), c.secret) << c.name;
        EXPECT_EQ(got->session_token.has_value(), c.token != nullptr) << c.name;
        if (c.token && got->session_token) {
            EXPECT_EQ(got->session_token->expose(), c.token) << c.name;
        }
    }
}

TEST(Credentials, RefusalsNameCredentials)
{
    Files f;
    f.write("credentials", credentials_file);
    f.write("config", config_file);
    const std::string home = f.dir.string();
    struct Case {
        const char* name;
        CredentialSettings settings;
        std::map<std::string, std::string> env;
        const char* reason;
    };
    const Case cases[] = {
        { "missing profile", { "nope", std::nullopt, std::nullopt }, { { "HOME", home } },
            "no credentials: the AWS profile \"nope\" was not found" },
        { "single sign-on", { "sso", std::nullopt, std::nullopt }, { { "HOME", home } },
            "no credentials: the AWS profile \"sso\" uses sso_session, a credential source this "
            "build "
            "cannot reach" },
        { "a profile without keys", { "empty", std::nullopt, std::nullopt }, { { "HOME", home } },
            "no credentials: the AWS profile \"empty\" holds no access key" },
        { "nothing anywhere", {}, { { "HOME", "/nonexistent" } },
            "no credentials: the AWS profile \"default\" was not found" },
    };
    for (const auto& c : cases) {
        auto got = load_credentials(c.settings, env_of(c.env));
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.reason) << c.name;
    }
}

// A FIFO nobody writes to in place of a shared file counts as no file; a plain open would wait
// for a writer for ever.
TEST(Credentials, ASharedFileThatIsAFifoIsNoFile)
{
    Files f;
    f.write("credentials", credentials_file);
    ASSERT_EQ(::mkfifo((f.dir / ".aws" / "config").c_str(), 0600), 0);
    const auto env = env_of({ { "HOME", f.dir.string() } });
    EXPECT_EQ(read_shared_file(SharedFile::Config, env).value(), std::nullopt);
    EXPECT_EQ(
        read_shared_file(SharedFile::Credentials, env).value(), std::string(credentials_file));
}

// A shared file past the bound (100 MB of comments, say) is not read: the connection's
// credentials say which file and why, and no endpoint is taken from it.
TEST(Credentials, ASharedFileLargerThanTheBoundIsRefusedByName)
{
    Files f;
    f.write("credentials", credentials_file);
    f.write("config", "[default]\nregion = eu-west-1\n" + std::string(MAX_SHARED_FILE_BYTES, '#'));
    const auto env = env_of({ { "HOME", f.dir.string() } });
    auto config = read_shared_file(SharedFile::Config, env);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(),
        (f.dir / ".aws" / "config").string()
            + " is larger than 1 MiB, more than Torvane reads of it");
    auto got = load_credentials({}, env);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), config.error());
}

TEST(Credentials, ProfileParsingSkipsNestedAndForeignSections)
{
    auto config = parse_profiles(config_file, true);
    EXPECT_TRUE(config.contains("default"));
    EXPECT_TRUE(config.contains("only-config"));
    EXPECT_FALSE(config.contains("sso-session corp"));
    EXPECT_FALSE(config["only-config"].contains("max_concurrent_requests"));
    auto creds = parse_profiles("[a]\r\nAWS_Access_Key_ID = K\r\n", false);
    EXPECT_EQ(creds["a"]["aws_access_key_id"], "K");
}

} // namespace

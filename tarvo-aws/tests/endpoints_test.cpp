// The endpoint of a service found in the environment and the shared config the way the AWS
// command-line tools find it, checked against the tools themselves where they are installed,
// and the check of region names.

#include "testing/run_command.hpp"

#include "tarvo-aws/endpoints.hpp"
#include "tarvo-aws/tests/environment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace tarvo_aws;
using tarvo_aws::test_env::env_of;

const char* config_file = "[default]\n"
                          "region = us-east-1\n"
                          "endpoint_url = http://127.0.0.1:1111\n"
                          "[profile svc]\n"
                          "services = local\n"
                          "endpoint_url = http://127.0.0.1:2222\n"
                          "[services local]\n"
                          "dynamodb =\n"
                          "  endpoint_url = http://127.0.0.1:3333\n"
                          "s3 =\n"
                          "\tendpoint_url = http://127.0.0.1:4444\n"
                          "cloudwatch_logs =\n"
                          "  endpoint_url = http://127.0.0.1:6666\n"
                          "[profile ign]\n"
                          "endpoint_url = http://127.0.0.1:5555\n"
                          "ignore_configured_endpoint_urls = true\n"
                          "[profile bare]\n"
                          "region = us-east-1\n";
const char* credentials_file = "[default]\naws_access_key_id = x\naws_secret_access_key = y\n"
                               "[svc]\naws_access_key_id = x\naws_secret_access_key = y\n"
                               "[ign]\naws_access_key_id = x\naws_secret_access_key = y\n"
                               "[bare]\naws_access_key_id = x\naws_secret_access_key = y\n"
                               "[cred]\naws_access_key_id = x\naws_secret_access_key = y\n"
                               "endpoint_url = http://127.0.0.1:8888\n";

struct Case {
    const char* what;
    const char* service; // the tools' name of the service
    const char* cli; // the command that sends that service a request
    const char* profile; // "" for none
    std::map<std::string, std::string> env;
    const char* url; // "" for the region's own address
};

const Case cases[] = {
    { "the default profile's endpoint_url", "DynamoDB", "dynamodb list-tables", "", {},
        "http://127.0.0.1:1111" },
    { "the services section", "DynamoDB", "dynamodb list-tables", "svc", {},
        "http://127.0.0.1:3333" },
    { "another service of the section", "S3", "s3api list-buckets", "svc", {},
        "http://127.0.0.1:4444" },
    { "a service with a space in its name", "CloudWatch Logs", "logs describe-log-groups", "svc",
        {}, "http://127.0.0.1:6666" },
    { "a service the section leaves out", "CloudWatch", "cloudwatch list-metrics", "svc", {},
        "http://127.0.0.1:2222" },
    { "AWS_ENDPOINT_URL over the files", "DynamoDB", "dynamodb list-tables", "svc",
        { { "AWS_ENDPOINT_URL", "http://127.0.0.1:9991" } }, "http://127.0.0.1:9991" },
    { "the service's variable over AWS_ENDPOINT_URL", "CloudWatch Logs", "logs describe-log-groups",
        "",
        { { "AWS_ENDPOINT_URL", "http://127.0.0.1:9991" },
            { "AWS_ENDPOINT_URL_CLOUDWATCH_LOGS", "http://127.0.0.1:9993" } },
        "http://127.0.0.1:9993" },
    { "AWS_PROFILE names the profile", "DynamoDB", "dynamodb list-tables", "",
        { { "AWS_PROFILE", "svc" } }, "http://127.0.0.1:3333" },
    { "endpoint_url in the credentials file", "DynamoDB", "dynamodb list-tables", "cred", {},
        "http://127.0.0.1:8888" },
    { "the profile ignores configured endpoints", "DynamoDB", "dynamodb list-tables", "ign",
        { { "AWS_ENDPOINT_URL", "http://127.0.0.1:9991" } }, "" },
    { "the variable ignores them", "S3", "s3api list-buckets", "",
        { { "AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", "true" },
            { "AWS_ENDPOINT_URL", "http://127.0.0.1:9991" } },
        "" },
    { "none anywhere", "DynamoDB", "dynamodb list-tables", "bare", {}, "" },
};

struct Files {
    std::filesystem::path dir;
    Files()
    {
        dir = std::filesystem::temp_directory_path()
            / ("tarvo-aws-endpoints-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "config") << config_file;
        std::ofstream(dir / "credentials") << credentials_file;
    }
    ~Files() { std::filesystem::remove_all(dir); }
    std::map<std::string, std::string> env(const Case& c) const
    {
        auto vars = c.env;
        vars["HOME"] = dir.string();
        vars["AWS_CONFIG_FILE"] = (dir / "config").string();
        vars["AWS_SHARED_CREDENTIALS_FILE"] = (dir / "credentials").string();
        return vars;
    }
};

std::string ours(const Files& f, const Case& c)
{
    const auto profile = *c.profile ? std::optional<std::string>(c.profile) : std::nullopt;
    const auto found = configured_endpoint(c.service, profile, env_of(f.env(c)));
    return found ? found->url : "";
}

TEST(Endpoints, FoundWhereTheToolsFindThem)
{
    Files f;
    for (const auto& c : cases)
        EXPECT_EQ(ours(f, c), c.url) << c.what;
    // Where it came from, for the messages that name it.
    const Case& section = cases[1];
    const auto found = configured_endpoint(
        section.service, std::string(section.profile), env_of(f.env(section)));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->origin, "the [services local] section of the AWS config");
    const auto variable
        = configured_endpoint("CloudWatch Logs", std::nullopt, env_of(f.env(cases[6])));
    ASSERT_TRUE(variable);
    EXPECT_EQ(variable->origin, "AWS_ENDPOINT_URL_CLOUDWATCH_LOGS");
}

TEST(Endpoints, TheAwsCliSendsToTheSameAddress)
{
    if (torvane_testing::run_command("command -v aws").status != 0)
        GTEST_SKIP() << "the aws command-line tool is not installed";
    Files f;
    for (const auto& c : cases) {
        // The address of the first request the tool sends, from its debug log; nothing
        // listens there, so it gives up at once.
        std::string command = "env -i PATH=\"$PATH\" AWS_MAX_ATTEMPTS=1";
        for (const auto& [name, value] : f.env(c))
            command += " " + name + "='" + value + "'";
        command += std::string(" timeout 60 aws ") + c.cli + " --region us-east-1"
            + (*c.profile ? std::string(" --profile ") + c.profile : "")
            + " --cli-connect-timeout 1 --debug 2>&1 | grep -o -m1 'url=http[^,]*'";
        std::string url = torvane_testing::run_command(command).output;
        while (!url.empty() && (url.back() == '\n' || url.back() == '/'))
            url.pop_back();
        url = url.substr(std::min<std::size_t>(url.size(), 4));
        const std::string expected = ours(f, c);
        if (expected.empty())
            EXPECT_TRUE(url.ends_with(".amazonaws.com")) << c.what << ": " << url;
        else
            EXPECT_EQ(url, expected) << c.what;
    }
}

TEST(Endpoints, RegionNames)
{
    for (const char* good : { "us-east-1", "eu-central-2", "us-gov-west-1", "cn-northwest-1",
             "ap-southeast-5", "us-isob-east-1" })
        EXPECT_FALSE(region_problem(good)) << good;
    for (const char* bad : { "", "Frankfurt", "eu west 1", "EU-WEST-1", "eu-west", "us-east-1a",
             "useast-1", "us--east-1", "1-east-1", "us-east-1 " }) {
        const auto problem = region_problem(bad);
        ASSERT_TRUE(problem) << bad;
        EXPECT_EQ(*problem,
            "\"" + std::string(bad)
                + "\" is not an AWS region name: a region reads like us-east-1 or eu-central-1");
    }
}

} // namespace

// The providers' own command-line clients read the fakes: what discovery is tested against
// is what those clients accept, not only what our reader expects.

#include "testing/run_command.hpp"
#include "testing/server_env.hpp"

#include "tarvo-core/tests/cloud_fakes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

using namespace cloud_fakes;
using torvane_testing::quoted;
using torvane_testing::run_command;

bool have(const char* program)
{
    return std::filesystem::exists(program);
}

// A macro because FAIL and GTEST_SKIP return from the function they stand in; inside a helper they
// would leave the helper and the test would run on. Where the servers are required a missing
// program fails the test, so it cannot pass unnoticed as a skip. The do-while makes the whole a
// single statement.
#define REQUIRE_PROGRAM(path)                                                                      \
    do {                                                                                           \
        if (!have(path)) {                                                                         \
            if (torvane_testing::servers_required())                                               \
                FAIL() << path << " is missing: scripts/install-deps --test installs it";          \
            GTEST_SKIP() << path << " is not installed";                                           \
        }                                                                                          \
    } while (0)

TEST(CloudFakes, AwsCliPagesThroughTheEc2Fake)
{
    REQUIRE_PROGRAM("/usr/bin/aws");
    std::vector<std::string> pages;
    // Three pages of four instances with distinct ids, so the client has to page to the end to
    // list 12.
    for (int p = 0; p < 3; ++p) {
        std::string page;
        for (int i = 0; i < 4; ++i)
            page += fmt::format(
                "<item><instanceId>i-{}{}</instanceId><imageId>ami-1</imageId>"
                "<instanceState><code>16</code><name>running</name></instanceState></item>",
                p, i);
        pages.push_back(page);
    }
    FakeEc2 fake("eu-west-3", { "AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "" },
        pages, { { "ami-1", "debian-12-amd64" } });
    // The client is given the fake's local address as its endpoint, so its requests do not carry
    // the AWS host name. This has to be set before the first of them.
    fake.accept_local_host();
    // env -i starts from an empty environment, and the config and credentials files point at
    // /dev/null, so settings of the machine that runs the tests cannot reach the client. Turning
    // the metadata service off keeps it from looking for credentials there.
    const std::string env
        = "env -i PATH=/usr/bin:/bin HOME=/nonexistent AWS_CONFIG_FILE=/dev/null "
          "AWS_SHARED_CREDENTIALS_FILE=/dev/null AWS_ACCESS_KEY_ID=AKIDEXAMPLE "
          "AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY "
          "AWS_EC2_METADATA_DISABLED=true /usr/bin/aws --region eu-west-3 --output json "
          "--endpoint-url "
        + quoted(fake.local_base());
    // Error output is merged in so that a failure shows its message in the assertion. On success
    // the output must be pure JSON, since it is parsed next.
    const auto instances = run_command(env + " ec2 describe-instances 2>&1");
    ASSERT_EQ(instances.status, 0) << instances.output << " / " << fake.last_refusal();
    const auto listed = nlohmann::json::parse(instances.output);
    // The client groups instances into reservations, so the total is summed over the groups.
    std::size_t count = 0;
    for (const auto& reservation : listed.at("Reservations"))
        count += reservation.at("Instances").size();
    EXPECT_EQ(count, 12u);

    const auto images = run_command(env + " ec2 describe-images --image-ids ami-1 2>&1");
    ASSERT_EQ(images.status, 0) << images.output;
    EXPECT_EQ(
        nlohmann::json::parse(images.output).at("Images").at(0).at("Name"), "debian-12-amd64");

    // The same key id with another secret gives another signature. The fake has to refuse it with
    // the error code that the client then prints, which shows that signatures are really compared.
    const auto refused
        = run_command("env -i PATH=/usr/bin:/bin HOME=/nonexistent AWS_CONFIG_FILE=/dev/null "
                      "AWS_ACCESS_KEY_ID=AKIDEXAMPLE "
                      "AWS_SECRET_ACCESS_KEY=wrong /usr/bin/aws --region eu-west-3 --endpoint-url "
            + quoted(fake.local_base()) + " ec2 describe-instances 2>&1");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("SignatureDoesNotMatch"), std::string::npos) << refused.output;
}

TEST(CloudFakes, HcloudListsTheHetznerFake)
{
    REQUIRE_PROGRAM("/usr/bin/hcloud");
    // Sixty servers are more than the 50 that discovery asks for per page, and the client has to
    // return the full number. In the template doubled braces come out as single ones, and the
    // three plain pairs take i for the id, the name and the last part of the address.
    std::vector<std::string> servers;
    for (int i = 1; i <= 60; ++i)
        servers.push_back(fmt::format(
            R"({{"id":{},"name":"s{}","status":"running","created":"2024-01-01T00:00:00+00:00",
            "public_net":{{"ipv4":{{"ip":"198.51.100.{}","blocked":false,"dns_ptr":""}},"ipv6":null,"floating_ips":[],"firewalls":[]}},
            "private_net":[],"server_type":{{"id":1,"name":"cx22","cores":2,"memory":4,"disk":40}},
            "datacenter":{{"id":1,"name":"fsn1-dc14","location":{{"id":1,"name":"fsn1"}}}},
            "image":{{"id":1,"type":"system","name":"debian-12","os_flavor":"debian","description":"Debian 12"}},
            "labels":{{}},"volumes":[],"load_balancers":[],"protection":{{"delete":false,"rebuild":false}}}})",
            i, i, i));
    FakeHetzner fake("hz-token", servers);
    // The text ends with the name of the token variable, so each command below appends its own
    // token first and then the program to run.
    const std::string env = "env -i PATH=/usr/bin:/bin HOME=/nonexistent HCLOUD_CONFIG=/dev/null "
                            "HCLOUD_ENDPOINT="
        + quoted(fake.local_base() + "/v1") + " HCLOUD_TOKEN=";
    const auto listed = run_command(env + "hz-token /usr/bin/hcloud server list -o json 2>&1");
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(nlohmann::json::parse(listed.output).size(), 60u);

    const auto refused = run_command(env + "wrong /usr/bin/hcloud server list -o json 2>&1");
    EXPECT_NE(refused.status, 0);
}

} // namespace

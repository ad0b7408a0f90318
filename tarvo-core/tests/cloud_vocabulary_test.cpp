/*
 * Pins the small rules of the cloud code that need no network: when credentials are complete,
 * which system family and login user are read out of an image's text, and how errors are worded.
 * Each rule is a plain function of its input, so the tests share no state and most run down a
 * table of inputs and expected results.
 */
#include "tarvo-core/cloud/credentials.hpp"
#include "tarvo-core/cloud/discovered_server.hpp"
#include "tarvo-core/cloud/error.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_core::cloud;
using tarvo_base::SecretString;

TEST(CloudCredentials, CompleteNeedsEveryRequiredFieldBeyondWhiteSpace)
{
    struct Case {
        Credentials credentials;
        bool complete;
    };
    // The third AWS field may be empty, but a blank region is not enough. A value with spaces
    // around it, like " tok ", still counts. U+3000 is the ideographic space, so the check has to
    // know Unicode white space and not just ASCII.
    const Case cases[] = {
        { { AwsCredentials { "AKIA", SecretString("s"), SecretString(""), "eu-west-3" } }, true },
        { { AwsCredentials { "AKIA", SecretString("s"), SecretString(" "), "   " } }, false },
        { { AwsCredentials { "", SecretString("s"), SecretString("t"), "eu-west-3" } }, false },
        { { AzureCredentials { "t", "c", SecretString("s"), "sub" } }, true },
        { { AzureCredentials { "t", "c", SecretString("s"), " " } }, false },
        { { AzureCredentials { "t", "\u3000", SecretString("s"), "sub" } }, false },
        { { DigitalOceanCredentials { SecretString(" \t ") } }, false },
        { { DigitalOceanCredentials { SecretString(" tok ") } }, true },
        { { HetznerCredentials { SecretString("") } }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.credentials.complete(), c.complete)
            << static_cast<int>(c.credentials.provider());
}

TEST(CloudVocabulary, OsHintTakesTheFirstNeedleInTableOrder)
{
    // Matching ignores case, and several relatives of Red Hat share the hint "centos". In "alpine
    // on debian" the answer is "debian" although "alpine" comes first in the text: the order of
    // the table decides, so reordering it changes results.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "UBUNTU 22.04 x64", "ubuntu" },
        { "Rocky Linux 9", "centos" },
        { "AlmaLinux 9", "centos" },
        { "RHEL-9.2 Linux/UNIX", "centos" },
        { "Red Hat Enterprise Linux", "centos" },
        { "Fedora CoreOS", "centos" },
        { "alpine on debian", "debian" },
        { "Alpine 3.19", "alpine" },
        { "", std::nullopt },
        { "Windows_Server-2022 Windows", std::nullopt },
    };
    for (const auto& [text, hint] : cases)
        EXPECT_EQ(os_hint(text), hint) << text;
}

TEST(CloudVocabulary, AwsLoginUserFollowsTheImageText)
{
    // Finer than os_hint: Fedora has its own user here instead of sharing the one for CentOS. A
    // text that names no known system, such as " Linux/UNIX", falls through to "ec2-user".
    const std::pair<const char*, const char*> cases[] = {
        { "ubuntu/images/hvm-ssd/ubuntu-jammy Linux/UNIX", "ubuntu" },
        { "debian-12-amd64 Linux/UNIX", "admin" },
        { " Windows", "Administrator" },
        { "Fedora-Cloud-39 Linux/UNIX", "fedora" },
        { "CentOS Stream 9 Linux/UNIX", "centos" },
        { "bitnami-wordpress Linux/UNIX", "bitnami" },
        { " Linux/UNIX", "ec2-user" },
    };
    for (const auto& [text, user] : cases)
        EXPECT_EQ(aws_login_user(text), user) << text;
}

TEST(CloudVocabulary, ErrorTexts)
{
    // A rejection has a fixed text, an API error carries its status, and a parse error gets a
    // prefix. A network error passes its text through unchanged, so an empty one stays empty.
    EXPECT_EQ(CloudError::rejected().text(), "The token was rejected");
    EXPECT_EQ(CloudError::api(404, "Not found").text(), "The API answered 404: Not found");
    EXPECT_EQ(CloudError::network("").text(), "");
    EXPECT_EQ(CloudError::parse("trailing characters at line 1 column 3").text(),
        "Could not read the answer: trailing characters at line 1 column 3");
    EXPECT_EQ(debug_name(Provider::DigitalOcean), "DigitalOcean");
    EXPECT_EQ(debug_name(Provider::Hetzner), "Hetzner");
}

} // namespace

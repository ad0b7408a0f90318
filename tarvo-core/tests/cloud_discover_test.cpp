/*
 * Runs cloud discovery for DigitalOcean, Hetzner, AWS and Azure against local fakes and checks the
 * servers found, the requests sent and the error texts. A test typically builds a fake, directs
 * Settings to it, calls run() and then reads the requests the fake recorded. Where a special
 * answer is needed, intercept() supplies it, and an empty optional from the handler leaves the
 * request to the fake. The TLS test keeps the production origins and maps their host names to the
 * fakes.
 */
#include "testing/test_ca.hpp"

#include "tarvo-core/cloud/discover.hpp"
#include "tarvo-core/tests/cloud_fakes.hpp"
#include "tarvo-core/tests/coro_run.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace {

using namespace tarvo_core::cloud;
using namespace cloud_fakes;
using tarvo_base::SecretString;

// Drives the discover coroutine to its end and returns its result. The coroutine is given pointers
// to both arguments, so they have to outlive it; they do, because this call does not return before
// the result is there.
Discovered run(const Credentials& credentials, const Settings& settings)
{
    return coro_run::run(discover(&credentials, &settings)).value();
}

// Keeps the order of the servers, so a comparison with the result checks the order too.
std::vector<std::string> names(const std::vector<DiscoveredServer>& servers)
{
    std::vector<std::string> out;
    for (const auto& s : servers)
        out.push_back(s.name);
    return out;
}

std::string droplet(int id)
{
    return fmt::format(
        R"({{"id":{},"name":"d{}","status":"active","region":{{"slug":"ams3","name":"Amsterdam 3"}},
        "tags":["web"],"image":{{"distribution":"Ubuntu","name":"24.04 (LTS) x64"}},
        "networks":{{"v4":[{{"ip_address":"10.0.{}.{}","type":"private"}},{{"ip_address":"203.0.{}.{}","type":"public"}}],"v6":[]}}}})",
        id, id, id / 256, id % 256, id / 256, id % 256);
}

TEST(CloudDiscovery, DigitalOceanFollowsTheNextLinkToTheEnd)
{
    std::vector<std::string> droplets;
    // At 200 droplets a page, 250 of them need exactly two requests.
    for (int i = 1; i <= 250; ++i)
        droplets.push_back(droplet(i));
    FakeDigitalOcean fake("do-token", droplets);
    Settings settings;
    settings.digitalocean = fake.base();

    // The fake knows the token without blanks, so the spaces and the newline, typical of a pasted
    // token, must be trimmed before it is sent.
    const auto found = run({ DigitalOceanCredentials { SecretString("  do-token\n") } }, settings);
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_EQ(found->size(), 250u);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v2/droplets?per_page=200");
    EXPECT_EQ(requests[1].path, "/v2/droplets?page=2&per_page=200");
    // The provider's values are translated: the public address is picked, the region is the slug,
    // the distribution is put in lower case, and "active" becomes "running".
    const auto& first = found->front();
    EXPECT_EQ(first.id, "1");
    EXPECT_EQ(first.address, "203.0.0.1");
    EXPECT_EQ(first.region, "ams3");
    EXPECT_EQ(first.os_hint, "ubuntu");
    EXPECT_EQ(first.status, "running");

    const auto rejected = run({ DigitalOceanCredentials { SecretString("wrong") } }, settings);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().text(), "The token was rejected");
}

TEST(CloudDiscovery, PagingStopsAtSelfLinksForeignLinksAndTheCap)
{
    struct Case {
        const char* what;
        // Makes the next link for the answer to request `number`, while `requests` is how many
        // requests the run may send before it stops.
        std::function<std::string(const std::string& base, int number)> next;
        std::size_t requests;
    };
    const Case cases[] = {
        { "a link to the page just read",
            [](const std::string& base, int) { return base + "/v2/droplets?per_page=200"; }, 1 },
        { "a link to another host",
            [](const std::string&, int) {
                return std::string("http://198.51.100.7/v2/droplets?page=2");
            },
            1 },
        { "a link to another port",
            [](const std::string&, int) {
                return std::string("http://127.0.0.1:1/v2/droplets?page=2");
            },
            1 },
        { "endless pages",
            [](const std::string& base, int n) {
                // Each page links to one not read before, so neither the check for repeats nor the
                // one for foreign links applies, and the cap of 50 requests has to end the run.
                return base + "/v2/droplets?page=" + std::to_string(n + 1);
            },
            50 },
    };
    for (const auto& c : cases) {
        FakeDigitalOcean fake("t", {});
        const auto base = fake.base();
        // Each answer holds one droplet whose id is the request number, so the number of servers
        // found must equal the number of pages read.
        fake.intercept([&](const Request&, int number) -> std::optional<Response> {
            return json_answer(
                fmt::format(R"({{"droplets":[{}],"links":{{"pages":{{"next":"{}"}}}}}})",
                    droplet(number), c.next(base, number)));
        });
        Settings settings;
        settings.digitalocean = base;
        const auto found = run({ DigitalOceanCredentials { SecretString("t") } }, settings);
        // A link that is not followed ends the paging without an error, and the servers read so
        // far are kept.
        ASSERT_TRUE(found) << c.what << ": " << found.error().text();
        EXPECT_EQ(fake.requests().size(), c.requests) << c.what;
        EXPECT_EQ(found->size(), c.requests) << c.what;
    }
}

TEST(CloudDiscovery, HetznerPagesByNumberAndDerivesIpv6Hosts)
{
    std::vector<std::string> servers;
    // Sixty servers at 50 a page need two requests. Server 7 alone has a null ipv4, which forces
    // the use of its IPv6 network.
    for (int i = 1; i <= 60; ++i)
        servers.push_back(fmt::format(
            R"({{"id":{},"name":"h{}","status":"running","datacenter":{{"name":"fsn1-dc14"}},
            "public_net":{{"ipv4":{},"ipv6":{{"ip":"2a01:4f8:{}::/64"}}}},"labels":{{"env":"prod"}},"image":{{"os_flavor":"debian","description":"Debian 12"}}}})",
            i, i, i == 7 ? "null" : fmt::format(R"({{"ip":"198.51.100.{}"}})", i), i));
    FakeHetzner fake("hz", servers);
    Settings settings;
    settings.hetzner = fake.base();
    const auto found = run({ HetznerCredentials { SecretString("hz") } }, settings);
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_EQ(found->size(), 60u);
    // With no IPv4 address, the first host of the IPv6 network is used: 2a01:4f8:7::/64 becomes
    // 2a01:4f8:7::1.
    EXPECT_EQ((*found)[6].address, "2a01:4f8:7::1");
    EXPECT_EQ((*found)[0].address, "198.51.100.1");
    // The label map turns into tags of the form key=value.
    EXPECT_EQ((*found)[0].tags, (std::vector<std::string> { "env=prod" }));
    EXPECT_EQ((*found)[0].os_hint, "debian");
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v1/servers?per_page=50&page=1");
    EXPECT_EQ(requests[1].path, "/v1/servers?per_page=50&page=2");

    // A provider that goes back or repeats ends the paging.
    for (const char* next : { "1", "2", "null" }) {
        // The first answer names page 2. The second then names page 1, page 2 again or no page at
        // all, and in each case the run must stop after two requests and still succeed.
        FakeHetzner looping("hz", {});
        looping.intercept([&](const Request&, int number) -> std::optional<Response> {
            return json_answer(fmt::format(
                R"({{"servers":[{{"id":{}}}],"meta":{{"pagination":{{"next_page":{}}}}}}})", number,
                number == 1 ? "2" : next));
        });
        settings.hetzner = looping.base();
        const auto paged = run({ HetznerCredentials { SecretString("hz") } }, settings);
        ASSERT_TRUE(paged);
        EXPECT_EQ(looping.requests().size(), 2u) << next;
    }
}

TEST(CloudDiscovery, FailuresEndTheRunWithTheirText)
{
    struct Case {
        const char* what;
        Response answer;
        std::string text;
    };
    // Columns count from 1: the cut text is 19 characters long, and the map that stands where a
    // list belongs closes at column 13. A 403 is reported as a rejected token whatever its message
    // says, while a 429 keeps the provider's message.
    const Case cases[] = {
        { "truncated JSON", json_answer(R"({"servers":[{"id":1)"),
            "Could not read the answer: EOF while parsing an object at line 1 column 19" },
        { "wrong type", json_answer(R"({"servers":{}})"),
            "Could not read the answer: invalid type: map, expected a sequence at line 1 column "
            "13" },
        { "an API error",
            Response(429,
                R"({"error":{"code":"rate_limit_exceeded","message":"limit of 3600 requests per hour reached"}})"),
            "The API answered 429: limit of 3600 requests per hour reached" },
        { "forbidden",
            Response(403, R"({"error":{"code":"forbidden","message":"insufficient permissions"}})"),
            "The token was rejected" },
    };
    for (const auto& c : cases) {
        FakeHetzner fake("hz", {});
        fake.intercept([&](const Request&, int number) -> std::optional<Response> {
            // The first page is good and leads to page 2, so the failure comes halfway. The server
            // already read must not be returned as if the list were complete.
            if (number == 1)
                return json_answer(
                    R"({"servers":[{"id":1}],"meta":{"pagination":{"next_page":2}}})");
            return c.answer;
        });
        Settings settings;
        settings.hetzner = fake.base();
        const auto found = run({ HetznerCredentials { SecretString("hz") } }, settings);
        ASSERT_FALSE(found) << c.what;
        EXPECT_EQ(found.error().text(), c.text) << c.what;
    }
}

// Builds one instance with just a private address. A public address, a key name or tags come in
// through `extra`, which goes last inside the item.
std::string instance(const std::string& id, const std::string& image, const std::string& state,
    const std::string& extra = "")
{
    return "<item><instanceId>" + id + "</instanceId><imageId>" + image
        + "</imageId><instanceState><code>16</code><name>" + state
        + "</name></instanceState><privateIpAddress>10.0.0.1</privateIpAddress>"
          "<placement><availabilityZone>eu-west-3a</availabilityZone></placement>"
          "<platformDetails>Linux/UNIX</platformDetails>"
        + extra + "</item>";
}

// Joins an EC2 fake with settings that lead to it. The URL keeps the AWS host name and just the
// connection is redirected, because the signature covers the Host header; plain http is the one
// change to the origin.
struct Ec2Setup {
    FakeEc2 fake;
    Settings settings;
    explicit Ec2Setup(std::vector<std::string> pages, std::map<std::string, std::string> images,
        std::string token = "")
        : fake("eu-west-3", { "AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", token },
            std::move(pages), std::move(images))
    {
        settings.aws_scheme = "http";
        settings.connect_to = { fake.connect_to() };
    }
    // The defaults match the fake's credentials except for the blanks round the key id and the
    // region. Those must be trimmed before signing, or the signature would not match. An empty
    // token means that none is used.
    Discovered run_with(const std::string& secret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
        const std::string& token = "", const std::string& region = " eu-west-3 ")
    {
        return run({ AwsCredentials {
                       " AKIDEXAMPLE", SecretString(secret), SecretString(token), region } },
            settings);
    }
};

TEST(CloudDiscovery, AwsSignsPagesAndLooksUpImagesInChunks)
{
    std::vector<std::string> pages(3);
    std::map<std::string, std::string> images;
    // The instances are dealt out over the three pages in turn, each with an image of its own. The
    // result is therefore not in id order, and 250 image ids have to be looked up.
    for (int i = 0; i < 250; ++i) {
        const auto image = fmt::format("ami-{:04}", i);
        images[image]
            = i == 0 ? "ubuntu/images/hvm-ssd/ubuntu-noble-24.04-amd64" : "al2023-ami-2023";
        pages[static_cast<std::size_t>(i % 3)]
            += instance(fmt::format("i-{:04}", i), image, i == 5 ? "terminated" : "running");
    }
    // Stopped, with a public address, and using ami-0000 again, so it adds no image id. Its tags
    // cover an empty Name, an ordinary pair, a key with the aws: prefix and a key without a value.
    pages[0] += instance("i-named", "ami-0000", "stopped",
        "<ipAddress>203.0.113.10</ipAddress><keyName>web-key</keyName><tagSet>"
        "<item><key>Name</key><value></value></item><item><key>env</key><value>prod</value></item>"
        "<item><key>aws:cloudformation:stack-name</key><value>x</value></item><item><key>solo</"
        "key></item>"
        "</tagSet>");
    Ec2Setup ec2(pages, images, "session-token");
    const auto found = ec2.run_with("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", " session-token ");
    ASSERT_TRUE(found) << found.error().text() << " / " << ec2.fake.last_refusal();
    EXPECT_EQ(found->size(), 250u); // 251 instances, one terminated

    const auto requests = ec2.fake.requests();
    ASSERT_EQ(requests.size(), 6u); // three instance pages, three image chunks
    EXPECT_EQ(requests[0].path, "/?Action=DescribeInstances&Version=2016-11-15");
    // The parameters are in sorted order, which is the order in which SigV4 signs them.
    EXPECT_EQ(requests[1].path, "/?Action=DescribeInstances&NextToken=t1&Version=2016-11-15");
    EXPECT_EQ(requests[0].headers.at("host"), "ec2.eu-west-3.amazonaws.com");
    std::vector<std::size_t> chunk_sizes;
    for (std::size_t i = 3; i < 6; ++i) {
        const auto q = query_map(query_of(requests[i].path));
        EXPECT_EQ(q.at("Action"), "DescribeImages");
        EXPECT_EQ(q.count("ImageId.1"), 1u);
        // Apart from Action and Version each parameter is an image id, so the size less 2 is the
        // number of images in the chunk.
        chunk_sizes.push_back(q.size() - 2);
    }
    // The sum is 250, so the image of the terminated instance is looked up as well, although that
    // instance is left out of the result.
    EXPECT_EQ(chunk_sizes, (std::vector<std::size_t> { 100, 100, 50 }));

    // The iterator is dereferenced without a check, so ask just for ids that are in the result;
    // "i-0005" is terminated and would not be there.
    const auto by_id = [&](const std::string& id) {
        return *std::find_if(
            found->begin(), found->end(), [&](const auto& s) { return s.id == id; });
    };
    const auto named = by_id("i-named");
    // A Name tag that is present but empty gives an empty name, whereas i-0001 below has no Name
    // tag and is called by its id.
    EXPECT_EQ(named.name, "");
    EXPECT_EQ(named.address, "203.0.113.10");
    // Name and the aws: tag are left out, a key without a value stands alone, and the key pair's
    // name is added as a tag of its own.
    EXPECT_EQ(named.tags, (std::vector<std::string> { "env=prod", "solo", "key=web-key" }));
    EXPECT_EQ(named.username, "ubuntu");
    EXPECT_EQ(named.os_hint, "ubuntu");
    EXPECT_FALSE(named.running);
    const auto plain = by_id("i-0001");
    // This instance has no public address, so the private one is used. Its Amazon Linux image
    // gives the login ec2-user, and the region shown is the availability zone.
    EXPECT_EQ(plain.name, "i-0001");
    EXPECT_EQ(plain.address, "10.0.0.1");
    EXPECT_EQ(plain.username, "ec2-user");
    EXPECT_EQ(plain.region, "eu-west-3a");
}

TEST(CloudDiscovery, AwsRefusalsAndBadRegions)
{
    Ec2Setup ec2({ instance("i-1", "ami-1", "running") }, {});
    const auto wrong_secret = ec2.run_with("not-the-secret");
    ASSERT_FALSE(wrong_secret);
    EXPECT_EQ(wrong_secret.error().text(), "The token was rejected");
    // The fake's own reason shows that the request was refused for its signature and not for some
    // other mismatch.
    EXPECT_EQ(ec2.fake.last_refusal(), "signature does not match");

    // The region becomes part of the host name, so a value that cannot be one is refused before
    // anything is sent. The text quotes it as it was given, even when it is empty.
    for (const char* region : { "us east 1", "", "eu/west" }) {
        const auto bad = ec2.run_with("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "", region);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().text(),
            fmt::format("Could not read the answer: \u201c{}\u201d is not a region name", region));
    }
    // The one request is that of the wrong secret; the three bad regions added none.
    EXPECT_EQ(ec2.fake.requests().size(), 1u);

    // This refusal concerns the permissions of a key that was accepted, so it is reported with the
    // provider's message and not as a rejected token.
    ec2.fake.intercept([](const Request&, int) -> std::optional<Response> {
        return Response(400,
            "<Response><Errors><Error><Code>UnauthorizedOperation</Code><Message>You are not "
            "authorized to perform this operation.</Message></Error></Errors></Response>");
    });
    const auto api = ec2.run_with();
    ASSERT_FALSE(api);
    EXPECT_EQ(api.error().text(),
        "The API answered 400: You are not authorized to perform this operation.");

    // The status is 200 but the XML stops inside an open element. This has to be an error, since
    // it could otherwise pass for an account without instances.
    ec2.fake.intercept([](const Request&, int) -> std::optional<Response> {
        return Response(200, "<DescribeInstancesResponse><reservationSet><item><instancesSet>");
    });
    const auto cut = ec2.run_with();
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text(), "Could not read the answer: document ends inside <instancesSet>");
}

TEST(CloudDiscovery, AFailedImageLookupOnlyWarns)
{
    std::string page;
    std::map<std::string, std::string> images;
    // 150 different images make two lookups, one of 100 and one of 50.
    for (int i = 0; i < 150; ++i) {
        const auto image = fmt::format("ami-{:04}", i);
        images[image] = "debian-12-amd64";
        page += instance(fmt::format("i-{:04}", i), image, "running");
    }
    Ec2Setup ec2({ page }, images);
    int describe_images = 0;
    ec2.fake.intercept([&](const Request& r, int) -> std::optional<Response> {
        // The counter stands after the && and so goes up for image lookups alone; the second of
        // them fails and the rest of the requests go to the fake.
        if (r.path.find("DescribeImages") != std::string::npos && ++describe_images == 2)
            return Response(503,
                "<Response><Errors><Error><Message>Service "
                "Unavailable</Message></Error></Errors></Response>");
        return std::nullopt;
    });
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    // The logger may not be registered yet. A clone of the default one is then registered under
    // this name, so that the sink added below sees what is logged to it.
    auto logger = spdlog::get("tarvo_core::cloud::aws");
    if (!logger) {
        logger = spdlog::default_logger()->clone("tarvo_core::cloud::aws");
        spdlog::register_logger(logger);
    }
    logger->sinks().push_back(sink);
    const auto found = ec2.run_with();
    logger->flush();
    // The sink writes to a stream local to this test, so it must be taken off the shared logger
    // before the test returns. pop_back removes the right one because it was added last.
    logger->sinks().pop_back();
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_EQ(found->size(), 150u);
    // The image of the first server was in the chunk that succeeded, and Debian gives the login
    // admin. The image of server 149 was in the failed chunk, so its login falls back to ec2-user.
    EXPECT_EQ((*found)[0].username, "admin");
    EXPECT_EQ((*found)[149].username, "ec2-user");
    EXPECT_EQ(describe_images, 2);
    const auto text = log.str();
    const auto first = text.find("EC2 DescribeImages failed, logins fall back to ec2-user: The API "
                                 "answered 503: Service Unavailable");
    EXPECT_NE(first, std::string::npos) << text;
    // The words searched for end 25 characters into the first warning, so a search from 30 on can
    // find only a second one.
    EXPECT_EQ(text.find("DescribeImages failed", first + 30), std::string::npos) << "one warning";
}

TEST(CloudDiscovery, AzureSignsInListsAndFindsAddresses)
{
    const std::string sub = "0000-sub";
    const std::string rg
        = "/subscriptions/" + sub + "/resourceGroups/rg/providers/Microsoft.Network";
    // Builds one virtual machine. `nics` is pasted in as a ready list of references, and an empty
    // `power` leaves out the instance view altogether, so the machine has no power state.
    const auto vm = [&](const std::string& name, const std::string& nics, const std::string& power,
                        const std::string& admin) {
        return fmt::format(
            R"({{"id":"/subscriptions/{}/resourceGroups/rg/providers/Microsoft.Compute/virtualMachines/{}","name":"{}","location":"westeurope",
            "tags":{{"env":"prod"}},"properties":{{"osProfile":{{"adminUsername":"{}"}},"networkProfile":{{"networkInterfaces":[{}]}},
            "storageProfile":{{"imageReference":{{"publisher":"Canonical","offer":"ubuntu-24_04-lts","sku":"server"}},"osDisk":{{"osType":"Linux"}}}}
            {}}}}})",
            sub, name, name, admin, nics,
            power.empty() ? "" : R"(,"instanceView":{"statuses":[{"code":")" + power + R"("}]})");
    };
    const auto nic_ref = [&](const std::string& n) {
        return R"({"id":")" + rg + "/networkInterfaces/" + n + R"("})";
    };
    // Interface a1 refers to a public address that is empty and a2 to one that is set, while b1
    // and b2 have private addresses alone.
    std::map<std::string, std::string> resources = {
        { rg + "/networkInterfaces/a1",
            R"({"properties":{"ipConfigurations":[{"properties":{"privateIPAddress":"10.0.0.4","publicIPAddress":{"id":")"
                + rg + R"(/publicIPAddresses/empty"}}}]}})" },
        { rg + "/networkInterfaces/a2",
            R"({"properties":{"ipConfigurations":[{"properties":{"privateIPAddress":"10.0.1.4","publicIPAddress":{"id":")"
                + rg + R"(/publicIPAddresses/pip"}}}]}})" },
        { rg + "/networkInterfaces/b1",
            R"({"properties":{"ipConfigurations":[{"properties":{"privateIPAddress":"10.0.2.4"}}]}})" },
        { rg + "/networkInterfaces/b2",
            R"({"properties":{"ipConfigurations":[{"properties":{"privateIPAddress":"10.0.3.4"}}]}})" },
        { rg + "/publicIPAddresses/empty", R"({"properties":{"ipAddress":""}})" },
        { rg + "/publicIPAddresses/pip", R"({"properties":{"ipAddress":"20.1.2.3"}})" },
    };
    // Each string in the list is one page of machines: the first page holds "two-nics" and the
    // second the other three, joined by commas. The interface of "foreign" is a full URL on
    // another host instead of a path.
    FakeAzure fake("tenant-1", "client-1", "s3cr3t", sub,
        { vm("two-nics", nic_ref("a1") + "," + nic_ref("a2"), "PowerState/running", ""),
            vm("private", nic_ref("b1") + "," + nic_ref("b2"), "PowerState/deallocated", "ops")
                + "," + vm("bare", "", "", "") + ","
                + vm("foreign", R"({"id":"https://evil.example/nic"})", "", "") },
        resources);
    Settings settings;
    settings.azure_login = fake.base();
    settings.azure_management = fake.base();
    // The blanks round the tenant and after the secret must be trimmed, because the fake knows
    // both without them.
    const auto found = run(
        { AzureCredentials { " tenant-1 ", "client-1", SecretString("s3cr3t "), sub } }, settings);
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_EQ(
        names(*found), (std::vector<std::string> { "two-nics", "private", "bare", "foreign" }));
    EXPECT_EQ((*found)[0].address, "20.1.2.3");
    // The machine's admin name is empty, so the default login is used; "private" below has one and
    // keeps it.
    EXPECT_EQ((*found)[0].username, "azureuser");
    EXPECT_EQ((*found)[0].status, "running");
    EXPECT_EQ((*found)[0].os_hint, "ubuntu");
    EXPECT_EQ((*found)[0].tags, (std::vector<std::string> { "env=prod" }));
    // Neither interface has a public address, so the private address of the first one is taken.
    EXPECT_EQ((*found)[1].address, "10.0.2.4");
    EXPECT_EQ((*found)[1].username, "ops");
    EXPECT_EQ((*found)[1].status, "deallocated");
    EXPECT_FALSE((*found)[1].running);
    // Without a power state the status is unknown, yet the machine counts as running.
    EXPECT_EQ((*found)[2].status, "unknown");
    EXPECT_TRUE((*found)[2].running);
    // The interface on another host is not asked for, so no address is known; the machine is
    // listed all the same.
    EXPECT_EQ((*found)[3].address, "");

    std::vector<std::string> paths;
    for (const auto& r : fake.requests())
        paths.push_back(path_only(r.path));
    // Sign-in, two list pages, a1 + its empty IP, a2 + its IP, b1, b2; nothing for the others.
    EXPECT_EQ(paths.size(), 9u);
    EXPECT_EQ(paths[0], "/tenant-1/oauth2/v2.0/token");
    // The form holds the trimmed secret, and the scope is the management origin followed by
    // "/.default".
    const auto form = query_map(fake.requests()[0].body);
    EXPECT_EQ(form.at("client_secret"), "s3cr3t");
    EXPECT_EQ(form.at("scope"), fake.base() + "/.default");
}

TEST(CloudDiscovery, AzureSignInFailures)
{
    struct Case {
        const char* what;
        Response answer;
        std::string text;
    };
    // The error code decides: invalid_grant means a rejected token, while another code is reported
    // with its description. A body that is not JSON is quoted as it stands, so the 401 here does
    // not turn into the rejected-token text.
    const Case cases[] = {
        { "a rejected grant",
            Response(400, R"({"error":"invalid_grant","error_description":"AADSTS70002"})"),
            "The token was rejected" },
        { "another code",
            Response(400,
                R"({"error":"invalid_scope","error_description":"AADSTS70011: The provided scope is invalid."})"),
            "The API answered 400: AADSTS70011: The provided scope is invalid." },
        { "an HTML 401", Response(401, "<html><body><h1>Unauthorized</h1></body></html>"),
            "The API answered 401: <html><body><h1>Unauthorized</h1></body></html>" },
    };
    for (const auto& c : cases) {
        FakeAzure fake("t", "c", "s", "sub", { "" }, {});
        fake.intercept([&](const Request&, int) -> std::optional<Response> { return c.answer; });
        Settings settings;
        settings.azure_login = fake.base();
        settings.azure_management = fake.base();
        const auto found
            = run({ AzureCredentials { "t", "c", SecretString("s"), "sub" } }, settings);
        ASSERT_FALSE(found) << c.what;
        EXPECT_EQ(found.error().text(), c.text) << c.what;
        // A failed sign-in ends the run; with no access token there is nothing to list machines
        // with.
        EXPECT_EQ(fake.requests().size(), 1u) << c.what;
    }
    // No handler is set here, so the refusal comes from the fake's own check of the secret.
    FakeAzure fake("t", "c", "right", "sub", { "" }, {});
    Settings settings;
    settings.azure_login = fake.base();
    settings.azure_management = fake.base();
    const auto wrong
        = run({ AzureCredentials { "t", "c", SecretString("wrong"), "sub" } }, settings);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "The token was rejected");
}

// The production origins over HTTPS: the client trusts only the tests' CA and reaches each
// fake by its real host name through libcurl's connect-to mapping, so the Host header, the
// TLS name check and the SigV4 scope are the ones production sees.
TEST(CloudDiscovery, ProductionHostNamesOverTls)
{
    // The certificate must cover each host name used below, since one chain serves the four fakes
    // and the client compares it with the name in the URL.
    torvane_testing::TestCa ca({ "api.digitalocean.com", "api.hetzner.cloud",
        "ec2.eu-west-3.amazonaws.com", "login.microsoftonline.com", "management.azure.com" });
    ASSERT_TRUE(ca.ok()) << ca.log();
    const torvane_testing::http::TlsFiles tls { ca.chain_file(), ca.key_file() };
    // Makes an entry in libcurl's form host:port:connect-host:connect-port. Connections meant for
    // port 443 of the host go to the fake's port on the loopback address, while the URL and the
    // TLS name stay unchanged.
    const auto map = [](const std::string& host, const Fake& fake) {
        return host + ":443:127.0.0.1:" + std::to_string(fake.port());
    };

    FakeDigitalOcean digitalocean("t", { droplet(1), droplet(2), droplet(3) }, tls);
    digitalocean.set_public_base("https://api.digitalocean.com");
    FakeHetzner hetzner("t", { R"({"id":5,"name":"h"})" }, tls);
    FakeEc2 ec2("eu-west-3", { "AKIDEXAMPLE", "secret", "" },
        { instance("i-1", "ami-1", "running") }, { { "ami-1", "debian-12" } }, tls);
    FakeAzure azure("t", "c", "s", "sub", { R"({"name":"vm"})", R"({"name":"vm2"})" },
        std::map<std::string, std::string> {}, tls);
    // The client reaches the fake under its public name, so the fake is told that origin in place
    // of its local address.
    azure.set_public_base("https://management.azure.com");

    Settings settings; // production's origins
    settings.ca_file = ca.ca_file();
    // Both Azure names lead to the same fake, which answers the sign-in as well as the management
    // requests.
    settings.connect_to = { map("api.digitalocean.com", digitalocean),
        map("api.hetzner.cloud", hetzner), ec2.connect_to(),
        map("login.microsoftonline.com", azure), map("management.azure.com", azure) };

    // Two pages of droplets: the next link names the production origin.
    tarvo_core::cloud::Settings paged = settings;
    // The link in the first answer has the same origin as the request, so it is followed although
    // the connection really goes to a local port. The second answer has no link, which ends the
    // paging.
    digitalocean.intercept([&](const Request& r, int number) -> std::optional<Response> {
        if (number == 1)
            return json_answer(R"({"droplets":[)" + droplet(1)
                + R"(],"links":{"pages":{"next":"https://api.digitalocean.com/v2/droplets?page=2&per_page=200"}}})");
        EXPECT_EQ(r.path, "/v2/droplets?page=2&per_page=200");
        return json_answer(R"({"droplets":[)" + droplet(2) + "]}");
    });
    const auto droplets = run({ DigitalOceanCredentials { SecretString("t") } }, paged);
    ASSERT_TRUE(droplets) << droplets.error().text();
    EXPECT_EQ(droplets->size(), 2u);
    // The Host header carries the production name, although the connection went to 127.0.0.1.
    EXPECT_EQ(digitalocean.requests().at(0).headers.at("host"), "api.digitalocean.com");

    const auto servers = run({ HetznerCredentials { SecretString("t") } }, settings);
    ASSERT_TRUE(servers) << servers.error().text();
    EXPECT_EQ(servers->size(), 1u);

    const auto instances = run(
        { AwsCredentials { "AKIDEXAMPLE", SecretString("secret"), SecretString(""), "eu-west-3" } },
        settings);
    ASSERT_TRUE(instances) << instances.error().text() << " / " << ec2.last_refusal();
    ASSERT_EQ(instances->size(), 1u);
    EXPECT_EQ(instances->front().username, "admin");

    const auto vms = run({ AzureCredentials { "t", "c", SecretString("s"), "sub" } }, settings);
    ASSERT_TRUE(vms) << vms.error().text();
    EXPECT_EQ(names(*vms), (std::vector<std::string> { "vm", "vm2" }));
    // The first request is the sign-in, and its scope follows the management origin, not the login
    // one.
    EXPECT_EQ(query_map(azure.requests().at(0).body).at("scope"),
        "https://management.azure.com/.default");

    // Without the tests' CA the fakes' certificates are not trusted.
    Settings untrusted = settings;
    // The connect-to mapping stays in place, so the client still reaches the fake and fails at the
    // certificate. That counts as a network error and not as a rejected token.
    untrusted.ca_file.clear();
    const auto refused = run({ HetznerCredentials { SecretString("t") } }, untrusted);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CloudError::Kind::Network);
}

} // namespace

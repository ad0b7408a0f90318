// Cloud discovery against the providers' own command-line clients, on the same local fakes
// over TLS in one run (no provider is reachable here):
// - EC2: 5,000 instances in 50 DescribeInstances pages with 250 distinct images; ours is one
//   `discover` (pages, then three DescribeImages chunks), the peer is `aws ec2
//   describe-instances` to the end followed by `aws ec2 describe-images` of the 250 ids;
// - Hetzner: 2,500 servers in 50 pages; ours is one `discover`, the peer `hcloud server list
//   -o json`.
// Prints both times and the ratio peer/ours (at least 1.0 is the target).

#include "testing/test_ca.hpp"

#include "tarvo-core/cloud/discover.hpp"
#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-core/tests/cloud_fakes.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace {

using namespace cloud_fakes;
using namespace tarvo_core::cloud;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_peer(const std::string& command)
{
    const auto start = Clock::now();
    if (std::system((command + " > /dev/null").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return seconds_since(start);
}

double run_ours(const Credentials& credentials, const Settings& settings, std::size_t expect)
{
    const auto start = Clock::now();
    std::promise<Discovered> done;
    auto result = done.get_future();
    asio::co_spawn(tarvo_core::runtime::handle().executor(), discover(&credentials, &settings),
        [&done](std::exception_ptr, Discovered value) { done.set_value(std::move(value)); });
    const auto found = result.get();
    const double took = seconds_since(start);
    if (!found || found->size() != expect) {
        std::fprintf(
            stderr, "discovery failed: %s\n", found ? "wrong count" : found.error().text().c_str());
        std::exit(1);
    }
    return took;
}

void report(const char* what, double ours, double peer, const char* peer_name)
{
    std::printf("%-8s ours %.3f s   %s %.3f s   ratio %s/ours %.2f\n", what, ours, peer_name, peer,
        peer_name, peer / ours);
}

} // namespace

int main()
{
    if (!std::getenv("TORVANE_BENCH_NO_PEERS")
        && (std::system("test -x /usr/bin/aws") != 0
            || std::system("test -x /usr/bin/hcloud") != 0)) {
        std::fprintf(stderr, "awscli and hcloud-cli are needed (scripts/install-deps --test)\n");
        return 2;
    }
    torvane_testing::TestCa ca({ "ec2.eu-west-3.amazonaws.com", "api.hetzner.cloud" });
    if (!ca.ok()) {
        std::fprintf(stderr, "%s\n", ca.log().c_str());
        return 1;
    }
    const torvane_testing::http::TlsFiles tls { ca.chain_file(), ca.key_file() };

    std::vector<std::string> pages(50);
    std::string image_ids;
    std::map<std::string, std::string> images;
    for (int i = 0; i < 5000; ++i) {
        const auto image = fmt::format("ami-{:08x}", i % 250);
        images[image] = i % 2 ? "ubuntu/images/hvm-ssd/ubuntu-noble-24.04" : "al2023-ami-2023.6";
        pages[static_cast<std::size_t>(i / 100)] += fmt::format(
            "<item><instanceId>i-{:017x}</instanceId><imageId>{}</imageId><instanceState><code>16</"
            "code>"
            "<name>running</name></instanceState><privateIpAddress>10.0.{}.{}</privateIpAddress>"
            "<ipAddress>198.51.{}.{}</ipAddress><placement><availabilityZone>eu-west-3a</"
            "availabilityZone>"
            "</placement><platformDetails>Linux/UNIX</platformDetails><keyName>ops</"
            "keyName><tagSet>"
            "<item><key>Name</key><value>web-{}</value></item><item><key>env</key><value>prod</"
            "value></item>"
            "</tagSet></item>",
            i, image, i / 256, i % 256, i / 256, i % 256, i);
    }
    for (const auto& [id, name] : images)
        image_ids += " " + id;
    FakeEc2 ec2("eu-west-3", { "AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "" },
        pages, images, tls);
    ec2.accept_local_host();

    std::vector<std::string> servers;
    for (int i = 1; i <= 2500; ++i)
        servers.push_back(fmt::format(
            R"({{"id":{},"name":"s{}","status":"running","created":"2024-01-01T00:00:00+00:00",
            "public_net":{{"ipv4":{{"ip":"198.51.{}.{}","blocked":false,"dns_ptr":""}},"ipv6":{{"ip":"2a01:4f8::/64"}},"floating_ips":[],"firewalls":[]}},
            "private_net":[],"server_type":{{"id":1,"name":"cx22","cores":2,"memory":4,"disk":40}},
            "datacenter":{{"id":1,"name":"fsn1-dc14","location":{{"id":1,"name":"fsn1"}}}},
            "image":{{"id":1,"type":"system","name":"debian-12","os_flavor":"debian","description":"Debian 12"}},
            "labels":{{"env":"prod"}},"volumes":[],"load_balancers":[],"protection":{{"delete":false,"rebuild":false}}}})",
            i, i, i / 256, i % 256));
    FakeHetzner hetzner("hz-token", servers, tls);

    Settings settings;
    settings.ca_file = ca.ca_file();
    settings.connect_to
        = { ec2.connect_to(), "api.hetzner.cloud:443:127.0.0.1:" + std::to_string(hetzner.port()) };

    const Credentials aws { AwsCredentials { "AKIDEXAMPLE",
        tarvo_base::SecretString("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"), {}, "eu-west-3" } };
    const double ours_ec2 = run_ours(aws, settings, 5000);
    const std::string aws_cli
        = "env -i PATH=/usr/bin:/bin HOME=/nonexistent AWS_CONFIG_FILE=/dev/null "
          "AWS_SHARED_CREDENTIALS_FILE=/dev/null AWS_ACCESS_KEY_ID=AKIDEXAMPLE "
          "AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY "
          "AWS_EC2_METADATA_DISABLED=true AWS_CA_BUNDLE="
        + ca.ca_file() + " /usr/bin/aws --region eu-west-3 --output json --endpoint-url "
        + ec2.local_base();
    const auto peer_start = Clock::now();
    run_peer(aws_cli + " ec2 describe-instances");
    run_peer(aws_cli + " ec2 describe-images --image-ids" + image_ids);
    const double peer_ec2 = seconds_since(peer_start);
    report("EC2", ours_ec2, peer_ec2, "aws");

    const Credentials hz { HetznerCredentials { tarvo_base::SecretString("hz-token") } };
    const double ours_hz = run_ours(hz, settings, 2500);
    const double peer_hz = run_peer(
        "env -i PATH=/usr/bin:/bin HOME=/nonexistent HCLOUD_CONFIG=/dev/null SSL_CERT_FILE="
        + ca.ca_file() + " HCLOUD_ENDPOINT=" + hetzner.local_base()
        + "/v1 HCLOUD_TOKEN=hz-token /usr/bin/hcloud server list -o json");
    report("Hetzner", ours_hz, peer_hz, "hcloud");
    return 0;
}

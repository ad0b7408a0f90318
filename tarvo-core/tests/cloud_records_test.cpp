/*
 * Feeds literal JSON answers to the readers for three cloud hosts and compares what comes back
 * with expected records or error texts. A body goes first through a read function, which yields
 * either a parsed record or an error, and then through to_server or condense, which flatten one
 * record into the fields that are checked. Tables of bodies and expected texts cover the error
 * cases, with outcome() cutting off the position so that rows need not count columns. The tests
 * share no state and do not depend on their order.
 */
#include "tarvo-core/cloud/azure.hpp"
#include "tarvo-core/cloud/digitalocean.hpp"
#include "tarvo-core/cloud/hetzner.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tarvo_core::cloud;

// The reader's failure without its position, or "ok".
template <typename R> std::string outcome(const R& read)
{
    if (read)
        return "ok";
    const auto& text = read.error();
    return text.substr(0, text.rfind(" at line "));
}

// Absent keys fall back to defaults and unknown keys are skipped, but a droplet must have an id.
// One bad droplet fails the whole listing: in the row whose second droplet has no id, the valid
// first one is not returned either.
TEST(DigitalOceanRecords, ReadsWhatTheTablesNameAndFailsAsAWhole)
{
    // An array stands for a struct by position, hence the "invalid length" rows. For the id, -1 is
    // an integer out of range and so an invalid value, while 1.5 and "7" are invalid types.
    // 18446744073709551615 is 2^64 - 1, the largest u64, and must still be read.
    const std::pair<const char*, const char*> cases[] = {
        { "{}", "ok" },
        { "[]", "ok" },
        { R"({"droplets":[{"id":7,"extra":{"a":[{"b":1}]}}]})", "ok" },
        { R"({"droplets":[{"id":1,"name":"a"},{"name":"no id"}]})", "missing field `id`" },
        { R"({"droplets":[],"droplets":[]})", "duplicate field `droplets`" },
        { R"({"links":{"pages":null}})", "invalid type: null, expected struct Pages" },
        { R"({"links":{"pages":[]}})", "invalid length 0, expected struct Pages with 1 element" },
        { R"({"droplets":[[]]})", "invalid length 0, expected struct Droplet with 7 elements" },
        { R"({"droplets":[{"id":1,"name":null}]})", "invalid type: null, expected a string" },
        { R"({"droplets":[{"id":-1}]})", "invalid value: integer `-1`, expected u64" },
        { R"({"droplets":[{"id":1.5}]})", "invalid type: floating point `1.5`, expected u64" },
        { R"({"droplets":[{"id":"7"}]})", "invalid type: string \"7\", expected u64" },
        { R"({"droplets":[{"id":18446744073709551615}]})", "ok" },
        { R"({} x)", "trailing characters" },
        { "", "EOF while parsing a value" },
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed body tells which row
    // failed.
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(outcome(digitalocean::read_listing(body)), expected) << body;
}

// A droplet with nothing but an id must still give a usable server: the name falls back to the id
// in decimal, and address and status stay empty. A null next link reads as no link, which ends the
// paging.
TEST(DigitalOceanRecords, DefaultsAndTheNextLink)
{
    auto bare
        = digitalocean::read_listing(R"({"droplets":[{"id":7}],"links":{"pages":{"next":null}}})");
    // ASSERT leaves the test here on failure, because the lines below dereference the listing and
    // index its first droplet.
    ASSERT_TRUE(bare) << bare.error();
    ASSERT_EQ(bare->droplets.size(), 1u);
    const auto s = digitalocean::to_server(bare->droplets[0]);
    EXPECT_EQ(s.id, "7");
    EXPECT_EQ(s.name, "7");
    EXPECT_EQ(s.address, "");
    EXPECT_EQ(s.status, "");
    EXPECT_FALSE(bare->next);
    // The droplets key is absent on purpose, since a link must be read without it. The URL must
    // come back unchanged, query included.
    auto linked = digitalocean::read_listing(
        R"({"links":{"pages":{"next":"https://api.digitalocean.com/v2/droplets?page=2&per_page=200"}}})");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->next, "https://api.digitalocean.com/v2/droplets?page=2&per_page=200");
}

// Checks which of a droplet's addresses is chosen and how its status is translated.
TEST(DigitalOceanRecords, ServerMapping)
{
    struct Case {
        const char* droplet;
        const char* address;
        const char* status;
        bool running;
    };
    // A public IPv4 address wins over a private one listed earlier, and a public IPv6 address wins
    // over a private IPv4. The first public entry counts even when its text is empty, so droplet 3
    // gets "" and not 203.0.113.9. An entry without a type is still used when there is nothing
    // better. The status match is exact: "active" becomes "running", while "Active" passes through
    // and does not count as running.
    const Case cases[] = {
        { R"({"id":1,"status":"active","networks":{"v4":[{"ip_address":"10.0.0.2","type":"private"},{"ip_address":"203.0.113.5","type":"public"}]}})",
            "203.0.113.5", "running", true },
        { R"({"id":2,"status":"Active","networks":{"v4":[{"ip_address":"10.0.0.2","type":"private"}],"v6":[{"ip_address":"2001:db8::2","type":"public"}]}})",
            "2001:db8::2", "Active", false },
        { R"({"id":3,"status":"off","networks":{"v4":[{"ip_address":"","type":"public"},{"ip_address":"203.0.113.9","type":"public"}]}})",
            "", "off", false },
        { R"({"id":4,"networks":{"v4":[{"ip_address":"10.1.1.1"}]}})", "10.1.1.1", "", false },
    };
    for (const auto& c : cases) {
        // The rows hold a bare droplet, so it is wrapped into a listing here. The std::string is
        // needed because two character pointers cannot be added.
        auto listing
            = digitalocean::read_listing(std::string(R"({"droplets":[)") + c.droplet + "]}");
        ASSERT_TRUE(listing) << listing.error();
        const auto s = digitalocean::to_server(listing->droplets.at(0));
        EXPECT_EQ(s.address, c.address) << c.droplet;
        EXPECT_EQ(s.status, c.status) << c.droplet;
        EXPECT_EQ(s.running, c.running) << c.droplet;
        EXPECT_EQ(s.username, "root");
    }
}

// Pins down where null is allowed: image, ipv4 and ipv6 accept it, while public_net, datacenter
// and labels must be left out or have their proper type.
TEST(HetznerRecords, ReadsWhatTheTablesNameAndFailsAsAWhole)
{
    // 4294967296 is 2^32, one more than a u32 holds, so it is an invalid value. 2.0 is refused by
    // type although it is a whole number. In the row with [null], the null fills the first of two
    // positions and the second is missing, hence length 1.
    const std::pair<const char*, const char*> cases[] = {
        { "{}", "ok" },
        { "[]", "ok" },
        { R"({"servers":[{"id":3,"image":null,"public_net":{"ipv4":null,"ipv6":null}}]})", "ok" },
        { R"({"servers":[{"id":3,"public_net":null}]})",
            "invalid type: null, expected struct PublicNet" },
        { R"({"servers":[{"id":3,"datacenter":null}]})",
            "invalid type: null, expected struct Datacenter" },
        { R"({"servers":[{"id":3,"labels":null}]})", "invalid type: null, expected a map" },
        { R"({"servers":[{"id":3,"public_net":[]}]})",
            "invalid length 0, expected struct PublicNet with 2 elements" },
        { R"({"servers":[{"id":3,"public_net":[null]}]})",
            "invalid length 1, expected struct PublicNet with 2 elements" },
        { R"({"meta":{"pagination":[]}})",
            "invalid length 0, expected struct Pagination with 1 element" },
        { R"({"servers":[[]]})", "invalid length 0, expected struct Server with 7 elements" },
        { R"({"meta":{"pagination":{"next_page":4294967296}}})",
            "invalid value: integer `4294967296`, expected u32" },
        { R"({"meta":{"pagination":{"next_page":-1}}})",
            "invalid value: integer `-1`, expected u32" },
        { R"({"meta":{"pagination":{"next_page":2.0}}})",
            "invalid type: floating point `2.0`, expected u32" },
        { R"({"servers":[],"servers":[]})", "duplicate field `servers`" },
        { R"({"servers":[{"id":1,"name":"a"},{"name":"b"}]})", "missing field `id`" },
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(outcome(hetzner::read_listing(body)), expected) << body;
}

TEST(HetznerRecords, ServerMapping)
{
    // Server 1 has an empty name, no IPv4, a repeated label and a label that is not a string.
    // Server 2 has both address families and no image. Server 3 has an empty IPv4 text, which must
    // count as no address.
    auto listing = hetzner::read_listing(R"({"servers":[
        {"id":1,"name":"","status":"running","public_net":{"ipv4":null,"ipv6":{"ip":"2001:db8:1::/64"}},
         "labels":{"team":"","env":"prod","n":3,"env":"staging"},"image":{"os_flavor":"ubuntu","description":"Ubuntu 24.04"}},
        {"id":2,"status":"off","public_net":{"ipv4":{"ip":"198.51.100.4"},"ipv6":{"ip":"2001:db8:2::/64"}}},
        {"id":3,"public_net":{"ipv4":{"ip":""},"ipv6":{"ip":"2001:db8:3::9"}}}
    ],"meta":{"pagination":{"next_page":2}}})");
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(listing->next_page, 2u);
    const auto a = hetzner::to_server(listing->servers[0]);
    EXPECT_EQ(a.name, "1");
    // With no IPv4 address, the IPv6 network gives the address: the prefix length is dropped and
    // host 1 is added, so 2001:db8:1::/64 becomes 2001:db8:1::1.
    EXPECT_EQ(a.address, "2001:db8:1::1");
    // The tags come out sorted. The later "env" replaces the earlier one, and a label with an
    // empty or non-string value is reduced to its key, as "team" and "n" show.
    EXPECT_EQ(a.tags, (std::vector<std::string> { "env=staging", "n", "team" }));
    EXPECT_EQ(a.os_hint, "ubuntu");
    EXPECT_TRUE(a.running);
    const auto b = hetzner::to_server(listing->servers[1]);
    EXPECT_EQ(b.address, "198.51.100.4");
    EXPECT_FALSE(b.running);
    EXPECT_EQ(b.os_hint, std::nullopt);
    // An IPv6 text without a prefix length is already a host address and stays as it is.
    EXPECT_EQ(hetzner::to_server(listing->servers[2]).address, "2001:db8:3::9");
    EXPECT_EQ(hetzner::ipv6_host("2a01:4f8:c17:1234::/64"), "2a01:4f8:c17:1234::1");
}

// Covers the order in which an answer is judged: a non-empty token wins even beside an error, then
// the error fields decide, and an answer with neither is reported as having no token.
TEST(AzureRecords, ParseToken)
{
    struct Case {
        const char* body;
        const char* outcome; // the token, or the error's text
    };
    // Three error codes mean rejected credentials, and they match by exact case, so
    // "Invalid_Client" is reported as plain text. For other errors the description is preferred
    // over the code. An empty error is still an error, which leaves nothing after "400: ". In
    // array form all three positions must be filled, though null will do for the last two.
    const Case cases[] = {
        { R"({"token_type":"Bearer","expires_in":3599,"access_token":"abc"})", "abc" },
        { R"({"access_token":""})", "The API answered 400: no token in the answer" },
        { "{}", "The API answered 400: no token in the answer" },
        { R"({"access_token":null})", "The API answered 400: no token in the answer" },
        { R"({"access_token":"tok","error":"invalid_client"})", "tok" },
        { R"({"error":"invalid_client","error_description":"AADSTS7000215"})",
            "The token was rejected" },
        { R"({"error":"invalid_grant"})", "The token was rejected" },
        { R"({"error":"unauthorized_client"})", "The token was rejected" },
        { R"({"error":"Invalid_Client"})", "The API answered 400: Invalid_Client" },
        { R"({"error":"temporarily_unavailable","error_description":"try later"})",
            "The API answered 400: try later" },
        { R"({"error":""})", "The API answered 400: " },
        { R"({"error_description":"x"})", "The API answered 400: x" },
        { "<html>", "Could not read the answer: expected value at line 1 column 1" },
        { "", "Could not read the answer: EOF while parsing a value at line 1 column 0" },
        { R"(["tok"])",
            "Could not read the answer: invalid length 1, expected struct TokenResponse with 3 "
            "elements at line 1 column 7" },
        { R"(["tok",null,null])", "tok" },
    };
    for (const auto& c : cases) {
        const auto token = azure::parse_token(c.body);
        // This error is an object with text(), not a string, so outcome() does not fit and the
        // expected texts include the position.
        EXPECT_EQ(token ? *token : token.error().text(), c.outcome) << c.body;
    }
    // A token of the wrong type and text after the document must fail too; the wording is left
    // open.
    EXPECT_FALSE(azure::parse_token(R"({"access_token":5})"));
    EXPECT_FALSE(azure::parse_token(R"({"access_token":"a"} x)"));
}

TEST(AzureRecords, ListingsAndResources)
{
    // The length in these errors is not the number of elements present: an empty array gives 1 for
    // the listing and 3 for the properties. Null is accepted for nextLink and instanceView but not
    // for value, osProfile or tags.
    const std::pair<const char*, const char*> listings[] = {
        { "{}", "ok" },
        { R"({"value":[],"nextLink":null})", "ok" },
        { R"({"value":null})", "invalid type: null, expected a sequence" },
        { "[]", "invalid length 1, expected struct VmListing with 2 elements" },
        { R"({"value":[{"properties":[]}]})",
            "invalid length 3, expected struct VmProperties with 4 elements" },
        { R"({"value":[{"properties":{"osProfile":null}}]})",
            "invalid type: null, expected struct OsProfile" },
        { R"({"value":[{"tags":null}]})", "invalid type: null, expected a map" },
        { R"({"value":[{"properties":{"instanceView":null}}]})", "ok" },
        { R"({"nextLink":"a","nextLink":"b"})", "duplicate field `nextLink`" },
    };
    for (const auto& [body, expected] : listings)
        EXPECT_EQ(outcome(azure::read_vm_listing(body)), expected) << body;

    // The first machine is empty to exercise the defaults. Keys match by exact case, so "NextLink"
    // is skipped as unknown and the page has no next link.
    auto page
        = azure::read_vm_listing(R"({"value":[{},{"id":"/s/vm2","name":"vm2","tags":{"b":"2","a":1},
        "properties":{"osProfile":{"adminUsername":"ops"},"networkProfile":{"networkInterfaces":[{"id":""},{"id":"/n1"}]},
        "storageProfile":{"imageReference":{"publisher":"Canonical","offer":"ubuntu-24_04-lts","sku":"server"},"osDisk":{"osType":"Linux"}},
        "instanceView":{"statuses":[{"code":"ProvisioningState/succeeded"},{"code":"PowerState/deallocated"}]}}}],
        "NextLink":"ignored"})");
    ASSERT_TRUE(page) << page.error();
    EXPECT_FALSE(page->next_link);
    const auto empty = azure::condense(page->value[0]);
    // Publisher, offer, sku and system type are joined by single spaces even when empty, so four
    // empty parts leave three spaces.
    EXPECT_EQ(empty.os_text, "   ");
    EXPECT_FALSE(empty.power_state);
    const auto vm = azure::condense(page->value[1]);
    EXPECT_EQ(vm.tags, (std::vector<std::string> { "a", "b=2" }));
    // The interface with an empty id is dropped, so no request needs to be made for it.
    EXPECT_EQ(vm.nic_ids, (std::vector<std::string> { "/n1" }));
    // The provisioning status comes first in the list and must be passed over.
    EXPECT_EQ(vm.power_state, "PowerState/deallocated");
    EXPECT_EQ(vm.os_text, "Canonical ubuntu-24_04-lts server Linux");

    EXPECT_EQ(outcome(azure::read_nic(R"({"properties":{"ipConfigurations":[null]}})")),
        "invalid type: null, expected struct IpConfiguration");
    // Of four configurations, the second yields a private address and the fourth a public address
    // id. The first is empty, and the third has a key in the wrong case and a public address
    // without an id, so neither adds anything.
    auto nic = azure::read_nic(R"({"properties":{"ipConfigurations":[{},
        {"properties":{"privateIPAddress":"10.0.0.4","publicIPAddress":null}},
        {"properties":{"privateipaddress":"skipped","publicIPAddress":{}}},
        {"properties":{"publicIPAddress":{"id":"/ip1"}}}]}})");
    ASSERT_TRUE(nic) << nic.error();
    const auto condensed = azure::condense(*nic);
    EXPECT_EQ(condensed.private_ips, (std::vector<std::string> { "10.0.0.4" }));
    EXPECT_EQ(condensed.public_ip_ids, (std::vector<std::string> { "/ip1" }));
    EXPECT_EQ(outcome(azure::read_public_ip(R"({"properties":[]})")),
        "invalid length 0, expected struct PublicIpProperties with 1 element");
    auto ip = azure::read_public_ip(R"({"properties":{"ipAddress":null}})");
    ASSERT_TRUE(ip);
    EXPECT_FALSE(ip->ip_address);
}

TEST(CloudRecords, NestingBeyondTheLimitFailsOnlyInReadValues)
{
    // Builds arrays inside one another: nested(2) gives "[[]]".
    auto nested = [](int levels) {
        return std::string(static_cast<std::size_t>(levels), '[')
            + std::string(static_cast<std::size_t>(levels), ']');
    };
    // The labels object is the fourth level: its values may nest to the 127th.
    EXPECT_EQ(outcome(hetzner::read_listing(
                  R"({"servers":[{"id":1,"labels":{"k":)" + nested(123) + "}}]}")),
        "ok");
    // One level more: 4 + 124 makes 128, past the limit that 4 + 123 = 127 just meets.
    EXPECT_EQ(outcome(hetzner::read_listing(
                  R"({"servers":[{"id":1,"labels":{"k":)" + nested(124) + "}}]}")),
        "recursion limit exceeded");
    // A skipped key's value may be deeper.
    EXPECT_EQ(
        outcome(hetzner::read_listing(R"({"servers":[{"id":1,"other":)" + nested(300) + "}]}")),
        "ok");
}

TEST(AzureRecords, ResourceIdsThatWouldLeaveTheEndpointAreRefused)
{
    const std::pair<const char*, bool> cases[] = {
        { "/subscriptions/s/resourceGroups/g/providers/Microsoft.Network/networkInterfaces/nic1",
            true },
        { "subscriptions/s/nic", false },
        { "//evil.example/x", false },
        { "@evil.example/x", false },
        { "/x?api-version=1", false },
        { "/x#frag", false },
        { "/x\\y", false },
        { "/a@b", false },
    };
    for (const auto& [id, usable] : cases)
        EXPECT_EQ(azure::usable_resource_id(id), usable) << id;
}

} // namespace

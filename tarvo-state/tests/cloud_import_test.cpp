#include "tarvo-state/hosts/cloud_import.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::cloud_import;
namespace model = tarvo_core::model;

DiscoveredServer server(std::string name, std::string address, bool running = true)
{
    DiscoveredServer s;
    s.name = std::move(name);
    s.address = std::move(address);
    s.running = running;
    s.username = "root";
    return s;
}

model::Host host(std::string name, std::string addr, std::uint16_t port = 22)
{
    model::Host h;
    h.id = model::HostId::new_v4();
    h.name = std::move(name);
    h.addr = std::move(addr);
    h.port = port;
    return h;
}

TEST(CloudImport, RowsAreSortedMarkedAndTicked)
{
    std::vector<model::Host> vault { host("x", "10.0.0.9"), host("y", "10.0.0.8", 2222),
        host("Named", "") };
    auto out = rows(vault,
        { server("b", "10.0.0.1"), server("A", "10.0.0.9"), server("a", "10.0.0.8"),
            server("named", ""), server("c", "10.0.0.2", false) });
    std::vector<std::string> names;
    for (const auto& r : out)
        names.push_back(r.server.name);
    EXPECT_EQ(names, (std::vector<std::string> { "A", "a", "b", "c", "named" }));
    EXPECT_TRUE(out[0].in_vault); // same address, port 22
    EXPECT_EQ(out[0].existing, vault[0].id);
    EXPECT_FALSE(out[0].selected);
    EXPECT_FALSE(out[1].in_vault); // that host listens on 2222
    EXPECT_TRUE(out[1].selected);
    EXPECT_FALSE(out[3].selected); // stopped
    EXPECT_TRUE(out[4].in_vault); // no address: matched by name
}

TEST(CloudImport, TickedRowsBecomeHosts)
{
    auto s = server("web", "203.0.113.5", false);
    s.region = "fra1";
    s.tags = { "web", " Web ", "" };
    s.os_hint = "ubuntu";
    auto blank_region = server("db", "203.0.113.6");
    blank_region.region = "  ";
    std::vector<Row> table
        = rows({}, { s, blank_region, server("noaddr", ""), server("dup", "198.51.100.1") });
    for (auto& r : table)
        r.selected = true;
    table[1].in_vault = true; // "dup": marked in the vault meanwhile
    auto key = model::KeyId::new_v4();
    auto group = model::GroupId::new_v4();
    auto made = to_hosts(table, Provider::DigitalOcean, key, group);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].name, "db");
    EXPECT_EQ(made[0].tags, (std::vector<std::string> { "digitalocean" }));
    EXPECT_EQ(made[1].tags, (std::vector<std::string> { "digitalocean", "fra1", "web" }));
    EXPECT_EQ(made[1].port, 22);
    EXPECT_EQ(made[1].user, "root");
    EXPECT_EQ(made[1].os_hint, "ubuntu");
    EXPECT_EQ(made[1].group, group);
    EXPECT_EQ(made[1].auth, (model::HostAuth { model::HostAuth::Key { key } }));
    EXPECT_EQ(
        to_hosts(table, Provider::Aws, std::nullopt, std::nullopt)[0].auth, model::HostAuth {});
    EXPECT_EQ(provider_name(Provider::Hetzner), "Hetzner Cloud");
}

TEST(CloudImport, KeyPickerRowsFollowTheFilterAndTheChoice)
{
    std::vector<model::SshKey> keys(3);
    const std::vector<std::pair<std::string, std::optional<model::KeyType>>> made {
        { "laptop", model::KeyType::Ed25519 }, { "old box", model::KeyType::Rsa },
        { "imported", std::nullopt }
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i].id = model::KeyId::new_v4();
        keys[i].name = made[i].first;
        keys[i].key_type = made[i].second;
    }
    auto labels = [](const std::vector<tarvo_state::picker::PickerRow>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.label + (r.detail ? "/" + *r.detail : "") + (r.current ? "*" : ""));
        return out;
    };
    using List = std::vector<std::string>;
    const std::string none(NO_KEY);
    struct Case {
        std::string filter;
        std::optional<std::size_t> chosen;
        List rows;
    };
    const std::vector<Case> cases {
        { "", std::nullopt, { none + "*", "laptop/ED25519", "old box/RSA", "imported/KEY" } },
        { "", 1, { none, "laptop/ED25519", "old box/RSA*", "imported/KEY" } },
        { "rsa", std::nullopt, { "old box/RSA" } }, // the no-key row does not match
        { "PASSWORD", std::nullopt, { none + "*" } },
        { "key", std::nullopt, { none + "*", "imported/KEY" } },
        { "zzz", std::nullopt, {} },
    };
    for (const auto& c : cases) {
        std::optional<model::KeyId> chosen;
        if (c.chosen)
            chosen = keys[*c.chosen].id;
        EXPECT_EQ(labels(key_rows(&keys, chosen, c.filter)), c.rows) << c.filter;
    }
    EXPECT_EQ(labels(key_rows(nullptr, std::nullopt, "")), List { none + "*" });
    const auto pick = key_rows(&keys, std::nullopt, "laptop");
    ASSERT_EQ(pick.size(), 1u);
    EXPECT_EQ(pick[0].choice.as<model::KeyTag>(), keys[0].id);

    // The field's label: the chosen key, or no key when it is gone from the vault.
    EXPECT_EQ(key_label(&keys, keys[1].id), "old box");
    EXPECT_EQ(key_label(&keys, model::KeyId::new_v4()), none);
    EXPECT_EQ(key_label(&keys, std::nullopt), none);
}

TEST(CloudImport, TheRegionMenuMarksTheTypedRegion)
{
    EXPECT_EQ(AWS_REGIONS.front(), "us-east-1");
    EXPECT_EQ(AWS_REGIONS.back(), "af-south-1");
    EXPECT_EQ(region_row("eu-west-3"), 7u);
    EXPECT_EQ(region_row("  us-east-1\t"), 0u);
    EXPECT_EQ(region_row("EU-WEST-3"), std::nullopt); // the menu's names are exact
    EXPECT_EQ(region_row("mars-north-1"), std::nullopt);
    EXPECT_EQ(region_row(""), std::nullopt);
}

} // namespace

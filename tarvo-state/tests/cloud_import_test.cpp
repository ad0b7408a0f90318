/*
 * Checks the path from the servers a cloud provider lists to host records for the vault. rows()
 * compares the discovered servers with the vault's hosts and sets the first ticks, toggle_row()
 * and select_all() change them, and to_hosts() turns the ticked rows into hosts. Further cases
 * cover the texts and menus around that table: the key picker, the region menu, row tags, button
 * labels and the provider's group. Ids are random, so the expectations compare them with the id of
 * a record built in the same test.
 */
#include "tarvo-state/hosts/cloud_import.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::cloud_import;
namespace model = tarvo_core::model;

// The user name set here comes back later as the host's user and as the "root@" in front of a
// row's address.
DiscoveredServer server(std::string name, std::string address, bool running = true)
{
    DiscoveredServer s;
    s.name = std::move(name);
    s.address = std::move(address);
    s.running = running;
    s.username = "root";
    return s;
}

// The default port matters for matching: a host at the server's address but on another port does
// not count as that server.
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
    // "Named" is capitalised here and the server "named" is not, so the match by name has to
    // ignore case.
    std::vector<model::Host> vault { host("x", "10.0.0.9"), host("y", "10.0.0.8", 2222),
        host("Named", "") };
    auto out = rows(vault,
        { server("b", "10.0.0.1"), server("A", "10.0.0.9"), server("a", "10.0.0.8"),
            server("named", ""), server("c", "10.0.0.2", false) });
    std::vector<std::string> names;
    for (const auto& r : out)
        names.push_back(r.server.name);
    // The servers went in as b, A, a, named, c, so the indexes below refer to the sorted rows and
    // not to that order.
    EXPECT_EQ(names, (std::vector<std::string> { "A", "a", "b", "c", "named" }));
    EXPECT_TRUE(out[0].in_vault); // same address, port 22
    // The row keeps the id of the host it matched. The names differ, A against x, so the address
    // decided.
    EXPECT_EQ(out[0].existing, vault[0].id);
    EXPECT_FALSE(out[0].selected);
    EXPECT_FALSE(out[1].in_vault); // that host listens on 2222
    EXPECT_TRUE(out[1].selected);
    EXPECT_FALSE(out[3].selected); // stopped
    EXPECT_TRUE(out[4].in_vault); // no address: matched by name
}

TEST(CloudImport, TickedRowsBecomeHosts)
{
    // A stopped server starts without a tick, but once ticked it is imported like a running one.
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
    // Sorted by name the rows are db, dup, noaddr, web, which puts "dup" at index 1.
    table[1].in_vault = true; // "dup": marked in the vault meanwhile
    auto key = model::KeyId::new_v4();
    auto group = model::GroupId::new_v4();
    auto made = to_hosts(table, Provider::DigitalOcean, key, group);
    // Four rows are ticked but two hosts come out: "dup" is skipped because it is in the vault and
    // "noaddr" because it has no address.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].name, "db");
    // A region of spaces adds no tag, which leaves the provider's tag alone.
    EXPECT_EQ(made[0].tags, (std::vector<std::string> { "digitalocean" }));
    // The provider's tag comes first, then the region, then the server's own tags. " Web " trimmed
    // and compared without case repeats "web", and the empty tag is dropped.
    EXPECT_EQ(made[1].tags, (std::vector<std::string> { "digitalocean", "fra1", "web" }));
    EXPECT_EQ(made[1].port, 22);
    EXPECT_EQ(made[1].user, "root");
    EXPECT_EQ(made[1].os_hint, "ubuntu");
    EXPECT_EQ(made[1].group, group);
    EXPECT_EQ(made[1].auth, (model::HostAuth { model::HostAuth::Key { key } }));
    // With no key chosen the host gets the default authentication, not a key entry without an id.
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
        // Folds a row into one string, label, then "/" and the detail, then "*" for the current
        // choice, so that a whole menu compares as a list.
        for (const auto& r : rows)
            out.push_back(r.label + (r.detail ? "/" + *r.detail : "") + (r.current ? "*" : ""));
        return out;
    };
    using List = std::vector<std::string>;
    const std::string none(NO_KEY);
    struct Case {
        std::string filter;
        // An index into keys, because the ids are random and exist only once the test runs.
        std::optional<std::size_t> chosen;
        List rows;
    };
    // The filter ignores case and reads the detail as well as the name: "rsa" finds "old box" by
    // its type, and "key" finds "imported" because a key without a type shows KEY.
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
    // Without a key list the menu still offers the no-key row, marked as the current choice.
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
    // Spaces and tabs around the typed region are trimmed before the comparison, unlike
    // differences in case.
    EXPECT_EQ(region_row("  us-east-1\t"), 0u);
    EXPECT_EQ(region_row("EU-WEST-3"), std::nullopt); // the menu's names are exact
    EXPECT_EQ(region_row("mars-north-1"), std::nullopt);
    EXPECT_EQ(region_row(""), std::nullopt);
}

TEST(CloudImport, RowTextsAndTicks)
{
    auto in_vault = server("a", "10.0.0.1");
    auto no_address = server("b", "");
    auto placed = server("c", "10.0.0.3");
    placed.region = "fra1";
    placed.status = "active";
    auto bare = server("d", "10.0.0.4");
    bare.username.clear();
    bare.status = "off";
    // The braces give the server, whether it is in the vault, the matched host's id and the tick.
    // Only the third row starts ticked.
    std::vector<Row> table { { in_vault, true, {}, false }, { no_address, false, {}, false },
        { placed, false, {}, true }, { bare, false, {}, false } };
    struct Case {
        std::string address, tag;
        bool selectable;
    };
    // An empty address gives an empty text without a lone "root@", and an empty user drops the
    // "root@". Without a region the tag is the status alone, with no dot.
    const Case want[] = { { "root@10.0.0.1", "In vault", false }, { "", "No address", false },
        { "root@10.0.0.3", "fra1 \u00B7 active", true }, { "10.0.0.4", "off", true } };
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(row_address(table[i].server), want[i].address) << i;
        EXPECT_EQ(row_tag(table[i]), want[i].tag) << i;
        EXPECT_EQ(selectable(table[i]), want[i].selectable) << i;
    }

    // The table is captured by reference, so a call reads the ticks as they stand at that moment.
    auto checked = [&] {
        std::vector<bool> out;
        for (const auto& r : table)
            out.push_back(r.selected);
        return out;
    };
    EXPECT_EQ(ticks(table).checked, 1u);
    // Rows 2 and 3 can be chosen. With one of them ticked the button still offers to select all,
    // and it changes once both are.
    EXPECT_EQ(ticks(table).choosable, 2u);
    EXPECT_EQ(select_all_label(ticks(table)), "Select all");
    // Rows in the vault or without an address never take a tick.
    EXPECT_FALSE(toggle_row(table, 0));
    EXPECT_FALSE(toggle_row(table, 1));
    // An index past the four rows is refused like a row that cannot be chosen.
    EXPECT_FALSE(toggle_row(table, 9));
    EXPECT_TRUE(toggle_row(table, 3));
    EXPECT_EQ(checked(), (std::vector<bool> { false, false, true, true }));
    EXPECT_EQ(select_all_label(ticks(table)), "Select none");
    select_all(table); // all ticked: untick them
    EXPECT_EQ(checked(), (std::vector<bool> { false, false, false, false }));
    table[0].selected = true; // a stale tick on a row the vault has is taken off too
    // The stale tick does not count as "all ticked", since no choosable row has one. So rows 2 and
    // 3 gain a tick while row 0 loses its own.
    select_all(table);
    EXPECT_EQ(checked(), (std::vector<bool> { false, false, true, true }));
    // With nothing to choose there is no label at all.
    EXPECT_EQ(select_all_label({ 0, 0 }), std::nullopt);

    const std::pair<std::size_t, const char*> labels[]
        = { { 0, "Import hosts" }, { 1, "Import 1 host" }, { 12, "Import 12 hosts" } };
    for (const auto& [n, label] : labels)
        EXPECT_EQ(import_label(n), label);
}

TEST(CloudImport, ProviderTextsAndGroup)
{
    struct Case {
        Provider provider;
        const char* results;
        const char* none;
        const char* incomplete;
    };
    const Case cases[] = {
        { Provider::Aws, "3 INSTANCES", "AWS lists no instances for these credentials.",
            "Fill in the access key, the secret and the region." },
        { Provider::DigitalOcean, "3 DROPLETS",
            "DigitalOcean lists no droplets for these credentials.", "Paste an API token first." },
        { Provider::Azure, "3 VIRTUAL MACHINES",
            "Azure lists no virtual machines for these credentials.",
            "Fill in the tenant, client, secret and subscription." },
        { Provider::Hetzner, "3 SERVERS", "Hetzner Cloud lists no servers for these credentials.",
            "Paste an API token first." },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(results_label(c.provider, 3), c.results);
        EXPECT_EQ(no_rows_message(c.provider), c.none);
        EXPECT_EQ(incomplete_message(c.provider), c.incomplete);
    }
    EXPECT_EQ(fetching_message(Provider::Aws), "Fetching instances from AWS\u2026");

    std::vector<model::Group> groups(2);
    groups[0].id = model::GroupId::new_v4();
    groups[0].name = "web";
    groups[1].id = model::GroupId::new_v4();
    groups[1].name = " aws ";
    // " aws " matches AWS once trimmed and compared without case. The result points into groups,
    // so it is valid only while that vector is left unchanged.
    EXPECT_EQ(provider_group(groups, Provider::Aws), &groups[1]);
    EXPECT_EQ(provider_group(groups, Provider::Azure), nullptr);
    // The label shows the group's name as stored, spaces included, although the match ignored
    // them.
    EXPECT_EQ(provider_group_label(&groups, Provider::Aws), "Group \u201c aws \u201d");
    EXPECT_EQ(
        provider_group_label(&groups, Provider::Hetzner), "Create group \u201cHetzner Cloud\u201d");
    EXPECT_EQ(provider_group_label(nullptr, Provider::Aws), "Create group \u201cAWS\u201d");
}

} // namespace

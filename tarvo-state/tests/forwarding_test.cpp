/*
 * Checks the plain rules behind port forwarding, without a network or a window: reading ports,
 * turning a stored rule into a draft, a tunnel spec and a route text, telling which rules are
 * live, and arranging the list. A small vault supplies one rule of each kind. For the list, rules
 * are first filtered by query and group, and the result is then cut into sections. Both steps pass
 * pointers to the vault's own rules, so the vault must stay unchanged while they are in use.
 */
#include "tarvo-state/forwarding/forwarding.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::forwarding;
using tarvo_state::app_state::VaultData;

ForwardRule rule(std::string label, ForwardKind kind, std::uint16_t listen, HostId via,
    std::string dest = "", std::uint16_t dest_port = 0)
{
    ForwardRule r;
    r.id = ForwardId::new_v4();
    r.label = std::move(label);
    r.kind = kind;
    r.listen_port = listen;
    r.via_host = via;
    r.dest_host = std::move(dest);
    r.dest_port = dest_port;
    return r;
}

struct Fixture {
    Fixture()
    {
        data.groups = { { GroupId::new_v4(), "Prod", "#e06c75", 0 },
            { GroupId::new_v4(), "Empty", "#000000", 1 } };
        Host web;
        web.id = HostId::new_v4();
        web.name = "Web-1";
        web.group = data.groups[0].id;
        Host plain;
        plain.id = HostId::new_v4();
        plain.name = "plain";
        data.hosts = { web, plain };
        // Each rule carries an edge case: the first has a blank destination, the second goes
        // through a host without a group, and the third names a host that is not in the vault.
        data.forward_rules = { rule("pg", ForwardKind::Local, 8080, web.id, " ", 80),
            rule("back", ForwardKind::Remote, 9000, plain.id, "db", 5432),
            rule("socks", ForwardKind::Dynamic, 1080, HostId::new_v4()) };
    }
    VaultData data;
};

TEST(Forwarding, PortFields)
{
    // Spaces around the number and a leading plus are accepted, a space inside is not. 65535 is
    // the largest port, and 0 is refused although it would fit the type.
    const std::pair<const char*, std::optional<std::uint16_t>> cases[]
        = { { " 22 ", 22 }, { "+443", 443 }, { "65535", 65535 }, { "0", std::nullopt },
              { "65536", std::nullopt }, { "-1", std::nullopt }, { "+", std::nullopt },
              { "", std::nullopt }, { "8 0", std::nullopt }, { "80a", std::nullopt } };
    for (const auto& [text, port] : cases)
        EXPECT_EQ(parse_port(text), port) << text;
}

TEST(Forwarding, DraftTunnelAndRoute)
{
    Fixture f;
    const auto& local = f.data.forward_rules[0];
    auto draft = RuleDraft::from_rule(f.data.forward_rules[2]);
    EXPECT_EQ(draft.listen_port, "1080");
    EXPECT_EQ(draft.dest_port, "");
    // A zero listen port is shown as "0", unlike a zero destination port, which becomes an empty
    // field.
    ForwardRule zero = local;
    zero.listen_port = 0;
    EXPECT_EQ(RuleDraft::from_rule(zero).listen_port, "0");

    // An empty bind address means all interfaces, and a destination of spaces becomes 127.0.0.1.
    EXPECT_EQ(
        tunnel_spec(local), (TunnelSpec { "0.0.0.0:8080", "127.0.0.1:80", TunnelKind::Local }));
    EXPECT_EQ(tunnel_spec(f.data.forward_rules[1]),
        (TunnelSpec { "0.0.0.0:9000", "db:5432", TunnelKind::Remote }));
    // The bind address is trimmed, and a dynamic tunnel has an empty target because its clients
    // choose the destination.
    ForwardRule bound = f.data.forward_rules[2];
    bound.bind_addr = " 127.0.0.1 ";
    EXPECT_EQ(tunnel_spec(bound), (TunnelSpec { "127.0.0.1:1080", "", TunnelKind::Dynamic }));

    // A remote route begins at the host, since the port is opened there. An unknown host shows as
    // a dash.
    EXPECT_EQ(route(local, f.data.hosts), "Local:8080 \u2192 Web-1 \u2192 127.0.0.1:80");
    EXPECT_EQ(route(f.data.forward_rules[1], f.data.hosts),
        "plain:9000 \u2192 this computer \u2192 db:5432");
    EXPECT_EQ(
        route(f.data.forward_rules[2], f.data.hosts), "SOCKS on local port 1080 through \u2014");
}

TEST(Forwarding, LiveRules)
{
    ForwardId a = ForwardId::new_v4(), b = ForwardId::new_v4(), c = ForwardId::new_v4(),
              d = ForwardId::new_v4();
    auto status = [](tarvo_core::tunnel::TunnelState state) {
        TunnelStatus s;
        s.state = state;
        return s;
    };
    using tarvo_core::tunnel::TunnelState;
    // A failed tunnel is not live, though its rule is still listed as running.
    auto live = live_rules({ { a, 1 }, { b, 2 }, { c, 3 }, { d, 4 } },
        { { 1, status(TunnelState::Starting) }, { 2, status(TunnelState::Running) },
            { 3, status(TunnelState::Failed) } });
    EXPECT_EQ(live, (std::set<ForwardId> { a, b, d })); // d has no status yet
}

TEST(Forwarding, SearchFilterAndSections)
{
    Fixture f;
    auto labels = [](const std::vector<const ForwardRule*>& rules) {
        std::vector<std::string> out;
        for (const auto* r : rules)
            out.push_back(r->label);
        return out;
    };
    // Matching ignores case and covers the via host's name and the destination port; a query of
    // spaces matches everything.
    EXPECT_EQ(labels(filter_rules(f.data, "web", {})),
        (std::vector<std::string> { "pg" })); // via host name
    EXPECT_EQ(labels(filter_rules(f.data, "   ", {})).size(), 3u);
    EXPECT_EQ(labels(filter_rules(f.data, "5432", {})), (std::vector<std::string> { "back" }));
    EXPECT_EQ(labels(filter_rules(f.data, "", { f.data.groups[0].id })),
        (std::vector<std::string> { "pg" }));

    // The group without rules is left out instead of being counted as 0.
    auto counts = groups_with_rules(f.data);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].second, 1u);

    auto all = filter_rules(f.data, "", {});
    auto by_group = sections(f.data, all, false);
    // A host without a group and a missing host both lead to the ungrouped section, which comes
    // last.
    ASSERT_EQ(by_group.size(), 2u);
    EXPECT_EQ(by_group[0].key, f.data.groups[0].id.uuid.row_text());
    EXPECT_EQ(by_group[0].title, "Prod");
    EXPECT_EQ(by_group[1].key, "ungrouped");
    EXPECT_EQ(labels(by_group[1].rules), (std::vector<std::string> { "back", "socks" }));

    auto by_kind = sections(f.data, all, true);
    ASSERT_EQ(by_kind.size(), 3u);
    EXPECT_EQ(by_kind[2].key, "D");
    // Directions without rules get no section, so a single dynamic rule yields a single one, with
    // the colour of its kind.
    auto dynamic_only = sections(f.data, { &f.data.forward_rules[2] }, true);
    ASSERT_EQ(dynamic_only.size(), 1u);
    EXPECT_EQ(dynamic_only[0].key, "D");
    EXPECT_EQ(dynamic_only[0].color, "#b48ef0");
}

} // namespace

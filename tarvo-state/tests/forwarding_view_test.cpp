// What the Port Forwarding page shows: counts, inspector modes, form labels, the live line,
// the footer's buttons and the route diagram's frames.

#include "tarvo-state/forwarding/forwarding_view.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tarvo_state::forwarding;
using tarvo_core::tunnel::TunnelState;
using tarvo_state::app_state::VaultData;

// A vault with one grouped host, one host whose group does not exist, and one rule through the
// first. The rule's kind is not set, so the tests work with the default, which needs a destination
// port.
struct Vault {
    Vault()
    {
        data.groups = { { GroupId::new_v4(), "Prod", "#e06c75", 0 } };
        Host grouped;
        grouped.id = HostId::new_v4();
        grouped.name = "db-1";
        grouped.group = data.groups[0].id;
        Host lonely;
        lonely.id = HostId::new_v4();
        lonely.name = "lonely";
        lonely.group = GroupId::new_v4();
        data.hosts = { grouped, lonely };
        ForwardRule rule;
        rule.id = ForwardId::new_v4();
        rule.label = "Prod PG";
        rule.listen_port = 5432;
        rule.via_host = grouped.id;
        rule.dest_port = 5432;
        data.forward_rules = { rule };
    }
    VaultData data;
};

TEST(ForwardingView, CountsAndViaLabels)
{
    // The "of" form appears only when some rules are hidden. If both numbers agree, the total
    // stands alone, with the singular for exactly 1; an empty vault reads "0 rules".
    const std::tuple<std::size_t, std::size_t, std::string> cases[] = { { 3, 12, "3 of 12" },
        { 0, 5, "0 of 5" }, { 1, 1, "1 rule" }, { 2, 2, "2 rules" }, { 0, 0, "0 rules" } };
    for (const auto& [shown, total, text] : cases)
        EXPECT_EQ(count_text(shown, total), text);
    Vault v;
    EXPECT_EQ(via_label(v.data, v.data.hosts[0].id).text, "db-1");
    EXPECT_FALSE(via_label(v.data, v.data.hosts[0].id).placeholder);
    // A host that has left the vault is treated like no choice at all, so the form asks for a new
    // one.
    EXPECT_EQ(via_label(v.data, HostId::new_v4()).text, "Choose a host");
    EXPECT_TRUE(via_label(v.data, std::nullopt).placeholder);
}

TEST(ForwardingView, InspectorFollowsTheModes)
{
    Vault v;
    struct Case {
        bool open;
        std::optional<ForwardId> selected;
        bool creating;
        bool kind_chosen;
        InspectorBody body;
        std::string title;
        bool rule;
    };
    const ForwardId saved = v.data.forward_rules[0].id;
    // A closed inspector shows nothing, whatever is selected. An open one needs a selection or the
    // creating mode, and shows the kind step until a kind is chosen. In the last case the selected
    // id is unknown, so the page behaves as for a new rule and hands out no rule pointer.
    const std::vector<Case> cases = {
        { false, saved, false, true, InspectorBody::None, "", false },
        { true, std::nullopt, false, true, InspectorBody::None, "", false },
        { true, std::nullopt, true, false, InspectorBody::KindStep, "New forwarding", false },
        { true, std::nullopt, true, true, InspectorBody::Form, "New forwarding", false },
        { true, saved, false, true, InspectorBody::Form, "Forwarding rule", true },
        { true, ForwardId::new_v4(), false, false, InspectorBody::KindStep, "New forwarding",
            false },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        PageState page;
        page.inspector_open = cases[i].open;
        page.selected = cases[i].selected;
        page.creating = cases[i].creating;
        page.kind_chosen = cases[i].kind_chosen;
        const auto shown = inspector(page, v.data);
        EXPECT_EQ(shown.body, cases[i].body) << i;
        EXPECT_EQ(shown.title, cases[i].title) << i;
        EXPECT_EQ(shown.rule != nullptr, cases[i].rule) << i;
    }
}

TEST(ForwardingView, FormLabelsAndPortsByKind)
{
    EXPECT_EQ(form_labels(ForwardKind::Local).listen, "Local port");
    EXPECT_EQ(form_labels(ForwardKind::Remote).via, "Remote host");
    EXPECT_EQ(form_labels(ForwardKind::Remote).destination, "Destination (from this computer)");
    EXPECT_FALSE(form_labels(ForwardKind::Dynamic).destination);
    EXPECT_EQ(form_labels(ForwardKind::Dynamic).listen, "Local SOCKS port");
    EXPECT_EQ(segment_label(ForwardKind::Remote), "R  Remote");
    // The panel names the machine the way the rest of the window does.
    EXPECT_TRUE(form_labels(ForwardKind::Local)
                    .explanation.starts_with("Local forwarding opens a port on this computer."));
    for (auto kind : { ForwardKind::Local, ForwardKind::Remote, ForwardKind::Dynamic })
        EXPECT_EQ(form_labels(kind).explanation.find("Mac"), std::string_view::npos)
            << form_labels(kind).explanation;
    // The text is parsed and printed again, so "+080" becomes "80". A port that cannot be used
    // gives no value.
    const std::pair<std::string, std::optional<std::string>> ports[]
        = { { "+080", "80" }, { "0", std::nullopt }, { "65536", std::nullopt },
              { "abc", std::nullopt }, { " 22 ", "22" } };
    for (const auto& [text, shown] : ports)
        EXPECT_EQ(diagram_port(text), shown) << text;
}

TEST(ForwardingView, LiveLineAndGroupChip)
{
    Vault v;
    const ForwardRule* rule = &v.data.forward_rules[0];
    PageState page;
    std::map<TunnelId, TunnelStatus> statuses;
    // The line needs both a rule and its id in the live set. Without a tunnel id yet, a live rule
    // reads as starting.
    EXPECT_FALSE(live_line(page, rule, {}, statuses));
    EXPECT_FALSE(live_line(page, nullptr, { rule->id }, statuses));
    EXPECT_EQ(live_line(page, rule, { rule->id }, statuses)->text, "Starting\u2026");
    // The status is found in two steps, from rule to tunnel 4 and from there to its status. The
    // line says listening only once that state is Running, not while it is Starting.
    page.running[rule->id] = 4;
    statuses[4].state = TunnelState::Starting;
    EXPECT_FALSE(live_line(page, rule, { rule->id }, statuses)->listening);
    statuses[4].state = TunnelState::Running;
    statuses[4].listen = "127.0.0.1:8080";
    statuses[4].active = 1;
    statuses[4].connections = 5;
    const auto line = live_line(page, rule, { rule->id }, statuses);
    EXPECT_EQ(line->text, "Listening on 127.0.0.1:8080 \u00b7 1 active, 5 total");
    EXPECT_TRUE(line->listening);
    EXPECT_EQ(group_chip(v.data, v.data.hosts[0].id).name, "Prod");
    EXPECT_EQ(group_chip(v.data, v.data.hosts[0].id).color, "#e06c75");
    EXPECT_FALSE(group_chip(v.data, v.data.hosts[1].id).name); // its group is gone
    EXPECT_FALSE(group_chip(v.data, std::nullopt).name);
}

TEST(ForwardingView, FooterOffersWhatTheDraftAllows)
{
    Vault v;
    const ForwardRule& rule = v.data.forward_rules[0];
    RuleDraft draft;
    // The draft becomes valid step by step: the port alone is not enough, and with a host the
    // destination "abc" still blocks a local rule. Switching to dynamic makes the same draft
    // savable, because the destination is then not looked at.
    draft.listen_port = "8080";
    EXPECT_FALSE(footer(draft, nullptr, {}).can_save); // no via host
    draft.via = v.data.hosts[0].id;
    draft.dest_port = "abc";
    EXPECT_FALSE(footer(draft, nullptr, {}).can_save);
    draft.kind = ForwardKind::Dynamic;
    EXPECT_TRUE(footer(draft, nullptr, {}).can_save);
    RuleDraft stored = RuleDraft::from_rule(rule);
    auto unchanged = footer(stored, &rule, {});
    EXPECT_TRUE(unchanged.saved_rule);
    EXPECT_FALSE(unchanged.can_save);
    EXPECT_FALSE(unchanged.live);
    EXPECT_TRUE(footer(stored, &rule, { rule.id }).live);
    // The draft is compared with the stored rule, not tracked by a changed flag, so setting
    // autostart back turns saving off again.
    stored.autostart = true;
    EXPECT_TRUE(footer(stored, &rule, {}).can_save);
    stored.autostart = false;
    EXPECT_FALSE(footer(stored, &rule, {}).can_save);
    // "05432" means the same port as 5432, but counts as a change.
    stored.listen_port = "05432"; // texts compare as typed
    EXPECT_TRUE(footer(stored, &rule, {}).can_save);
    // The stored port 0 loads as an empty field. The new label is a real change, yet the draft
    // stays invalid and cannot be saved.
    ForwardRule no_destination = rule;
    no_destination.dest_port = 0;
    RuleDraft edited = RuleDraft::from_rule(no_destination);
    edited.label = "Other";
    EXPECT_FALSE(footer(edited, &no_destination, {}).can_save);
}

TEST(ForwardingView, DiagramFramesFollowThePacket)
{
    // The argument is the position within one run of the animation. At 0 the packet rests at the
    // first node, which is lit and glows, and neither link carries it.
    auto f = diagram_frame(0);
    EXPECT_FALSE(f.packet[0] || f.packet[1]);
    EXPECT_TRUE(f.lit[0] && f.glow[0] && !f.lit[1] && !f.lit[2]);
    EXPECT_FALSE(f.link_full[0] || f.link_full[1]);
    f = diagram_frame(0.2);
    ASSERT_TRUE(f.packet[0]);
    // The packet's path spans both links, so its place on the first is twice the travel: 0.0997
    // gives about 0.2. That is why the tolerance doubles as well.
    EXPECT_NEAR(f.travel, 0.0997, 1e-3);
    EXPECT_NEAR(*f.packet[0], 0.2, 2e-3);
    EXPECT_FALSE(f.glow[0]);
    // Halfway the packet rests at the middle node: the first link is full and no link shows a
    // packet.
    f = diagram_frame(0.5);
    EXPECT_FALSE(f.packet[0] || f.packet[1]);
    EXPECT_TRUE(f.lit[1] && f.glow[1] && f.link_full[0] && !f.link_full[1]);
    f = diagram_frame(0.7);
    ASSERT_TRUE(f.packet[1]);
    // On the second link the place is twice the travel less one: 2 × 0.677 − 1 = 0.354. The middle
    // node stays lit after the packet has left, but its glow ends.
    EXPECT_NEAR(f.travel, 0.677, 1e-3);
    EXPECT_NEAR(*f.packet[1], 0.354, 2e-3);
    EXPECT_TRUE(f.lit[1] && !f.glow[1]);
    f = diagram_frame(0.95);
    EXPECT_TRUE(f.lit[2] && f.glow[2] && f.link_full[1]);
    EXPECT_FALSE(f.packet[0] || f.packet[1]);
    // For a remote forward the host comes first and the laptop second, as the connection enters at
    // the host.
    EXPECT_EQ(diagram_nodes(ForwardKind::Remote).names[0], "Remote host");
    EXPECT_EQ(diagram_nodes(ForwardKind::Remote).icons[1], "icons/laptop.svg");
    EXPECT_EQ(diagram_nodes(ForwardKind::Dynamic).names[2], "Anywhere");
    EXPECT_EQ(diagram_nodes(ForwardKind::Dynamic).second_link, "SOCKS");
}

} // namespace

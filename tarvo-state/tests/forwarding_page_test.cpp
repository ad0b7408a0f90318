// The Port Forwarding page's plain state: pickers, keys, list order, saving and deleting,
// and the runtime control's choices of session, results, stops, releases and
// reconciliation.

#include "tarvo-state/forwarding/forwarding_runtime.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::forwarding;
using tarvo_core::tunnel::TunnelState;
using tarvo_state::activity::SshState;
using tarvo_state::app_state::VaultData;

// Gives each test its own vault, page state and status map. The tests address hosts and rules by
// index, so the order set in the constructor matters: hosts are db-1, web, console, lonely, and
// rules 1 and 2 share db-1, which the tests about reusing and releasing a session depend on.
struct Page {
    Page()
    {
        // No host belongs to the third group, so no rule can reach it; the group picker test
        // relies on that to get two rows out of three groups.
        data.groups = { { GroupId::new_v4(), "Prod", "#e06c75", 0 },
            { GroupId::new_v4(), "Staging", "#61afef", 1 },
            { GroupId::new_v4(), "Empty", "#000", 2 } };
        // Covers the ways a host can relate to groups and forwards: two in a known group, one
        // serial console without a group, and one whose group id is made up on the spot and so
        // matches nothing in the vault.
        data.hosts = { host("db-1", "10.0.0.5", data.groups[0].id),
            host("web", "web.lan", data.groups[1].id),
            host("console", "ttyUSB0", std::nullopt, true),
            host("lonely", "l.lan", GroupId::new_v4()) };
        // The vault order deliberately differs from the order on the page: the Staging rule is
        // stored first, yet the Prod section is listed first. The last rule leads to the host with
        // the unknown group, so it lands in the ungrouped section.
        data.forward_rules = { rule("Staging MySQL", ForwardKind::Local, 3306, data.hosts[1].id,
                                   "127.0.0.1", 3306),
            rule("Prod PG", ForwardKind::Local, 5432, data.hosts[0].id, "", 5432),
            rule("Back", ForwardKind::Remote, 9000, data.hosts[0].id, "localhost", 3000),
            rule("Browse", ForwardKind::Dynamic, 1080, data.hosts[3].id, "", 0) };
    }
    static Host host(
        std::string name, std::string addr, std::optional<GroupId> group, bool serial = false)
    {
        Host h;
        h.id = HostId::new_v4();
        h.name = std::move(name);
        h.addr = std::move(addr);
        h.group = group;
        // A default settings value is enough to mark a serial console: the tests check that such a
        // host is left out of the via picker, passed over as a default, and refused when a rule
        // starts.
        if (serial)
            h.serial = tarvo_core::model::SerialSettings {};
        return h;
    }
    // Draws a new id on each call, so a rule can be told apart from another with the same text.
    // Bind address, position and autostart keep their defaults.
    static ForwardRule rule(std::string label, ForwardKind kind, std::uint16_t listen, HostId via,
        std::string dest, std::uint16_t dest_port)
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
    // Returns a reference into the vector, not a copy. Erasing or reordering rules makes an
    // earlier reference useless, so a test that does so must copy the id or the draft first.
    const ForwardRule& r(std::size_t i) const { return data.forward_rules[i]; }
    VaultData data;
    PageState page;
    std::map<TunnelId, TunnelStatus> statuses;
};

// Passes queries through the via picker and compares titles in order, which also pins that the
// rows keep the vault's host order.
TEST(ForwardingPage, ViaRowsOfferEveryHostButSerialConsoles)
{
    Page p;
    struct Case {
        std::string query;
        std::vector<std::string> titles;
    };
    // Matching ignores case, and the words of a query may come in any order and hit different
    // fields: "10.0 db" finds db-1 by address and by name. "CONSOLE" would match the serial host's
    // name, so its empty result shows that the host is excluded by kind and not by the query.
    const std::vector<Case> cases = {
        { "", { "db-1", "web", "lonely" } },
        { "CONSOLE", {} },
        { "lan", { "web", "lonely" } },
        { "lan WEB", { "web" } },
        { "10.0 db", { "db-1" } },
    };
    for (const auto& c : cases) {
        std::vector<std::string> titles;
        for (const auto& row : via_rows(&p.data, c.query, p.data.hosts[1].id))
            titles.push_back(row.title);
        EXPECT_EQ(titles, c.titles) << c.query;
    }
    // The last argument is the host the form currently uses, here web, so row 1 is marked and row
    // 0 is not. The helper sets no port, so the 22 in the detail text comes from a default.
    const auto rows = via_rows(&p.data, "", p.data.hosts[1].id);
    EXPECT_EQ(rows[0].badge, "Prod");
    EXPECT_EQ(rows[0].detail, "10.0.0.5:22");
    EXPECT_FALSE(rows[0].selected);
    EXPECT_TRUE(rows[1].selected);
    EXPECT_FALSE(rows[2].badge); // its group is not in the vault
    // Without a vault the picker has no rows, rather than failing on the null pointer.
    EXPECT_TRUE(via_rows(nullptr, "", std::nullopt).empty());
}

TEST(ForwardingPage, ListItemsFollowSectionsAndSkipFoldedOnes)
{
    Page p;
    // Turns ids back into labels while keeping the order of the ids, since the order is what is
    // being tested. An id that no rule has would vanish from the result and make the comparison
    // fail by length.
    auto labels = [&](const std::vector<ForwardId>& ids) {
        std::vector<std::string> out;
        for (const auto& id : ids)
            for (const auto& r : p.data.forward_rules)
                if (r.id == id)
                    out.push_back(r.label);
        return out;
    };
    // The sections follow the groups, then the ungrouped rest, and rules keep their vault order
    // inside a section: Prod gives "Prod PG" and "Back", Staging gives "Staging MySQL", and
    // "Browse" comes last.
    EXPECT_EQ(labels(list_items(&p.data, "", p.page)),
        (std::vector<std::string> { "Prod PG", "Back", "Staging MySQL", "Browse" }));
    // A group's section is folded under the text form of its id, not under its name, so renaming a
    // group cannot unfold it.
    p.page.collapsed.insert(p.data.groups[0].id.uuid.row_text());
    EXPECT_EQ(labels(list_items(&p.data, "", p.page)),
        (std::vector<std::string> { "Staging MySQL", "Browse" }));
    p.page.collapsed.clear();
    // By direction the sections run local, remote, dynamic. The two local rules now appear in
    // vault order, which puts "Staging MySQL" ahead of "Prod PG".
    p.page.by_direction = true;
    EXPECT_EQ(labels(list_items(&p.data, "", p.page)),
        (std::vector<std::string> { "Staging MySQL", "Prod PG", "Back", "Browse" }));
    // Direction sections share the same set of folded keys but use a letter; "L" hides both local
    // rules and leaves the remote and the dynamic one.
    p.page.collapsed = { "L" };
    EXPECT_EQ(
        labels(list_items(&p.data, "", p.page)), (std::vector<std::string> { "Back", "Browse" }));
    // The query matches "Staging MySQL", but its section is still folded. A search does not unfold
    // sections, so the list stays empty.
    EXPECT_EQ(labels(list_items(&p.data, "mysql", p.page)), (std::vector<std::string> {}));
    p.page.collapsed.clear();
    // The group filter goes by the group of the rule's via host and works while the list is
    // arranged by direction, which is still switched on here.
    p.page.group_filter = { p.data.groups[1].id };
    EXPECT_EQ(
        labels(list_items(&p.data, "", p.page)), (std::vector<std::string> { "Staging MySQL" }));
}

// Drives the picker with key latches in the order Enter, Escape, Up, Down. The page is shared by
// all steps, so each expected value builds on the one before and the steps cannot be reordered.
TEST(ForwardingPage, GroupQueryKeysMoveToggleAndClose)
{
    Page p;
    const auto now = Instant::clock::now();
    auto visible = picker_groups(&p.data, "");
    ASSERT_EQ(visible.size(), 2u); // Empty holds no rule
    // The query is trimmed and compared without regard to case, so this finds Staging alone.
    EXPECT_EQ(picker_groups(&p.data, "  STAG ").size(), 1u);
    p.page.group_picker_open = true;
    struct Step {
        KeyLatches keys;
        std::optional<std::size_t> highlight;
        std::size_t filtered;
        bool open;
    };
    // With two rows the highlight goes from none to 1 on Up, from 1 past the end to 0 on Down, and
    // from 0 back to 1 when both are held. Enter then adds group 1 to the filter and takes it out
    // again, without moving the highlight or closing the picker.
    const std::vector<Step> steps = {
        { { false, false, true, false }, 1, 0, true }, // Up from none: the last row
        { { false, false, false, true }, 0, 0, true }, // Down wraps to the first
        { { false, false, true, true }, 1, 0, true }, // both: Up wins
        { { true, false, false, false }, 1, 1, true }, // Enter toggles the highlighted group
        { { true, false, false, false }, 1, 0, true }, // and again removes it
        { { false, true, false, false }, 1, 0, false }, // Escape closes
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_TRUE(group_query_keys(p.page, steps[i].keys, visible, now)) << i;
        EXPECT_EQ(p.page.group_highlight, steps[i].highlight) << i;
        EXPECT_EQ(p.page.group_filter.size(), steps[i].filtered) << i;
        EXPECT_EQ(p.page.group_picker_open, steps[i].open) << i;
    }
    // The time passed in is kept as the moment of closing, which the filter button later compares
    // with its own click. With no key pressed the function reports false, meaning that nothing was
    // handled.
    EXPECT_EQ(p.page.group_picker_closed_at, now);
    EXPECT_FALSE(group_query_keys(p.page, {}, visible, now));
    // Enter with no highlight toggles the first row; with no rows it does nothing.
    p.page.group_highlight.reset();
    group_query_keys(p.page, { true, false, false, false }, visible, now);
    EXPECT_EQ(p.page.group_filter, (std::vector<GroupId> { visible[0].first->id }));
    // An empty row list must be handled before the first row is taken as a fallback; the filter
    // keeps the one group it already had.
    group_query_keys(p.page, { true, false, false, false }, {}, now);
    EXPECT_EQ(p.page.group_filter.size(), 1u);
    // Escape on a closed picker records no closing time.
    p.page.group_picker_closed_at.reset();
    group_query_keys(p.page, { false, true, false, false }, visible, now);
    EXPECT_FALSE(p.page.group_picker_closed_at);
}

// Time is passed in as an argument, so the test can place clicks at exact distances without
// waiting. A click outside the picker dismisses it first, and the same click then reaches the
// button, which must not open it again.
TEST(ForwardingPage, FilterButtonDoesNotReopenWhatItsOwnClickClosed)
{
    PageState page;
    const auto t0 = Instant::clock::now();
    // Opening also asks for the focus to go to the query field, so typing filters right away.
    toggle_group_picker(page, t0);
    EXPECT_TRUE(page.group_picker_open && page.focus_group_query);
    bool via_open = true;
    // One dismissal closes one overlay, and the group picker goes first. The via picker stays open
    // until a later dismissal finds the group picker closed.
    dismiss_overlays(page, via_open, t0 + std::chrono::milliseconds(10));
    EXPECT_FALSE(page.group_picker_open);
    EXPECT_TRUE(via_open); // the group picker was the one closed
    // This click comes 190 ms after the closing at 10 ms and is ignored. The next one, 390 ms
    // after it, opens the picker, so the limit lies between the two.
    toggle_group_picker(page, t0 + std::chrono::milliseconds(200));
    EXPECT_FALSE(page.group_picker_open);
    toggle_group_picker(page, t0 + std::chrono::milliseconds(400));
    EXPECT_TRUE(page.group_picker_open);
    // The delay applies to reopening only: 50 ms after it was opened, an open picker closes at
    // once.
    toggle_group_picker(page, t0 + std::chrono::milliseconds(450));
    EXPECT_FALSE(page.group_picker_open);
    dismiss_overlays(page, via_open, t0 + std::chrono::seconds(5));
    EXPECT_FALSE(via_open);
}

TEST(ForwardingPage, SelectAndNewSetTheInspectorModes)
{
    Page p;
    // Selecting fills the page's modes and hands back a draft for the form. The dynamic rule
    // stores destination port 0, which the form shows as an empty field.
    auto draft = select_rule(p.page, &p.data, p.r(3).id);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->listen_port, "1080");
    EXPECT_EQ(draft->dest_port, "");
    EXPECT_EQ(p.page.kind, ForwardKind::Dynamic);
    EXPECT_TRUE(p.page.selected && !p.page.creating && p.page.kind_chosen && p.page.inspector_open);
    // An unknown id returns no draft and leaves the page as it was, so the earlier selection
    // survives.
    EXPECT_FALSE(select_rule(p.page, &p.data, ForwardId::new_v4()));
    EXPECT_EQ(p.page.selected, p.r(3).id);
    // The host has to be read from the selected rule before the selection is cleared, because both
    // happen in this one call.
    auto fresh = new_rule(p.page, &p.data);
    EXPECT_EQ(fresh.via, p.r(3).via_host); // the selected rule's host
    EXPECT_TRUE(!p.page.selected && p.page.creating && !p.page.kind_chosen);
    // The joined text is empty only if each of the three fields is.
    EXPECT_EQ(fresh.label + fresh.listen_port + fresh.dest_host, "");
    // The previous call cleared the selection, so the default now falls back to the first host in
    // the vault.
    EXPECT_EQ(new_rule(p.page, &p.data).via, p.data.hosts[0].id);
    // The order becomes console, web, db-1, lonely. The fallback skips the serial console at index
    // 0 and takes web at index 1.
    std::swap(p.data.hosts[0], p.data.hosts[2]); // a serial console first
    EXPECT_EQ(new_rule(p.page, &p.data).via, p.data.hosts[1].id);
    EXPECT_FALSE(new_rule(p.page, nullptr).via);
}

// Starts from one valid draft with stray spaces and changes a single field per case, so a refusal
// can be blamed on that field.
TEST(ForwardingPage, SaveChecksTheFormAndBuildsTheStoredRule)
{
    Page p;
    const ForwardId id = ForwardId::new_v4();
    RuleDraft base;
    base.listen_port = " 8080 ";
    base.dest_port = "5432";
    base.dest_host = " db ";
    base.bind_addr = " 127.0.0.1 ";
    base.via = p.data.hosts[0].id;
    // Saving needs a page that is creating or has a selected rule; the idle page at the end of
    // this test gets no plan for the very same draft.
    p.page.creating = true;
    struct Case {
        std::string name;
        std::function<void(RuleDraft&)> change;
        bool saved;
    };
    // Holds refused and accepted drafts alike; the last member says which is expected. Ports must
    // lie in 1 to 65535, so 0 and 65536 mark the two edges. A missing destination port blocks a
    // local rule but not a dynamic one, which has no fixed destination.
    const std::vector<Case> invalid = {
        { "zero", [](RuleDraft& d) { d.listen_port = "0"; }, false },
        { "big", [](RuleDraft& d) { d.listen_port = "65536"; }, false },
        { "minus", [](RuleDraft& d) { d.listen_port = "-1"; }, false },
        { "plus", [](RuleDraft& d) { d.listen_port = "+"; }, false },
        { "letters", [](RuleDraft& d) { d.listen_port = "80a"; }, false },
        { "no via", [](RuleDraft& d) { d.via.reset(); }, false },
        { "no destination port", [](RuleDraft& d) { d.dest_port = ""; }, false },
        { "dynamic needs none",
            [](RuleDraft& d) {
                d.dest_port = "";
                d.kind = ForwardKind::Dynamic;
            },
            true },
        { "spaces around 443", [](RuleDraft& d) { d.listen_port = " 443 "; }, true },
    };
    for (const auto& c : invalid) {
        RuleDraft d = base;
        c.change(d);
        EXPECT_EQ(plan_save(p.page, d, p.data, {}, id).has_value(), c.saved) << c.name;
    }
    // The blank label is filled from the kind and port, giving "Local 8080". Address and
    // destination are stored without their spaces, and position 4 puts the rule behind the four
    // already there.
    auto plan = plan_save(p.page, base, p.data, {}, id);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->update);
    EXPECT_EQ(plan->rule.id, id);
    EXPECT_EQ(plan->rule.label, "Local 8080");
    EXPECT_EQ(plan->rule.bind_addr, "127.0.0.1");
    EXPECT_EQ(plan->rule.dest_host, "db");
    EXPECT_EQ(plan->rule.position, 4);
    EXPECT_EQ(saved_notice(plan->rule.label, false), "Saved \"Local 8080\".");
    // The draft still carries " db " and 5432 from the base. Both are dropped when a dynamic rule
    // is built, so a destination typed before the kind was switched is not stored.
    RuleDraft dynamic = base;
    dynamic.kind = ForwardKind::Dynamic;
    dynamic.listen_port = "1080";
    plan = plan_save(p.page, dynamic, p.data, {}, id);
    EXPECT_EQ(plan->rule.label, "Dynamic 1080");
    EXPECT_EQ(plan->rule.dest_host, "");
    EXPECT_EQ(plan->rule.dest_port, 0);
    PageState idle;
    EXPECT_FALSE(plan_save(idle, base, p.data, {}, id));
}

TEST(ForwardingPage, SaveOfALiveRuleRestartsOnlyWhenItsRouteChanged)
{
    Page p;
    const auto& old = p.r(1);
    ASSERT_TRUE(select_rule(p.page, &p.data, old.id));
    // The draft and the live set hold copies, which still serve after the rule is erased from the
    // vault further down.
    const RuleDraft loaded = RuleDraft::from_rule(old);
    const std::set<ForwardId> live { old.id };
    struct Case {
        std::string name;
        std::function<void(RuleDraft&)> change;
        bool restart;
        bool via_changed;
    };
    // A restart cuts open connections, so it is planned just for fields that shape the tunnel:
    // port, bind address, destination and host. Label and autostart are saved while the tunnel
    // keeps running. The old host is reported only when the via host changed.
    const std::vector<Case> cases = {
        { "label", [](RuleDraft& d) { d.label = "Renamed"; }, false, false },
        { "autostart", [](RuleDraft& d) { d.autostart = true; }, false, false },
        { "listen port", [](RuleDraft& d) { d.listen_port = "15432"; }, true, false },
        { "bind", [](RuleDraft& d) { d.bind_addr = "0.0.0.0"; }, true, false },
        { "destination", [](RuleDraft& d) { d.dest_host = "db2"; }, true, false },
        { "via", [&](RuleDraft& d) { d.via = p.data.hosts[1].id; }, true, true },
    };
    for (const auto& c : cases) {
        RuleDraft d = loaded;
        c.change(d);
        // A new id is offered on each save but ignored for an update; the rule keeps its own id,
        // by which the running tunnel is found.
        auto plan = plan_save(p.page, d, p.data, live, ForwardId::new_v4());
        ASSERT_TRUE(plan) << c.name;
        EXPECT_TRUE(plan->update) << c.name;
        EXPECT_EQ(plan->rule.id, old.id) << c.name;
        EXPECT_EQ(plan->restart, c.restart) << c.name;
        EXPECT_EQ(plan->old_via.has_value(), c.via_changed) << c.name;
        // A rule that is not live is never restarted by saving.
        auto idle = plan_save(p.page, d, p.data, {}, ForwardId::new_v4());
        EXPECT_FALSE(idle->restart) << c.name;
    }
    EXPECT_EQ(saved_notice("Prod PG", true), "Saved and restarted \"Prod PG\".");
    // A selected rule deleted meanwhile is saved as a new one.
    p.data.forward_rules.erase(p.data.forward_rules.begin() + 1);
    // The page still has the erased rule selected. As the vault no longer knows it, the plan is an
    // insert and takes the offered id.
    const ForwardId fresh = ForwardId::new_v4();
    auto plan = plan_save(p.page, loaded, p.data, live, fresh);
    EXPECT_FALSE(plan->update);
    EXPECT_EQ(plan->rule.id, fresh);
}

TEST(ForwardingPage, DeleteAsksWithTheRightMessage)
{
    // The messages are pinned by their size in bytes, so any rewording that changes the length
    // must update these numbers. The warning for a live rule is 29 bytes longer, 75 against 46.
    const auto live = delete_question("Prod PG", true);
    EXPECT_EQ(live.title, "Delete \"Prod PG\"?");
    EXPECT_EQ(live.message.size(), 75u);
    EXPECT_EQ(delete_question("Prod PG", false).message.size(), 46u);
    EXPECT_EQ(live.confirm_label, "Delete");
}

TEST(ForwardingRuntime, StartsChooseTheSessionAndRefuseWhatCannotCarryAForward)
{
    Page p;
    const SessionId tab_session = SessionId::new_v4();
    const SessionId failed_tab = SessionId::new_v4();
    const SessionId fresh = SessionId::new_v4();
    const HostId db = p.data.hosts[0].id;
    struct Case {
        std::string name;
        std::vector<SshTab> tabs;
        SessionId expected;
        bool new_private;
    };
    // A failed tab on the right host is passed over, even when listed first, while a reconnecting
    // one is good enough to use. With no usable tab, or just one for another host, the rule gets
    // the offered session id as a private session.
    const std::vector<Case> cases = {
        { "tab",
            { { db, failed_tab, SshState::Failed }, { db, tab_session, SshState::Reconnecting } },
            tab_session, false },
        { "only a failed tab", { { db, failed_tab, SshState::Failed } }, fresh, true },
        { "other host's tab", { { p.data.hosts[1].id, tab_session, SshState::Connected } }, fresh,
            true },
    };
    for (const auto& c : cases) {
        // A page per case keeps the starting marks and private sessions of one case from deciding
        // the next.
        PageState page;
        auto plan = start_rule(page, &p.data, p.r(1).id, c.tabs, {}, fresh);
        auto* start = std::get_if<StartRule>(&plan);
        ASSERT_TRUE(start) << c.name;
        EXPECT_EQ(start->session, c.expected) << c.name;
        EXPECT_EQ(start->new_private, c.new_private) << c.name;
        EXPECT_EQ(start->spec, tunnel_spec(p.r(1))) << c.name;
        EXPECT_TRUE(page.starting.contains(p.r(1).id)) << c.name;
        EXPECT_EQ(page.private_sessions.contains(db), c.new_private) << c.name;
    }
    // A second rule on the same host reuses the private session.
    PageState page;
    // The first start records its private session under the host, so the second rule gets that id
    // and the one offered with it goes unused.
    start_rule(page, &p.data, p.r(1).id, {}, {}, fresh);
    auto second = start_rule(page, &p.data, p.r(2).id, {}, {}, SessionId::new_v4());
    EXPECT_EQ(std::get<StartRule>(second).session, fresh);
    EXPECT_FALSE(std::get<StartRule>(second).new_private);
    // Live rules, unknown rules and hosts that cannot carry forwards.
    EXPECT_TRUE(std::holds_alternative<StartIgnored>(
        start_rule(page, &p.data, p.r(1).id, {}, { p.r(1).id }, fresh)));
    EXPECT_TRUE(std::holds_alternative<StartIgnored>(
        start_rule(page, &p.data, ForwardId::new_v4(), {}, {}, fresh)));
    // Here the rule itself exists but its host does not. That is refused with a message, while an
    // unknown or already live rule is ignored silently, as there is nothing to tell the user.
    p.data.forward_rules[0].via_host = HostId::new_v4();
    EXPECT_EQ(std::get<StartRefused>(start_rule(page, &p.data, p.r(0).id, {}, {}, fresh)).message,
        "\"Staging MySQL\" goes through a host that is no longer in the vault.");
    p.data.forward_rules[0].via_host = p.data.hosts[2].id;
    EXPECT_EQ(std::get<StartRefused>(start_rule(page, &p.data, p.r(0).id, {}, {}, fresh)).message,
        "\u201cconsole\u201d is a serial connection, which has no port forwards.");
}

TEST(ForwardingRuntime, StartResultsRunShowOrUndo)
{
    Page p;
    const ForwardId rule = p.r(1).id;
    const HostId via = p.r(1).via_host;
    PageState page;
    // Starts the rule afresh and keeps the ticket that identifies this start. A result counts only
    // if it brings the ticket of the latest start.
    auto ticket = [&] {
        return std::get<StartRule>(start_rule(page, &p.data, rule, {}, {}, SessionId::new_v4()))
            .ticket;
    };
    // The ordinary case: the tunnel id is stored as running, and there is nothing to show, stop or
    // release.
    auto ok = rule_started(page, &p.data, rule, via, ticket(), StartResult { TunnelId { 7 } });
    EXPECT_EQ(page.running.at(rule), 7u);
    EXPECT_FALSE(ok.error || ok.stop_tunnel || !ok.release.empty());
    // The error is prefixed with the rule's label, and the via host is named for release, since a
    // private session opened for this start may have no more use.
    auto failed = rule_started(
        page, &p.data, rule, via, ticket(), StartResult { std::string("bind: busy") });
    EXPECT_EQ(failed.error, "Prod PG: bind: busy");
    EXPECT_EQ(failed.release, (std::vector<HostId> { via }));
    // Stopped while starting: a tunnel that came is stopped, an error is not shown.
    auto late = rule_started(page, &p.data, rule, via, 99, StartResult { TunnelId { 9 } });
    EXPECT_EQ(late.stop_tunnel, 9u);
    EXPECT_EQ(page.running.at(rule), 7u);
    auto late_error = rule_started(page, &p.data, rule, via, 99, StartResult { std::string("x") });
    EXPECT_FALSE(late_error.error);
    EXPECT_EQ(late_error.release.size(), 1u);
    // Restarted while starting: the first start's result is undone, the second one counts.
    const auto first = ticket();
    page.starting.erase(rule); // the restart of a save stops, then starts again
    page.start_tickets.erase(rule);
    const auto second = ticket();
    // Tunnel 20 belongs to the first start and is stopped, but the host is not released, because
    // the second start is still pending and needs the session. The starting mark must also
    // survive, or the result of the second start would be thrown away.
    auto superseded
        = rule_started(page, &p.data, rule, via, first, StartResult { TunnelId { 20 } });
    EXPECT_EQ(superseded.stop_tunnel, 20u);
    EXPECT_TRUE(superseded.release.empty());
    EXPECT_TRUE(page.starting.contains(rule));
    rule_started(page, &p.data, rule, via, second, StartResult { TunnelId { 21 } });
    EXPECT_EQ(page.running.at(rule), 21u);
    // Marked as starting by hand, without a ticket on record. With no vault to look the label up
    // in, the message falls back to a general name.
    page.starting.insert(rule);
    EXPECT_EQ(rule_started(page, nullptr, rule, via, 0, StartResult { std::string("x") }).error,
        "Forwarding rule: x");
    EXPECT_EQ(not_connected_text("db-1"), "db-1 did not connect within 30 seconds.");
}

TEST(ForwardingRuntime, StopsReleasesAndReconciliation)
{
    Page p;
    const HostId db = p.data.hosts[0].id;
    const SessionId session = SessionId::new_v4();
    // Sets up two running rules on one private session, so that stopping them one at a time shows
    // when the session may go.
    p.page.private_sessions[db] = session;
    p.page.running[p.r(1).id] = 1;
    p.page.running[p.r(2).id] = 2;
    p.statuses[1].state = TunnelState::Running;
    p.statuses[2].state = TunnelState::Running;
    // Stopping returns the tunnel id for the caller to end and removes both the running entry and
    // the status. A second stop finds nothing and returns nothing.
    EXPECT_EQ(stop_rule(p.page, p.statuses, p.r(1).id), 1u);
    EXPECT_FALSE(p.statuses.contains(1));
    EXPECT_FALSE(stop_rule(p.page, p.statuses, p.r(1).id));
    // The other rule on the host still runs: the session stays.
    EXPECT_FALSE(release_session(p.page, &p.data, db, live_set(p.page, p.statuses), {}));
    EXPECT_EQ(stop_rule(p.page, p.statuses, p.r(2).id), 2u);
    // A tab showing the session keeps it too.
    EXPECT_FALSE(release_session(p.page, &p.data, db, live_set(p.page, p.statuses),
        { { std::nullopt, session, SshState::Failed } }));
    // With no live rule and no tab left, the session is handed out for closing and forgotten at
    // once, so asking again cannot close it twice.
    EXPECT_EQ(release_session(p.page, &p.data, db, live_set(p.page, p.statuses), {}), session);
    EXPECT_TRUE(p.page.private_sessions.empty());
    EXPECT_FALSE(release_session(p.page, &p.data, db, {}, {}));

    // Reconciliation: failed, stopped, unknown tunnels; a selection whose rule is gone.
    p.page.running = { { p.r(0).id, 10 }, { p.r(1).id, 11 }, { p.r(3).id, 12 } };
    p.statuses = {};
    p.statuses[10].state = TunnelState::Failed;
    p.statuses[10].last_error = "bind: busy";
    p.statuses[11].state = TunnelState::Stopped;
    p.statuses[12].state = TunnelState::Running;
    p.statuses[13].state = TunnelState::Failed; // not this window's
    // Rule 0 failed and rule 1 stopped, so both hosts are offered for release, but only the
    // failure yields a message. Tunnel 12 is the one entry kept in either map; the status of 13 is
    // dropped without its failure being shown.
    auto sync = sync_runtime(p.page, p.statuses, &p.data);
    EXPECT_EQ(sync.error, "Staging MySQL: bind: busy");
    EXPECT_EQ(sync.release, (std::vector<HostId> { p.r(0).via_host, p.r(1).via_host }));
    EXPECT_TRUE(sync.redraw);
    EXPECT_EQ(p.page.running.size(), 1u);
    EXPECT_EQ(p.statuses.size(), 1u);
    // A second pass over the same state changes nothing and asks for no redraw, so it can be
    // repeated without repainting each time.
    EXPECT_FALSE(sync_runtime(p.page, p.statuses, &p.data).redraw);
    // This failure carries no error text, so a general phrase follows the label.
    p.statuses[12].state = TunnelState::Failed;
    EXPECT_EQ(sync_runtime(p.page, p.statuses, &p.data).error, "Browse: the tunnel failed");
    p.page.selected = ForwardId::new_v4();
    EXPECT_TRUE(sync_runtime(p.page, p.statuses, &p.data).redraw);
    EXPECT_FALSE(p.page.selected);
    // A tunnel whose rule left the vault ends quietly.
    p.page.running = { { ForwardId::new_v4(), 20 } };
    p.statuses[20].state = TunnelState::Failed;
    auto quiet = sync_runtime(p.page, p.statuses, &p.data);
    EXPECT_FALSE(quiet.error);
    EXPECT_TRUE(quiet.release.empty());
}

TEST(ForwardingRuntime, StopAllAndHandOver)
{
    Page p;
    PageState from, into;
    from.running = { { p.r(0).id, 1 } };
    // Rules still starting count as forwards too, so stopping all of them also reaches those that
    // have no tunnel yet.
    from.starting = { p.r(1).id };
    from.private_sessions = { { p.data.hosts[0].id, SessionId::new_v4() } };
    EXPECT_EQ(all_forwards(from), (std::vector<ForwardId> { p.r(0).id, p.r(1).id }));
    EXPECT_TRUE(all_forwards(into).empty());
    // Running tunnels and private sessions move together, as the tunnels depend on those sessions.
    // A pending start stays behind with the page that began it.
    hand_over(from, into);
    EXPECT_TRUE(from.running.empty() && from.private_sessions.empty());
    EXPECT_EQ(from.starting.size(), 1u);
    EXPECT_EQ(into.running.size(), 1u);
    EXPECT_EQ(into.private_sessions.size(), 1u);
}

} // namespace

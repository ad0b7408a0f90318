#include "tarvo-base/text.hpp"
#include "tarvo-state/palette/palette.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace tarvo_state::palette;
namespace model = tarvo_core::model;
using tarvo_state::app_state::VaultData;

Host host(std::string name, std::string addr, std::string user = "", std::uint16_t port = 22)
{
    Host h;
    h.id = HostId::new_v4();
    h.name = std::move(name);
    h.addr = std::move(addr);
    h.user = std::move(user);
    h.port = port;
    return h;
}

model::SessionLog log(std::int64_t at, std::optional<HostId> id)
{
    model::SessionLog l;
    l.id = model::Uuid::new_v4();
    l.started_at = at;
    l.host_id = id;
    return l;
}

std::vector<std::string> titles(const PaletteGroup& g)
{
    std::vector<std::string> out;
    for (const auto& i : g.items)
        out.push_back(i.title);
    return out;
}

TEST(Palette, HostTargetAndRecentHosts)
{
    EXPECT_EQ(host_target(host("a", "10.0.0.1", "root")), "root@10.0.0.1");
    EXPECT_EQ(host_target(host("a", "10.0.0.1", "", 2222)), "10.0.0.1:2222");

    VaultData data;
    data.hosts = { host("a", "a"), host("b", "b") };
    data.session_logs = { log(10, data.hosts[0].id), log(30, data.hosts[1].id),
        log(50, data.hosts[0].id), log(40, HostId::new_v4()), log(60, std::nullopt) };
    auto recent = recent_hosts(data);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0]->name, "a");
    EXPECT_EQ(recent[1]->name, "b");
}

std::vector<std::string> names(const std::vector<HostHit>& hits)
{
    std::vector<std::string> out;
    for (const auto& h : hits)
        out.push_back(h.host->name);
    return out;
}

TEST(Palette, HitsRankByClosenessThenRecencyThenOrder)
{
    std::vector<Host> hosts { host("box", "web.lan"), host("myweb", "m"), host("web2", "w2"),
        host("web1", "w1"), host("other", "o") };
    std::vector<const Host*> recent { &hosts[3] };
    const std::vector<std::string> ranked { "web1", "web2", "myweb", "box" };
    EXPECT_EQ(names(host_hits(hosts, "web", recent)), ranked);
    EXPECT_EQ(names(HostIndex(hosts).hits(hosts, "web", recent)), ranked);
    EXPECT_EQ(names(HostIndex(hosts).hits(hosts, "", recent)),
        (std::vector<std::string> { "web1", "box", "myweb", "web2", "other" }));
    EXPECT_EQ(names(HostIndex(hosts).hits(hosts, "web", recent, 2)),
        (std::vector<std::string> { "web1", "web2" }));
}

// A host is found by its name, address, user and tags joined by spaces, or by its target, with
// case folded the way text::lower folds it (non-ASCII letters too): the same hosts as the hosts
// page's own match finds, plus those whose user@addr:port holds the text. The index made once
// for the hosts finds the same, in the same order, and no match across two hosts' texts.
TEST(Palette, HitsFindWhatTheHostMatchAndTheTargetFind)
{
    std::vector<Host> hosts { host("Web-Prod", "10.0.0.1", "deploy"),
        host("\u00DCBER-\u00C9TAGE", "ueber.lan", "root", 2222), host("db", "db.lan", "Admin"),
        host("plain", "p.lan") };
    hosts[2].tags = { "Backups", "NIGHTLY" };
    struct Case {
        const char* query; // already trimmed and lower-cased, as groups() hands it
        std::vector<std::string> names;
    };
    const Case cases[] = {
        { "web-prod", { "Web-Prod" } },
        { "prod 10.0", { "Web-Prod" } }, // across name and address
        { "\u00FCber", { "\u00DCBER-\u00C9TAGE" } }, // a folded non-ASCII letter
        { "\u00E9tage ueber", { "\u00DCBER-\u00C9TAGE" } },
        { "root@ueber.lan:2222", { "\u00DCBER-\u00C9TAGE" } }, // the target only
        { "admin backups", { "db" } }, // user and first tag
        { "backups nightly", { "db" } }, // across two tags
        { "deploy@", { "Web-Prod" } },
        { ":22", { "\u00DCBER-\u00C9TAGE" } }, // the default port is not part of a target
        { "nothing", {} },
        { "lan plain", {} }, // the end of one host's text and the start of the next
        { "2222 db", {} },
    };
    const HostIndex index(hosts);
    for (const auto& c : cases) {
        auto got = names(host_hits(hosts, c.query, {}));
        EXPECT_EQ(names(index.hits(hosts, c.query, {})), got) << c.query;
        std::sort(got.begin(), got.end());
        auto want = c.names;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.query;
        for (const auto& h : hosts) {
            const bool reference = tarvo_state::hosts::host_matches(h, c.query)
                || tarvo_base::text::lower(host_target(h)).find(c.query) != std::string::npos;
            EXPECT_EQ(std::count(got.begin(), got.end(), h.name) == 1, reference)
                << c.query << " / " << h.name;
        }
    }
}

TEST(Palette, GroupsForEmptyAndTypedQueries)
{
    VaultData data;
    for (int i = 0; i < 10; ++i)
        data.hosts.push_back(
            host("web" + std::to_string(i), "10.0.0." + std::to_string(i), "root"));
    data.groups = { { model::GroupId::new_v4(), "Prod", "#e06c75", 0 } };
    data.hosts[0].group = data.groups[0].id;
    for (int i = 0; i < 9; ++i) {
        model::ForwardRule r;
        r.id = ForwardId::new_v4();
        r.label = "fw" + std::to_string(i);
        r.via_host = data.hosts[0].id;
        r.listen_port = static_cast<std::uint16_t>(8000 + i);
        data.forward_rules.push_back(r);
    }
    std::set<ForwardId> running { data.forward_rules[0].id, data.forward_rules[1].id };
    std::set<HostId> connected { data.hosts[0].id };

    auto empty = groups(data, connected, running, "");
    ASSERT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty[0].heading, "Active port forwards");
    EXPECT_EQ(empty[0].items.size(), 2u);
    EXPECT_EQ(empty[0].items[0].hint, "Stop \u21B5");
    EXPECT_EQ(empty[0].items[0].badge, "Running");
    EXPECT_EQ(empty[0].items[0].accent, "#e06c75");
    EXPECT_EQ(empty[1].heading, "Hosts");
    EXPECT_EQ(empty[1].items.size(), 6u);
    EXPECT_EQ(empty[1].items[0].badge, "Connected");
    EXPECT_EQ(empty[1].items[0].subtitle, "root@10.0.0.0");
    EXPECT_EQ(empty[2].heading, "Start a port forward");
    EXPECT_EQ(empty[2].items.size(), 6u);

    data.session_logs = { log(5, data.hosts[7].id) };
    auto with_recent = groups(data, {}, {}, "  ");
    EXPECT_EQ(with_recent[0].heading, "Recent hosts");
    EXPECT_EQ(titles(with_recent[0]), (std::vector<std::string> { "web7" }));

    auto typed = groups(data, {}, running, "WEB");
    ASSERT_EQ(typed.size(), 3u); // the rules match through their via host's name
    EXPECT_EQ(typed[0].items.size(), 2u);
    EXPECT_EQ(typed[1].items.size(), 8u);
    EXPECT_EQ(typed[1].items[0].title, "web7"); // recent first among equal closeness
    EXPECT_EQ(typed[2].items.size(), 6u);
    EXPECT_EQ(groups(data, {}, running, "8003")[0].heading, "Start a port forward");
}

TEST(Palette, OneOffTargetGoesFirstUnlessSaved)
{
    VaultData data;
    data.hosts = { host("db", "db.lan", "ada") };
    auto unsaved = groups(data, {}, {}, "bob@db.lan");
    ASSERT_FALSE(unsaved.empty());
    EXPECT_EQ(unsaved[0].heading, "Connect without saving");
    EXPECT_EQ(unsaved[0].items[0].title, "bob@db.lan");
    EXPECT_EQ(unsaved[0].items[0].subtitle, "One-off connection, nothing is added to the vault");

    auto saved = groups(data, {}, {}, "Ada@DB.lan");
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].heading, "Hosts");
    EXPECT_EQ(saved[1].heading, "Connect without saving");
    const auto& action = std::get<PaletteAction::QuickConnect>(saved[1].items[0].action.value);
    EXPECT_EQ(action.target.host, "db.lan"); // read from the lower-cased query

    auto nothing = groups(VaultData {}, {}, {}, "x.example:2200");
    ASSERT_EQ(nothing.size(), 1u);
    EXPECT_EQ(nothing[0].items[0].title, "x.example:2200");
}

// The sections of Settings are found by the starts of their words ("settings" too), after the
// hosts and forwards; an empty query lists none of them.
TEST(Palette, SettingsSectionsAreFoundByTheStartsOfTheirWords)
{
    namespace sp = tarvo_state::settings_page;
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        { "sec", { "Security" } },
        { "SETTINGS DEV", { "Devices" } },
        { "th", { "Terminal & themes" } },
        { "s",
            { "Appearance", "Terminal & themes", "Workspaces", "Snippet sorting", "Mirelock",
                "Shortcuts", "Security", "Devices", "Updates", "About" } },
        { "curity", {} }, // inside a word is no start
        { "", {} },
        { "   ", {} },
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(query);
        std::vector<std::string> found;
        for (const auto& item : settings_items(tarvo_base::text::needle(query)))
            found.push_back(item.title);
        EXPECT_EQ(found, expected);
    }
    VaultData data;
    data.hosts = { host("secure-gw", "10.0.0.1") };
    auto both = groups(data, {}, {}, "sec");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].heading, "Hosts");
    EXPECT_EQ(both[1].heading, "Settings");
    const auto& row = both[1].items.at(0);
    EXPECT_EQ(row.subtitle, "Settings");
    EXPECT_EQ(row.hint, "Open \u21B5");
    EXPECT_EQ(
        std::get<PaletteAction::ShowSettings>(row.action.value).page, sp::SettingsPage::Security);
    EXPECT_TRUE(groups(VaultData {}, {}, {}, "").empty()) << "the empty vault's text still shows";
}

// The memo builds the groups again exactly when one of its inputs changes: the snapshot's
// revision, the connected hosts, the running forwards, or the query as trimmed and lower-cased.
// The host is renamed behind its back before each call, so that a kept list still shows the
// name of the call before.
TEST(Palette, TheMemoBuildsAgainOnlyWhenAnInputChanges)
{
    VaultData data;
    data.hosts = { host("web", "10.0.0.1") };
    model::ForwardRule rule;
    rule.id = ForwardId::new_v4();
    rule.label = "tunnel";
    rule.via_host = data.hosts[0].id;
    rule.listen_port = 8000;
    data.forward_rules = { rule };
    struct Case {
        const char* what;
        std::uint64_t revision;
        bool connected, running;
        const char* query;
        bool built;
    };
    const Case cases[] = {
        { "nothing changed", 1, false, false, "we", false },
        { "the same needle", 1, false, false, "  WE ", false },
        { "the query", 1, false, false, "web", true },
        { "the revision", 2, false, false, "web", true },
        { "a host connected", 2, true, false, "web", true },
        { "a forward started", 2, true, true, "web", true },
        { "nothing again", 2, true, true, "web", false },
        { "the host's tab closed", 2, false, true, "web", true },
    };
    GroupsMemo memo;
    (void)memo.groups(data, 1, {}, {}, "we");
    int call = 0;
    for (const auto& c : cases) {
        data.hosts[0].name = "web-" + std::to_string(++call);
        std::set<HostId> connected;
        if (c.connected)
            connected.insert(data.hosts[0].id);
        std::set<ForwardId> running;
        if (c.running)
            running.insert(rule.id);
        const auto& got = memo.groups(data, c.revision, connected, running, c.query);
        bool fresh = false;
        for (const auto* row : rows(got))
            fresh = fresh || row->title == data.hosts[0].name;
        EXPECT_EQ(fresh, c.built) << c.what;
        if (c.built) {
            ASSERT_FALSE(got.empty()) << c.what;
            EXPECT_EQ(got[0].heading == "Active port forwards", c.running) << c.what;
        }
    }
}

} // namespace

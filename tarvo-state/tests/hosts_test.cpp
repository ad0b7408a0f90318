/*
 * Checks the logic behind the host list and form without drawing anything: turning a draft into a
 * stored host, filtering and grouping hosts, quick connect, imports and the texts on screen. A
 * draft runs through to_host, with the stored record passed in when one is being edited. Filtered
 * sections hold pointers into the caller's groups and hosts, so those vectors must outlive them
 * and stay where they are. ListMemo is held to the plain filter: its sections must equal a fresh
 * filtering of the same snapshot, apart from the check that a repeated revision keeps the old
 * result.
 */
#include "tarvo-state/hosts/hosts.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace tarvo_state::hosts;
using tarvo_core::model::HostAuth;

// A fresh id is drawn per call, so two hosts with equal fields still differ, and tests that need
// the same host keep the object.
Host host(std::string name, std::string addr, std::string user = "",
    std::vector<std::string> tags = {}, std::optional<GroupId> group = std::nullopt,
    std::uint16_t port = 22)
{
    Host h;
    h.id = HostId::new_v4();
    h.name = std::move(name);
    h.addr = std::move(addr);
    h.user = std::move(user);
    h.tags = std::move(tags);
    h.group = group;
    h.port = port;
    return h;
}

TEST(HostDraft, PortTextsFallBackToTwentyTwo)
{
    // A text that is no number in 0 to 65535 falls back to 22: 65536 is one too many, -22 is
    // negative and "22a" has a trailing letter. Zero is a number in range and stays 0. Unicode
    // spaces such as U+00A0 and U+2003 are trimmed like plain ones.
    const std::pair<const char*, std::uint16_t> cases[] = { { "", 22 }, { " 2222 ", 2222 },
        { "+2222", 2222 }, { "0022", 22 }, { "0", 0 }, { "65536", 22 }, { "-22", 22 },
        { "22a", 22 }, { "+", 22 }, { "\u00A02222\u2003", 2222 } };
    for (const auto& [text, port] : cases) {
        HostDraft d;
        d.addr = "h";
        d.port = text;
        EXPECT_EQ(d.to_host(nullptr).port, port) << text;
    }
}

// An IPv6 address typed in brackets, as ssh URLs write it, is saved bare: that is what the
// resolver takes and what the card brackets again where a port follows. Other brackets stay.
TEST(HostDraft, BracketedAddressesAreSavedBare)
{
    // Brackets come off only when a closing one is there and an IPv6 address is inside, so
    // "[host]", "[]" and "[::1" stay as typed. Space inside the brackets goes too, and a zone such
    // as %eth0 is kept.
    const std::pair<const char*, const char*> cases[]
        = { { "[::1]", "::1" }, { " [fe80::1%eth0] ", "fe80::1%eth0" }, { "[ ::1 ]", "::1" },
              { "::1", "::1" }, { "[host]", "[host]" }, { "[]", "[]" }, { "[::1", "[::1" },
              { "web.example", "web.example" } };
    for (const auto& [typed, saved] : cases) {
        HostDraft d;
        d.addr = typed;
        const Host h = d.to_host(nullptr);
        EXPECT_EQ(h.addr, saved) << typed;
        EXPECT_EQ(h.name, saved) << typed << ": an unnamed host is called by its address";
    }
    HostDraft d;
    d.addr = "[::1]";
    d.port = "2222";
    EXPECT_EQ(second_line(d.to_host(nullptr)), "[::1]:2222");
}

TEST(HostDraft, NamesUsersAndAuthentication)
{
    HostDraft d;
    d.addr = "  10.0.0.1 ";
    d.name = "   ";
    d.user = " root ";
    // Spaces can be part of a password, so unlike the other texts here it is not trimmed.
    d.password = "  spaced  ";
    Host h = d.to_host(nullptr);
    EXPECT_EQ(h.name, "10.0.0.1");
    EXPECT_EQ(h.addr, "10.0.0.1");
    EXPECT_EQ(h.user, "root");
    EXPECT_EQ(h.auth, (HostAuth { HostAuth::Password { std::nullopt, "  spaced  " } }));

    // The password typed above stays in the draft, so the next checks show which one wins when
    // several are set: identity first, then key, then password.
    d.key = KeyId::new_v4();
    d.credential = CredentialId::new_v4();
    h = d.to_host(nullptr);
    EXPECT_EQ(h.user, ""); // the identity supplies it
    EXPECT_EQ(h.auth, (HostAuth { HostAuth::Password { d.credential, std::nullopt } }));

    d.credential.reset();
    // With the identity gone the key is used, although the password is still filled in.
    EXPECT_EQ(d.to_host(nullptr).auth, (HostAuth { HostAuth::Key { *d.key } }));
    d.key.reset();
    d.password.clear();
    // With identity, key and password all absent, the host gets the default authentication.
    EXPECT_EQ(d.to_host(nullptr).auth, HostAuth {});
}

TEST(HostDraft, TagsChainEnvAndHint)
{
    HostDraft d;
    d.id = HostId::new_v4();
    d.addr = "h";
    // Tags lose outer spaces and leading '#'. "prod" repeats "Prod" apart from case, so the first
    // spelling stays, and "###" has nothing left.
    d.tags = { "  #Prod ", "prod", "###", "", "web" };
    auto other = HostId::new_v4();
    // The host's own id is taken out, since a host cannot be its own jump. The repeated hop stays,
    // so the chain is cleared of the host itself but not of duplicates.
    d.chain = { other, *d.id, other };
    // Names are trimmed and blank ones dropped; values are kept as typed, the trailing space of "1
    // " and the empty value of B included.
    d.env = { { " A ", "1 " }, { "  ", "lost" }, { "B", "" } };
    // For a new host "generic" means that no system is known, so it is stored as no hint, just as
    // a blank one is.
    d.os_hint = "generic";
    Host h = d.to_host(nullptr);
    EXPECT_EQ(h.id, *d.id);
    EXPECT_EQ(h.tags, (std::vector<std::string> { "Prod", "web" }));
    EXPECT_EQ(h.chain, (std::vector<HostId> { other, other }));
    EXPECT_EQ(h.env, (std::vector<EnvVar> { { "A", "1 " }, { "B", "" } }));
    EXPECT_EQ(h.os_hint, std::nullopt);
    d.os_hint = "  ";
    EXPECT_EQ(d.to_host(nullptr).os_hint, std::nullopt);
    d.os_hint = " ubuntu ";
    EXPECT_EQ(d.to_host(nullptr).os_hint, "ubuntu");
}

TEST(HostDraft, EditingKeepsWhatTheFormDoesNotHold)
{
    // The stored record carries values with no counterpart in the form, so that a save which
    // rebuilt the host from the draft alone would lose them and fail here.
    Host stored = host("db", "db.internal", "ada");
    stored.os_hint = "debian";
    stored.run_on_connect = "uptime";
    stored.autostart = true;
    stored.position = 7;
    stored.serial = tarvo_core::model::SerialSettings {};
    // An empty theme name reads as no theme when the form is loaded.
    stored.theme = "";
    HostDraft d = HostDraft::from_host(stored);
    EXPECT_EQ(d.theme, std::nullopt);
    EXPECT_EQ(d.port, "22");
    // While editing, "generic" does not overwrite a more exact hint: the stored "debian" must
    // still be there after the save.
    d.os_hint = "generic";
    d.name = "db2";
    Host h = d.to_host(&stored);
    EXPECT_EQ(h.os_hint, "debian");
    EXPECT_EQ(h.run_on_connect, "uptime");
    EXPECT_TRUE(h.autostart);
    EXPECT_EQ(h.position, 7);
    EXPECT_TRUE(h.serial.has_value());
    EXPECT_EQ(h.name, "db2");
    EXPECT_EQ(h.id, stored.id);
}

TEST(HostDraft, ProxySettings)
{
    struct Case {
        std::optional<ProxyKind> kind;
        const char* host;
        const char* port;
        const char* command;
        const char* user;
        std::optional<Proxy> expected;
    };
    // A port that is missing or no number takes the default of its kind, 3128 for HTTP and 1080
    // for SOCKS5, while "0" stays 0. The password "pw" is kept only beside a user name, and SOCKS4
    // drops both. A command proxy ignores host, port and user. Without a kind, with a blank host
    // or with a blank command there is no proxy.
    const Case cases[] = {
        { std::nullopt, "p", "1", "", "", std::nullopt },
        { ProxyKind::Http, "p", "", "", "", Proxy { ProxyKind::Http, "p", 3128, "", "", "" } },
        { ProxyKind::Socks5, " p ", "abc", "", " u ",
            Proxy { ProxyKind::Socks5, "p", 1080, "", "u", "pw" } },
        { ProxyKind::Socks5, "p", "0", "", "", Proxy { ProxyKind::Socks5, "p", 0, "", "", "" } },
        { ProxyKind::Socks4, "p", "9050", "", "u",
            Proxy { ProxyKind::Socks4, "p", 9050, "", "", "" } },
        { ProxyKind::Command, "p", "1", "  ", "u", std::nullopt },
        { ProxyKind::Command, "p", "1", " nc %h %p ", "u",
            Proxy { ProxyKind::Command, "", 0, "nc %h %p", "", "" } },
        { ProxyKind::Http, "  ", "1", "", "u", std::nullopt },
    };
    for (const auto& c : cases) {
        HostDraft d;
        d.proxy_kind = c.kind;
        d.proxy_host = c.host;
        d.proxy_port = c.port;
        d.proxy_command = c.command;
        d.proxy_username = c.user;
        d.proxy_password = "pw";
        EXPECT_EQ(d.proxy(), c.expected) << c.host << "/" << c.port << "/" << c.user;
    }
}

TEST(HostTags, SplitCommittedTags)
{
    // Text without a separator is still being typed and stays pending. Once a comma or white space
    // is found, the parts are committed, the last one included: "a, A" gives a and A, which fold
    // into one tag, and leaves nothing pending.
    const std::tuple<const char*, std::vector<std::string>, const char*> cases[] = {
        { "prod", {}, "prod" }, { "", {}, "" }, { "prod,web ", { "prod", "web" }, "" },
        { "a, A", { "a" }, "" }, { ",", {}, "" },
        { "#x\u3000y", { "x", "y" }, "" }, // ideographic space separates too
    };
    for (const auto& [input, committed, pending] : cases) {
        auto r = split_committed_tags(input);
        EXPECT_EQ(r.committed, committed) << input;
        EXPECT_EQ(r.pending, pending) << input;
    }
}

TEST(HostTags, AddTagNormalisesAndSkipsEmptyAndTakenTags)
{
    // The bool tells whether the list changed; when it is false the tags must be as they were.
    // Only ASCII letters are compared without case, so the two spellings of the accented word in
    // the last row count as different tags.
    const std::tuple<std::vector<std::string>, const char*, std::vector<std::string>, bool> cases[]
        = {
              { {}, "prod", { "prod" }, true },
              { {}, "  ##web  ", { "web" }, true }, // trimmed, leading '#' dropped
              { { "prod" }, "PROD", { "prod" }, false }, // ASCII case ignored
              { { "prod" }, "#Prod ", { "prod" }, false },
              { { "prod" }, "", { "prod" }, false },
              { { "prod" }, " # ", { "prod" }, false }, // nothing left once normalised
              { { "prod" }, "web", { "prod", "web" }, true }, // appended last
              { { "\u00c9t\u00e9" }, "\u00e9t\u00e9", { "\u00c9t\u00e9", "\u00e9t\u00e9" }, true },
          };
    for (const auto& [before, tag, after, added] : cases) {
        auto tags = before;
        EXPECT_EQ(add_tag(tags, tag), added) << tag;
        EXPECT_EQ(tags, after) << tag;
    }
}

TEST(HostList, SearchFilterAndSections)
{
    Group a { GroupId::new_v4(), "A", "#e0b552", 0 };
    Group b { GroupId::new_v4(), "B", "#4b9fd5", 1 };
    Group empty { GroupId::new_v4(), "Empty", "#5fd0a0", 2 };
    std::vector<Group> groups { a, b, empty };
    // The first two hosts are listed against the order of their groups, and the third names a
    // group that is not in the list.
    std::vector<Host> hosts { host("Web-1", "10.0.0.1", "root", { "Prod" }, b.id),
        host("db", "db.lan", "", {}, a.id), host("orphan", "o", "", {}, GroupId::new_v4()),
        host("loose", "l") };

    EXPECT_EQ(filter_hosts(hosts, "   ", {}).size(), 4u);
    EXPECT_EQ(filter_hosts(hosts, "WEB", {}), filter_hosts(hosts, "web", {}));
    EXPECT_EQ(filter_hosts(hosts, "ro", {}).size(), 1u); // part of a tag ("prod") and the user
    // The user "root" and the tag "Prod" are searched as one text with a space between them, so
    // "root pr" runs from one into the other.
    EXPECT_EQ(filter_hosts(hosts, "root pr", {}).size(), 1u); // across adjacent fields
    // The result holds pointers to the caller's hosts, so this compares addresses, not contents.
    EXPECT_EQ(filter_hosts(hosts, "", { a.id }), (std::vector<const Host*> { &hosts[1] }));

    auto s = filtered_sections(groups, hosts, "", {});
    // Sections follow the order of the groups, not of the hosts. The group without hosts gets no
    // section, which leaves A, B and the one without a group.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].group, &groups[0]);
    EXPECT_EQ(s[1].group, &groups[1]);
    EXPECT_EQ(s[2].group, nullptr);
    // A host whose group is unknown is listed with those that have none, so it does not vanish
    // from the screen.
    EXPECT_EQ(s[2].items, (std::vector<const Host*> { &hosts[2], &hosts[3] }));
    auto loose_only = filtered_sections(groups, hosts, "loose", {});
    ASSERT_EQ(loose_only.size(), 1u);
    EXPECT_EQ(loose_only[0].group, nullptr);
    EXPECT_TRUE(filtered_sections(groups, {}, "", {}).empty());

    auto counts = groups_with_hosts(groups, hosts);
    // The counts leave out the empty group and the hosts without a known group.
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].first, &groups[0]);
    EXPECT_EQ(counts[1].second, 1u);

    std::vector<GroupId> filter { a.id, b.id };
    // Toggling removes a group that is in the filter and appends one that is not: a, b becomes b,
    // and then b, a.
    toggle_group(filter, a.id);
    EXPECT_EQ(filter, (std::vector<GroupId> { b.id }));
    toggle_group(filter, a.id);
    EXPECT_EQ(filter, (std::vector<GroupId> { b.id, a.id }));
}

TEST(HostList, TheMemoGivesTheSectionsOfEachQueryAndFilterAndKeepsThemForARevision)
{
    Group a { GroupId::new_v4(), "A", "#e0b552", 0 };
    Group b { GroupId::new_v4(), "B", "#4b9fd5", 1 };
    std::vector<Group> groups { a, b };
    std::vector<Host> hosts { host("Web-1", "10.0.0.1", "root", { "Prod" }, b.id),
        host("db", "db.lan", "", {}, a.id), host("orphan", "o", "", {}, GroupId::new_v4()),
        host("web-2", "10.0.0.2", "", {}, b.id), host("loose", "l"),
        host("Straße", "s", "", { "Ärzte" }) };
    // One memo serves all the frames below, so what it kept from one query is at hand when the
    // next is asked.
    ListMemo memo;
    // Among them a needle that would run from one host's text into the next one's, letters
    // that case folding changes in length, and needles inside one another that match as many
    // hosts or fewer.
    const std::vector<std::pair<std::string, std::vector<GroupId>>> frames { { "", {} }, { "", {} },
        { "w", {} }, { "we", {} }, { "we", { a.id } }, { "we", { b.id } }, { " WEB ", {} },
        { "nothing", {} }, { "", { a.id, b.id } }, { "2  loose", {} }, { "l", {} },
        { "STRASSE", {} }, { "ärz", {} }, { "0.0.", { b.id } }, { "web", {} }, { "web-2", {} },
        { "eb-2", {} }, { "we", {} }, { "we", { b.id } }, { "web", { b.id } } };
    for (const auto& [query, filter] : frames) {
        auto kept = memo.sections(groups, hosts, 1, query, filter);
        auto fresh = filtered_sections(groups, hosts, query, filter);
        ASSERT_EQ(kept.size(), fresh.size()) << query;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // Groups and items are compared as pointers, so the memo must point at the very same
            // objects as the fresh filter.
            EXPECT_EQ(kept[i].group, fresh[i].group) << query;
            EXPECT_EQ(kept[i].items, fresh[i].items) << query;
        }
    }
    EXPECT_EQ(memo.groups_with_hosts(groups, hosts, 1), groups_with_hosts(groups, hosts));

    // Under the same revision the snapshot is taken as unchanged; a new revision, or a
    // snapshot of another size, is filtered again.
    EXPECT_EQ(memo.sections(groups, hosts, 1, "we", {}).size(), 1u);
    // The host is renamed without a new revision, to see that the memo does not look at the hosts
    // again by itself. Callers must therefore raise the revision with a change.
    hosts[1].name = "web-db";
    EXPECT_EQ(memo.sections(groups, hosts, 1, "we", {}).size(), 1u);
    // The new revision brings in web-db, which lies in group A, beside web-1 and web-2 in group B.
    EXPECT_EQ(memo.sections(groups, hosts, 2, "we", {}).size(), 2u);
    // The revision stays at 2 and only the number of hosts grows. Growing the vector may also move
    // the hosts in memory, so sections obtained before this line must not be used after it.
    hosts.push_back(host("web-3", "10.0.0.3", "", {}, a.id));
    auto grown = memo.sections(groups, hosts, 2, "we", {});
    ASSERT_EQ(grown.size(), 2u);
    // Group A now holds web-db and the new web-3.
    EXPECT_EQ(grown[0].items.size(), 2u);
    EXPECT_EQ(memo.groups_with_hosts(groups, hosts, 2), groups_with_hosts(groups, hosts));

    // The sections point into the snapshot: a copy of it elsewhere, under the same revision,
    // gets sections of its own groups and hosts.
    const std::vector<Group> groups_copy = groups;
    // The copies have equal contents and sizes but other addresses, so neither revision nor size
    // can tell the memo that its pointers are for another snapshot.
    const std::vector<Host> hosts_copy = hosts;
    auto moved = memo.sections(groups_copy, hosts_copy, 2, "we", {});
    auto fresh = filtered_sections(groups_copy, hosts_copy, "we", {});
    ASSERT_EQ(moved.size(), fresh.size());
    for (std::size_t i = 0; i < moved.size(); ++i) {
        EXPECT_EQ(moved[i].group, fresh[i].group);
        EXPECT_EQ(moved[i].items, fresh[i].items);
    }
}

TEST(HostList, TheMemoTakesInOneHostChangedInPlace)
{
    Group a { GroupId::new_v4(), "A", "#e0b552", 0 };
    Group b { GroupId::new_v4(), "B", "#4b9fd5", 1 };
    std::vector<Group> groups { a, b };
    std::vector<Host> hosts { host("web-1", "10.0.0.1", "root", {}, b.id),
        host("db", "db.lan", "", {}, a.id), host("web-2", "10.0.0.2", "", {}, b.id),
        host("loose", "l") };
    // These cover the empty query, needles inside one another and one that matches nothing until a
    // host is renamed: "web-d" finds web-db after the first edit.
    const char* queries[] = { "", "web", "we", "web-d", "db", "l" };
    ListMemo memo;
    // Asks the memo for all queries at one revision and compares with a fresh filter. A failed
    // ASSERT leaves only this lambda, so the later edits still run; `what` then names the edit at
    // fault.
    auto agrees = [&](std::uint64_t revision, const char* what) {
        for (const char* query : queries) {
            auto kept = memo.sections(groups, hosts, revision, query, {});
            auto fresh = filtered_sections(groups, hosts, query, {});
            ASSERT_EQ(kept.size(), fresh.size()) << what << " / " << query;
            for (std::size_t i = 0; i < kept.size(); ++i) {
                EXPECT_EQ(kept[i].group, fresh[i].group) << what << " / " << query;
                EXPECT_EQ(kept[i].items, fresh[i].items) << what << " / " << query;
            }
        }
        EXPECT_EQ(memo.groups_with_hosts(groups, hosts, revision), groups_with_hosts(groups, hosts))
            << what;
    };
    agrees(1, "first");
    // Each edit changes one host; the memo is told so and must agree with a fresh filter.
    struct Edit {
        std::size_t index;
        std::function<void(Host&)> change;
        const char* what;
    };
    // The edits pile up on the same hosts. Between them they make a host match or stop matching,
    // make its text shorter or longer, and move it between sections. Host 1 is edited twice, so
    // its last state has both the new name and the new tags.
    const Edit edits[] = {
        { 1, [](Host& h) { h.name = "web-db"; }, "now matches" },
        { 0, [](Host& h) { h.name = "x"; }, "no longer matches, shorter text" },
        { 3, [&](Host& h) { h.group = a.id; }, "into a group" },
        { 2, [](Host& h) { h.group = GroupId::new_v4(); }, "into an unknown group" },
        { 1,
            [](Host& h) {
                h.tags = { "a much longer tag than before", "db" };
            },
            "longer text" },
    };
    std::uint64_t revision = 1;
    for (const auto& edit : edits) {
        // The host is changed first and the memo told afterwards, with the revision it holds, the
        // one that follows and the index of the one host that differs.
        edit.change(hosts[edit.index]);
        memo.host_changed(groups, hosts, revision, revision + 1, edit.index);
        ++revision;
        agrees(revision, edit.what);
    }
    // Told of a change from a snapshot it does not hold, it works the next one out afresh.
    hosts[0].name = "web-again";
    // Five edits have brought the revision to 6, but the memo is told of a step from 11 to 12. It
    // must not patch its state for 6 and call that 12, as it cannot know what happened in between.
    memo.host_changed(groups, hosts, revision + 5, revision + 6, 0);
    agrees(revision + 6, "from another snapshot");
}

TEST(HostList, StepSelectionWraps)
{
    // Without a selection a step down starts at the first row and a step up at the last. Otherwise
    // the sum wraps by the number of rows, also from outside: 7 + 1 = 8 gives 3 of 5, and 1 - 7 =
    // -6 gives 4. With no rows there is nothing to select.
    const std::tuple<std::optional<std::size_t>, std::int64_t, std::size_t,
        std::optional<std::size_t>>
        cases[] = {
            { std::nullopt, 1, 5, 0 },
            { std::nullopt, -1, 5, 4 },
            { 4, 1, 5, 0 },
            { 0, -1, 5, 4 },
            { 2, 1, 0, std::nullopt },
            { 7, 1, 5, 3 },
            { 1, -7, 5, 4 },
        };
    for (const auto& [current, step, rows, expected] : cases)
        EXPECT_EQ(step_selection(current, step, rows), expected);
}

TEST(HostList, NewImportsCompareAddressPortAndUser)
{
    // The first import equals the stored host, as addresses are compared without case and names do
    // not count. The second differs by port and the third by the case of the user name, so both
    // are new.
    std::vector<Host> vault { host("x", "Web.Example", "ada") };
    std::vector<Host> imported { host("a", "web.example", "ada"),
        host("b", "web.example", "ada", {}, {}, 2222), host("c", "web.example", "Ada") };
    auto fresh = new_imports(vault, imported);
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0].name, "b");
    EXPECT_EQ(fresh[1].name, "c");
}

TEST(QuickConnect, ParsesTypedTargets)
{
    auto t = [](const char* h, std::optional<std::string> u, std::uint16_t p) {
        return AdHocTarget { h, std::move(u), p };
    };
    // Typed text doubles as a search, so a bare "host" or "host:22" is no target. It takes a user,
    // the "ssh " prefix in lower case or a port other than 22 to make it one. Empty parts, ports
    // out of range and further options are refused, and the user ends at the first '@'.
    const std::pair<const char*, std::optional<AdHocTarget>> cases[] = {
        { "ssh ada@host", t("host", "ada", 22) },
        { "ada@host:2222", t("host", "ada", 2222) },
        { "host:2222", t("host", std::nullopt, 2222) },
        { "host", std::nullopt },
        { "host:22", std::nullopt },
        { "ada@host:22", t("host", "ada", 22) },
        { "ssh host:22", t("host", std::nullopt, 22) },
        { "ssh   host ", t("host", std::nullopt, 22) },
        { "@host", std::nullopt },
        { "ada@", std::nullopt },
        { ":2222", std::nullopt },
        { "host:ab", std::nullopt },
        { "host:65536", std::nullopt },
        { "ada@host -p 22", std::nullopt },
        { "SSH ada@host", std::nullopt },
        { "ssh ", std::nullopt },
        { "  ", std::nullopt },
        { "ada@host:", t("host:", "ada", 22) },
        { "ada@2001:db8::5", t("2001:db8:", "ada", 5) },
        { "a@b@c", t("b@c", "a", 22) },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_quick_connect(text), expected) << text;
}

TEST(QuickConnect, ConnectActionPrefersTheTypedTarget)
{
    std::vector<Host> hosts { host("web", "w") };
    std::vector<const Host*> one { &hosts[0] };
    // A host is on show, yet the typed target goes first, as it says exactly where to connect.
    auto adhoc = connect_action("ada@w", one);
    ASSERT_TRUE(adhoc);
    EXPECT_TRUE(std::holds_alternative<AdHocTarget>(adhoc->target));
    // "we" is no target by itself, so the host shown for that search is taken, by its id.
    auto saved = connect_action("we", one);
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::get<HostId>(saved->target), hosts[0].id);
    // A blank query connects to nothing although a host is listed, so pressing Return in an empty
    // field does not open a session.
    EXPECT_FALSE(connect_action("  ", one));
    EXPECT_FALSE(connect_action("we", {}));
}

} // namespace

namespace {

TEST(HostList, VisibleHostsSkipFoldedSections)
{
    Group g { GroupId::new_v4(), "G", "#fff", 0 };
    std::vector<Group> groups { g };
    // Hosts a and d share the group, while b and c end up in the section without one, so the order
    // on screen differs from the order in the vector.
    std::vector<Host> hosts { host("a", "1", "", {}, g.id), host("b", "2"),
        host("c", "3", "", {}, GroupId::new_v4()), host("d", "4", "", {}, g.id) };
    auto sections = filtered_sections(groups, hosts, "", {});
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(section_key(sections[0]), g.id.uuid.row_text());
    EXPECT_EQ(section_key(sections[1]), "ungrouped") << "an unknown group counts as none";
    // The ids come in screen order, section by section: a, d, then b, c.
    EXPECT_EQ(visible_hosts(sections, {}),
        (std::vector<HostId> { hosts[0].id, hosts[3].id, hosts[1].id, hosts[2].id }));
    // A folded section is named by its key, and its hosts are left out, so stepping through the
    // list does not land on a hidden row.
    EXPECT_EQ(visible_hosts(sections, { "ungrouped" }),
        (std::vector<HostId> { hosts[0].id, hosts[3].id }));
}

TEST(HostList, SecondLinesAndKeyColumn)
{
    struct Case {
        const char* addr;
        const char* user;
        std::uint16_t port;
        const char* line;
    };
    // Port 22 is not shown. An IPv6 address gets brackets only when a port follows, since without
    // them the port could not be told from the address.
    const Case lines[] = { { "10.0.0.1", "root", 22, "root@10.0.0.1" },
        { "10.0.0.1", "", 22, "10.0.0.1" }, { "10.0.0.1", "root", 2222, "root@10.0.0.1:2222" },
        { "web.example", "", 2200, "web.example:2200" },
        { "fe80::1", "ops", 2222, "ops@[fe80::1]:2222" }, { "fe80::1", "", 22, "fe80::1" } };
    for (const auto& c : lines) {
        Host h = host("a", c.addr, c.user);
        h.port = c.port;
        EXPECT_EQ(second_line(h), c.line) << c.addr << " " << c.port;
    }
    // A host behind a jump chain names its first hop on its card.
    Host jump = host("jumpbox", "10.0.0.9", "");
    Host inner = host("inner", "10.0.0.2", "root");
    // The second hop has no stored host; the card names the first one alone.
    inner.chain = { jump.id, HostId::new_v4() };
    EXPECT_EQ(card_line(inner, { jump, inner }), "root@10.0.0.2 via jumpbox");
    EXPECT_EQ(card_line(inner, { inner }), "root@10.0.0.2") << "a hop no longer stored";
    Host h = host("a", "10.0.0.1", "");
    std::vector<tarvo_core::model::SshKey> keys(1);
    keys[0].id = KeyId::new_v4();
    keys[0].key_type = tarvo_core::model::KeyType::Ecdsa;
    // A key that is in the list shows its algorithm. An id that is not in the list shows plain
    // "Key", and no authentication at all shows "Ask".
    const std::pair<HostAuth, const char*> cases[] = { { HostAuth {}, "Ask" },
        { HostAuth { HostAuth::Password { std::nullopt, "x" } }, "Password" },
        { HostAuth { HostAuth::Key { keys[0].id } }, "ECDSA" },
        { HostAuth { HostAuth::Key { KeyId::new_v4() } }, "Key" } };
    for (const auto& [auth, text] : cases) {
        h.auth = auth;
        EXPECT_EQ(key_text(h, keys), text);
    }
    tarvo_core::model::SerialSettings s;
    s.port = "/dev/ttyUSB0";
    // The host still has the key authentication from the loop above, yet the serial settings
    // decide what the column shows: data bits, parity and stop bits.
    h.serial = s;
    EXPECT_EQ(key_text(h, keys), "8N1");
    s.parity = tarvo_core::model::Parity::Even;
    s.stop_bits = tarvo_core::model::StopBits::Two;
    s.data_bits = 7;
    h.serial = s;
    EXPECT_EQ(key_text(h, keys), "7E2");
    // The baud rate was not set here, so 115200 is the default of the settings.
    EXPECT_EQ(second_line(h), "/dev/ttyUSB0 \u00B7 115200 7E2");
}

TEST(HostList, RowColumnsOfSshAndSerialHostsArePrintable)
{
    // The name and the user hold control characters that would break up a row or be taken for
    // terminal codes. They must come out as visible symbols, found by adding 0x2400 to the code:
    // escape 0x1B becomes U+241B and newline 0x0A becomes U+240A.
    Host ssh = host("web\x1b[31m", "10.0.0.1", "ro\not", {}, std::nullopt, 2222);
    ssh.auth = HostAuth { HostAuth::Password { std::nullopt, "x" } };
    // The address and user given here must not show up, since the serial settings set below take
    // their place.
    Host serial = host("console", "/dev/ttyUSB0", "ignored");
    tarvo_core::model::SerialSettings line;
    line.port = "/dev/tty\tS1";
    line.baud = 9600;
    serial.serial = line;
    struct Case {
        const Host* host;
        HostColumns columns;
    };
    const Case cases[] = {
        { &ssh,
            { "web\u241B[31m", "ro\u240Aot@10.0.0.1:2222", "10.0.0.1", "ro\u240Aot", "2222",
                "Password" } },
        // The serial line stands in the address and port columns; no user is shown.
        { &serial,
            { "console", "/dev/tty\u2409S1 \u00B7 9600 8N1", "/dev/tty\u2409S1", "", "9600",
                "8N1" } },
    };
    for (const auto& [h, want] : cases) {
        // An empty key list is enough, as neither host uses a key.
        auto got = host_columns(*h, { ssh, serial }, {});
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.second_line, want.second_line);
        EXPECT_EQ(got.address, want.address);
        EXPECT_EQ(got.user, want.user);
        EXPECT_EQ(got.port, want.port);
        EXPECT_EQ(got.key, want.key);
    }
}

TEST(HostList, CaptionAndEmptyStates)
{
    // The singular is for exactly one host; zero takes the plural.
    EXPECT_EQ(list_caption(0), "0 hosts \u00B7 Double-click a host to connect");
    EXPECT_EQ(list_caption(1), "1 host \u00B7 Double-click a host to connect");
    EXPECT_EQ(list_caption(10000), "10000 hosts \u00B7 Double-click a host to connect");
    const EmptyList none { "No hosts yet",
        "Add one with New host, import ~/.ssh/config or type user@hostname above." };
    const EmptyList unmatched { "No saved host matches \u201cweb 2\u201d",
        "Type user@hostname and press Return to connect without saving." };
    // The columns are the hosts stored, the hosts shown and the query. The text for no match
    // quotes the query trimmed, "  web 2 " as "web 2". As soon as one host is shown there is no
    // such text.
    const std::tuple<std::size_t, std::size_t, const char*, std::optional<EmptyList>> cases[] = {
        { 0, 0, "", none },
        { 0, 0, "web", none }, // an empty vault says so whatever is typed
        { 3, 0, "  web 2 ", unmatched },
        { 3, 1, "web", std::nullopt },
        { 3, 3, "", std::nullopt },
    };
    for (const auto& [stored, shown, query, want] : cases)
        EXPECT_EQ(empty_list(stored, shown, query), want) << stored << " " << shown << " " << query;
}

TEST(HostList, ImportedHopsToKnownHostsPointAtTheStoredOne)
{
    // Stored and imported jump host differ in id and in the case of the address, but count as the
    // same host.
    Host stored = host("jump", "JUMP.example", "ops");
    Host jump = host("jump", "jump.example", "ops");
    Host target = host("target", "10.0.0.9", "ops");
    target.chain = { jump.id };
    auto kept = new_imports_linked({ stored }, { jump, target });
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "target");
    // The imported jump is dropped as known, so its id will not be in the vault. The hop must be
    // changed to the stored host's id, or the chain would lead nowhere.
    EXPECT_EQ(kept[0].chain, std::vector<HostId> { stored.id });
}

// The notice says how many hosts came, then names what the file held that was left out and
// why, the includes it did not follow and the hosts that came without their key file.
TEST(HostList, SshImportNoticeNamesWhatWasLeftOutAndWhy)
{
    using tarvo_core::import::LeftOut;
    auto names = [](std::initializer_list<const char*> list) {
        LeftOut out;
        for (const char* n : list)
            out.add(n);
        return out;
    };
    // This sentence closes the notice for hosts without their key, and the expected texts put the
    // host names before it.
    const std::string left
        = " IdentityFile is not imported: add the key in the Keychain and pick it on the host.";
    // Up to four names are listed and the rest counted, so six give "a, b, c, d and 2 more". The
    // parts keep a fixed order whatever is present: the count, control characters, too long,
    // includes, missing keys. Hosts without their key count as imported, those left out do not.
    const struct {
        SshImportReport report;
        std::string notice;
    } cases[] = {
        { {}, "No new hosts in ~/.ssh/config." },
        { { .imported = 1 }, "Imported 1 host from ~/.ssh/config." },
        { { .imported = 4 }, "Imported 4 hosts from ~/.ssh/config." },
        { { .imported = 3, .without_key = names({ "web" }) },
            "Imported 3 hosts from ~/.ssh/config. web:" + left },
        { { .imported = 6, .without_key = names({ "a", "b", "c", "d", "e", "f" }) },
            "Imported 6 hosts from ~/.ssh/config. a, b, c, d and 2 more:" + left },
        { { .hidden_characters = names({ "evil" }),
              .too_long = names({ "big" }),
              .includes = names({ "~/.ssh/conf.d/*" }) },
            "No new hosts in ~/.ssh/config. Left out evil: a name or value holds a control "
            "character. Left out big: too long to import. Include ~/.ssh/conf.d/* is not "
            "followed." },
        { { .imported = 1, .without_key = names({ "web" }), .includes = names({ "a", "b" }) },
            "Imported 1 host from ~/.ssh/config. Include a, b are not followed. web:" + left },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ssh_import_notice(c.report), c.notice);
}

// A field that would dial, log in or run something other than what the form shows is refused;
// a tab in a proxy command is white space and a password may hold anything.
TEST(HostList, AFormFieldWithAControlCharacterIsNotSaved)
{
    using namespace std::string_literals;
    // The s suffix matters for the address: built from a plain literal the string would end at the
    // \0, and the hidden part after it would be lost before the check. DEL, 0x7F, counts as a
    // control character along with those below 0x20.
    const struct {
        std::function<void(HostDraft&)> edit;
        std::optional<std::string> refused;
    } cases[] = {
        { [](HostDraft&) {}, std::nullopt },
        { [](HostDraft& d) { d.addr = "127.0.0.1\0.evil.example"s; },
            "The address holds a control character: the host is not saved." },
        { [](HostDraft& d) { d.name = "web\x1b[2J"; },
            "The label holds a control character: the host is not saved." },
        { [](HostDraft& d) { d.user = "ro\x7Fot"; },
            "The user name holds a control character: the host is not saved." },
        { [](HostDraft& d) { d.proxy_host = "proxy\n"; },
            "The proxy address holds a control character: the host is not saved." },
        { [](HostDraft& d) { d.proxy_command = "nc\t%h %p"; }, std::nullopt },
        { [](HostDraft& d) { d.proxy_command = "nc %h %p\r"; },
            "The proxy command holds a control character: the host is not saved." },
        { [](HostDraft& d) {
             d.env = { { "A", "x\x01" } };
         },
            "A variable holds a control character: the host is not saved." },
        { [](HostDraft& d) { d.password = "p\x01ss"; }, std::nullopt },
    };
    for (const auto& c : cases) {
        // The draft is valid before the edit, so a refusal can only come from the one field that
        // the case changes.
        HostDraft d;
        d.name = "web";
        d.addr = "10.0.0.5";
        d.user = "deploy";
        c.edit(d);
        EXPECT_EQ(hidden_characters(d), c.refused);
    }
}

} // namespace

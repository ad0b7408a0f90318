#include "tarvo-state/activity/activity_rows.hpp"

#include <gtest/gtest.h>

using namespace tarvo_state::activity;
using tarvo_core::model::DbEngine;
using tarvo_core::model::ForwardKind;
using tarvo_core::model::Proxy;
using tarvo_core::model::ProxyKind;

namespace {

Host host(std::string name)
{
    Host h;
    h.id = HostId::new_v4();
    h.name = std::move(name);
    return h;
}

ForwardRule rule(std::string label, ForwardKind kind, HostId via)
{
    ForwardRule r;
    r.id = ForwardId::new_v4();
    r.label = std::move(label);
    r.kind = kind;
    r.listen_port = 8080;
    r.bind_addr = "  ";
    r.dest_host = "db.internal";
    r.dest_port = 5432;
    r.via_host = via;
    return r;
}

std::vector<std::string> texts(const Row& row)
{
    std::vector<std::string> out;
    for (const auto& c : row.cells)
        out.push_back(c.text);
    return out;
}

} // namespace

TEST(ActivityRows, ForwardRowsShowRunningAndStartingRules)
{
    const Host bastion = host("bastion");
    const std::vector<Host> hosts = { bastion };
    auto local = rule("Postgres", ForwardKind::Local, bastion.id);
    auto dynamic = rule("Browse", ForwardKind::Dynamic, bastion.id);
    auto remote = rule("Hook", ForwardKind::Remote, HostId::new_v4()); // its host was deleted
    auto idle = rule("Idle", ForwardKind::Local, bastion.id);
    remote.bind_addr = " 10.0.0.5 ";
    remote.dest_host = "";
    const Instant t0 {};
    const Instant now = t0 + std::chrono::seconds(90);
    const std::map<ForwardId, ForwardLive> live = {
        { local.id, { true, t0 } },
        { dynamic.id, { false, t0 } },
        { remote.id, { true, std::nullopt } },
    };
    const auto rows = forward_rows({ local, dynamic, remote, idle }, hosts, live, now);
    ASSERT_EQ(rows.size(), 3u);

    EXPECT_EQ(rows[0].key, "forward:" + local.id.uuid.row_text());
    EXPECT_EQ(rows[0].key.size(), 8u + 32u);
    EXPECT_EQ(rows[0].label, "Postgres");
    EXPECT_EQ(rows[0].status, RowStatus::Good);
    EXPECT_EQ(texts(rows[0]),
        (std::vector<std::string> {
            "Local", "0.0.0.0:8080", "db.internal:5432", "bastion", "1m" }));
    EXPECT_EQ(rows[0].cells[0].kind, Cell::Kind::Badge);
    EXPECT_EQ(rows[0].cells[0].badge, BadgeColour::Accent);
    EXPECT_TRUE(rows[0].cells[4].mono && rows[0].cells[4].muted);
    EXPECT_FALSE(rows[0].detail.has_value());

    EXPECT_EQ(rows[1].cells[0].badge, BadgeColour::Violet);
    EXPECT_EQ(rows[1].cells[2].text, "SOCKS5 proxy");
    EXPECT_EQ(rows[1].cells[4].text, "starting");
    EXPECT_EQ(rows[1].status, RowStatus::Pending);

    EXPECT_EQ(texts(rows[2]),
        (std::vector<std::string> {
            "Remote", "10.0.0.5:8080", "127.0.0.1:5432", "\u2014", "\u2014" }));
    EXPECT_EQ(rows[2].cells[0].badge, BadgeColour::Warning);
}

TEST(ActivityRows, ForwardCaptionCountsSavedRules)
{
    EXPECT_EQ(forward_caption(1, 1), "1 of 1 forward running");
    EXPECT_EQ(forward_caption(0, 0), "0 of 0 forwards running");
    EXPECT_EQ(forward_caption(2, 5), "2 of 5 forwards running");
}

TEST(ActivityRows, SessionRowsDescribeEachKindOfTab)
{
    Host a = host("bastion");
    Host b = host("edge");
    Host jumped = host("inner");
    jumped.chain = { a.id, b.id };
    Host lost_hop = host("far");
    lost_hop.chain = { HostId::new_v4(), b.id };
    Host mosh = host("mosh-box");
    mosh.mosh = true;
    mosh.proxy = Proxy {};
    mosh.proxy->kind = ProxyKind::Http;
    const std::vector<Host> hosts = { a, b, jumped, lost_hop, mosh };

    ActivityState state("ann@laptop");
    const Instant t0 {};
    track_tabs(state, std::vector<std::uint64_t> { 1, 2, 3 }, t0, "09:15");
    const Instant now = t0 + std::chrono::seconds(3660);
    const std::vector<SessionFacts> tabs = {
        { 1, TabKind::Local, "zsh", "~/src", std::nullopt, SshState::Connected },
        { 2, TabKind::Ssh, "inner", "root@inner:22", jumped.id, SshState::Reconnecting },
        { 3, TabKind::Ssh, "far", "root@far:22", lost_hop.id, SshState::Failed },
        { 4, TabKind::Ssh, "mosh-box", "me@m:22", mosh.id, SshState::Connected },
        { 5, TabKind::Database, "prod", "postgres@db:5432/app", std::nullopt, SshState::Connecting,
            DbEngine::Postgres },
        { 6, TabKind::Serial, "ttyUSB0", "/dev/ttyUSB0 115200", std::nullopt, SshState::Ended },
        { 7, TabKind::Database, "cache", "default@cache:6379", std::nullopt, SshState::Connected,
            DbEngine::Redis },
    };
    const auto rows = session_rows(state, tabs, &hosts, now);
    ASSERT_EQ(rows.size(), 7u);

    EXPECT_EQ(rows[0].key, "session:1");
    EXPECT_EQ(texts(rows[0]),
        (std::vector<std::string> {
            "ann@laptop \u00b7 ~/src", "local", "this computer", "09:15", "1h 1m" }));
    EXPECT_EQ(rows[0].cells[1].badge, BadgeColour::Neutral);
    EXPECT_EQ(rows[1].cells[2].text, "via bastion \u2192 edge");
    EXPECT_EQ(rows[1].status, RowStatus::Pending);
    EXPECT_EQ(rows[2].cells[2].text, "via ? \u2192 edge");
    EXPECT_EQ(rows[2].status, RowStatus::Failed);
    EXPECT_EQ(rows[3].cells[1].text, "mosh");
    EXPECT_EQ(rows[3].cells[2].text, "via HTTP proxy");
    // A tab the frame bookkeeping has not seen yet counts as started now.
    EXPECT_EQ(rows[3].cells[3].text, "");
    EXPECT_EQ(rows[3].cells[4].text, "just now");
    // Each row is badged by the kind of its session: a database by its engine.
    EXPECT_EQ(texts(rows[4]),
        (std::vector<std::string> {
            "postgres@db:5432/app", "postgres", "direct", "", "just now" }));
    EXPECT_EQ(rows[4].status, RowStatus::Pending);
    EXPECT_EQ(rows[5].cells[1].text, "serial");
    EXPECT_EQ(rows[5].status, RowStatus::Idle);
    EXPECT_EQ(rows[6].cells[1].text, "redis");
    EXPECT_EQ(rows[6].cells[1].badge, BadgeColour::Accent);
    EXPECT_EQ(session_caption(tabs), "6 remote, 1 local");
}

TEST(ActivityRows, RouteFollowsTheProxyKind)
{
    const std::vector<Host> none;
    struct Case {
        std::optional<ProxyKind> kind;
        const char* route;
    };
    for (const auto& c :
        { Case { std::nullopt, "direct" }, Case { ProxyKind::Socks5, "via SOCKS proxy" },
            Case { ProxyKind::Socks4, "via SOCKS proxy" },
            Case { ProxyKind::Http, "via HTTP proxy" },
            Case { ProxyKind::Command, "via proxy command" } }) {
        Host h = host("h");
        if (c.kind) {
            h.proxy = Proxy {};
            h.proxy->kind = *c.kind;
        }
        EXPECT_EQ(route_text(&h, none), c.route);
    }
    EXPECT_EQ(route_text(nullptr, none), "direct");
}

TEST(ActivityRows, ProblemRowsKeepTheFullMessageInTheirDetail)
{
    ActivityState state;
    std::vector<Problem> open = {
        { "db:1", "  syntax error\n  at or near \"SELEC\"\t", "prod", QueryLine { "SELEC 1", 3 },
            false, ProblemSource::Database },
        { "session:2:reconnecting", "Reconnecting: timeout", "", std::nullopt, true,
            ProblemSource::Ssh },
    };
    state.first_seen["db:1"] = "10:42";
    const auto rows = problem_rows(state, open);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "syntax error at or near \"SELEC\"");
    EXPECT_EQ(texts(rows[0]), (std::vector<std::string> { "database", "prod", "10:42" }));
    EXPECT_EQ(rows[0].cells[0].badge, BadgeColour::Danger);
    EXPECT_EQ(rows[0].status, RowStatus::Failed);
    ASSERT_TRUE(rows[0].detail.has_value());
    EXPECT_EQ(rows[0].detail->message, open[0].message);
    EXPECT_EQ(rows[0].detail->query, (QueryLine { "SELEC 1", 3 }));
    EXPECT_EQ(texts(rows[1]), (std::vector<std::string> { "ssh", "\u2014", "" }));
    EXPECT_EQ(rows[1].status, RowStatus::Warning);
    EXPECT_EQ(rows[1].cells[0].badge, BadgeColour::Warning);
    EXPECT_EQ(problem_caption(open), "1 error, 1 warning");
    open.push_back(open[1]);
    EXPECT_EQ(problem_caption(open), "1 error, 2 warnings");
    EXPECT_EQ(problem_caption({}), "0 errors, 0 warnings");
}

TEST(ActivityRows, OneLineCollapsesWhiteSpace)
{
    EXPECT_EQ(one_line(""), "");
    EXPECT_EQ(one_line(" \n\t "), "");
    EXPECT_EQ(one_line("a\r\n\r\nb  c "), "a b c");
}

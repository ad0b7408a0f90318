#include "tarvo-state/activity/activity.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tarvo_state::activity;

namespace {

std::vector<std::string> keys_of(const std::vector<Problem>& list)
{
    std::vector<std::string> out;
    for (const auto& p : list)
        out.push_back(p.key);
    return out;
}

} // namespace

TEST(ActivityProblems, EmptyWindowHasNoProblemsAndForgetsFirstSeen)
{
    ActivityState state("me@box");
    state.first_seen["app:old"] = "09:00";
    const auto all = problems(state, {}, std::nullopt);
    EXPECT_TRUE(all.empty());
    track_first_seen(state, all, "10:00");
    EXPECT_TRUE(state.first_seen.empty());
}

TEST(ActivityProblems, ListsEverySourceInOrderWithItsKey)
{
    ActivityState state;
    const std::vector<TunnelFacts> tunnels = {
        { 7, true, "127.0.0.1:8080", std::nullopt },
        { 3, true, "0.0.0.0:5432", std::string("bind: address in use") },
        { 9, false, "127.0.0.1:1", std::nullopt },
    };
    track_tunnels(state, tunnels);
    db_failed(state, "prod db", "syntax error", QueryLine { "SELEC 1", 1 });
    const std::vector<SshTabFacts> tabs = {
        { 4, SshState::Failed, "auth refused", "root@web:22", false },
        { 5, SshState::Reconnecting, "", "ann@db.local:2222", false },
        { 6, SshState::Connected, "", "x@y:22", false },
        { 8, SshState::Failed, "proxy down", "bob@10.0.0.1:22", true },
        { 10, SshState::Reconnecting, "timeout", "noport", false },
    };
    const auto all = problems(state, tabs, std::string("Give the key a label first."));

    EXPECT_EQ(keys_of(all),
        (std::vector<std::string> { "tunnel:tun-3", "tunnel:tun-7", "session:4:failed:auth refused",
            "session:5:reconnecting", "session:8:failed:proxy down", "session:10:reconnecting",
            "app:Give the key a label first.", "db:1" }));
    EXPECT_EQ(all[0].message, "bind: address in use");
    EXPECT_EQ(all[0].subject, "0.0.0.0:5432");
    EXPECT_EQ(all[0].source, ProblemSource::Forward);
    EXPECT_EQ(all[1].message, "The tunnel failed.");
    EXPECT_EQ(all[2].subject, "root@web");
    EXPECT_EQ(all[2].source, ProblemSource::Ssh);
    EXPECT_FALSE(all[2].warning);
    EXPECT_EQ(all[3].message, "Connection dropped, reconnecting\u2026");
    EXPECT_TRUE(all[3].warning);
    EXPECT_EQ(all[3].subject, "ann@db.local");
    EXPECT_EQ(all[4].source, ProblemSource::Proxy);
    EXPECT_EQ(all[5].message, "Reconnecting: timeout");
    EXPECT_EQ(all[5].subject, "noport");
    EXPECT_EQ(all[6].source, ProblemSource::App);
    EXPECT_TRUE(all[6].subject.empty());
    EXPECT_EQ(all[7].subject, "prod db");
    EXPECT_EQ(all[7].query, (QueryLine { "SELEC 1", 1 }));
    EXPECT_EQ(all[7].source, ProblemSource::Database);
}

TEST(ActivityProblems, FailedTunnelStaysUntilClearedAndThenStaysHidden)
{
    ActivityState state;
    track_tunnels(state, std::vector<TunnelFacts> { { 1, true, "127.0.0.1:9000", std::nullopt } });
    // The tunnel recovers: its problem is kept, with the first message.
    track_tunnels(state, std::vector<TunnelFacts> { { 1, false, "127.0.0.1:9000", std::nullopt } });
    track_tunnels(
        state, std::vector<TunnelFacts> { { 1, true, "127.0.0.1:9000", std::string("later") } });
    auto all = problems(state, {}, std::nullopt);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].message, "The tunnel failed.");

    clear_problems(state, all);
    EXPECT_TRUE(state.tunnel_problems.empty());
    // Still failed at the next frame: back in the list under the same key, but not open.
    track_tunnels(state, std::vector<TunnelFacts> { { 1, true, "127.0.0.1:9000", std::nullopt } });
    all = problems(state, {}, std::nullopt);
    EXPECT_EQ(keys_of(all), std::vector<std::string> { "tunnel:tun-1" });
    EXPECT_TRUE(open_problems(state, all).empty());
    track_first_seen(state, all, "11:11");
    EXPECT_EQ(state.first_seen.at("tunnel:tun-1"), "11:11");
}

TEST(ActivityProblems, DismissalFollowsTheKey)
{
    ActivityState state;
    std::vector<SshTabFacts> tabs = { { 2, SshState::Failed, "refused", "a@b:22", false },
        { 3, SshState::Reconnecting, "x", "a@c:22", false } };
    clear_problems(state, problems(state, tabs, std::nullopt));
    EXPECT_TRUE(open_problems(state, problems(state, tabs, std::nullopt)).empty());

    // A new failure text is a new problem; a reconnecting tab's key carries no text.
    tabs[0].state_text = "host unreachable";
    tabs[1].state_text = "y";
    const auto open = open_problems(state, problems(state, tabs, std::nullopt));
    EXPECT_EQ(keys_of(open), std::vector<std::string> { "session:2:failed:host unreachable" });
}

TEST(ActivityProblems, DatabaseKeysCountPerWindowAcrossClears)
{
    ActivityState state;
    EXPECT_EQ(db_failed(state, "", "one", std::nullopt), "db:1");
    EXPECT_EQ(db_failed(state, "", "two", std::nullopt), "db:2");
    clear_problems(state, problems(state, {}, std::nullopt));
    EXPECT_TRUE(state.db_problems.empty());
    EXPECT_EQ(db_failed(state, "", "three", std::nullopt), "db:3");
    EXPECT_EQ(open_problems(state, problems(state, {}, std::nullopt)).size(), 1u);
}

TEST(ActivityProblems, FirstSeenIsRenewedWhenAKeyComesBack)
{
    ActivityState state;
    const std::optional<std::string> error = std::string("boom");
    track_first_seen(state, problems(state, {}, error), "08:00");
    track_first_seen(state, problems(state, {}, error), "08:05");
    EXPECT_EQ(state.first_seen.at("app:boom"), "08:00");
    track_first_seen(state, problems(state, {}, std::nullopt), "08:10");
    EXPECT_FALSE(state.first_seen.contains("app:boom"));
    track_first_seen(state, problems(state, {}, error), "08:15");
    EXPECT_EQ(state.first_seen.at("app:boom"), "08:15");
}

TEST(ActivityState, TabStartTimesFollowTheTabs)
{
    ActivityState state;
    const Instant t0 {};
    const Instant t1 = t0 + std::chrono::seconds(30);
    track_tabs(state, std::vector<std::uint64_t> { 1, 2 }, t0, "09:00");
    track_tabs(state, std::vector<std::uint64_t> { 2, 3 }, t1, "09:01");
    ASSERT_EQ(state.tab_started.size(), 2u);
    EXPECT_EQ(state.tab_started.at(2).first, t0);
    EXPECT_EQ(state.tab_started.at(2).second, "09:00");
    EXPECT_EQ(state.tab_started.at(3).first, t1);
    EXPECT_FALSE(state.tab_started.contains(1));
}

TEST(ActivityState, OnlyTheLatestCopyFlashEnds)
{
    ActivityState state;
    const auto first = start_flash(state, "db:1:copy");
    const auto second = start_flash(state, "db:1:error");
    EXPECT_FALSE(end_flash(state, first));
    ASSERT_TRUE(state.flash.has_value());
    EXPECT_EQ(state.flash->first, "db:1:error");
    EXPECT_TRUE(end_flash(state, second));
    EXPECT_FALSE(state.flash.has_value());
}

TEST(ActivityState, ClickingTheSelectedRowDeselectsIt)
{
    ActivityState state;
    toggle_selected(state, "db:1");
    toggle_selected(state, "db:2");
    EXPECT_EQ(state.selected, std::optional<std::string>("db:2"));
    toggle_selected(state, "db:2");
    EXPECT_FALSE(state.selected.has_value());
}

TEST(ActivityState, ColumnTablesHaveTheirHeaders)
{
    EXPECT_EQ(columns(ActivityTab::PortForwards).size(), 6u);
    EXPECT_EQ(columns(ActivityTab::Sessions)[1].header, "CONNECTED AS");
    const auto problem_columns = columns(ActivityTab::Problems);
    ASSERT_EQ(problem_columns.size(), 4u);
    EXPECT_EQ(problem_columns[0].kind, Column::Kind::Flex);
    EXPECT_FLOAT_EQ(problem_columns[0].grow, 2.0f);
    EXPECT_EQ(problem_columns[3].kind, Column::Kind::Fixed);
    EXPECT_FLOAT_EQ(problem_columns[3].width, 84);
}

TEST(ActivityState, LocalIdentityJoinsUserAndHost)
{
    const auto label = local_identity_label();
    EXPECT_NE(label.find('@'), std::string::npos);
    EXPECT_FALSE(label.starts_with('@'));
}

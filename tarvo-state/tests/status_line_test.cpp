// The status bar's message line: a message shows only on the view it was raised on, a failure
// over a confirmation, each for its own while; the next fade is when one of those shown ends.

#include "tarvo-state/app/status_line.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::status_line;
using namespace std::chrono_literals;

const Origin TAB_ONE { 2, 1 }, TAB_TWO { 2, 2 }, HOSTS_PAGE { 0, 0 };
const Clock::time_point T0 = Clock::time_point() + 1000s;

TEST(StatusLine, ShowsAMessageOnlyOnItsViewAndOnlyWhileFresh)
{
    struct Case {
        const char* what;
        std::optional<Stamp> error, notice;
        Origin shown;
        std::chrono::milliseconds after;
        std::optional<std::string> text;
        bool is_error = false;
    };
    const Stamp failed { "No route to host.", TAB_ONE, T0 };
    const Stamp saved { "Saved testbox.", HOSTS_PAGE, T0 };
    const Stamp saved_on_tab { "Sent a break.", TAB_ONE, T0 };
    const Case cases[] = {
        { "a tab's failure on its tab", failed, {}, TAB_ONE, 0ms, "No route to host.", true },
        { "not on another tab", failed, {}, TAB_TWO, 0ms, std::nullopt },
        { "not on a vault page", failed, {}, HOSTS_PAGE, 1s, std::nullopt },
        { "a failure still shows before it fades", failed, {}, TAB_ONE, 9'999ms,
            "No route to host.", true },
        { "and is gone after", failed, {}, TAB_ONE, 10s, std::nullopt },
        { "a confirmation shows a few seconds", {}, saved, HOSTS_PAGE, 3'999ms, "Saved testbox." },
        { "then fades", {}, saved, HOSTS_PAGE, 4s, std::nullopt },
        { "a failure wins over a confirmation of the same view", failed, saved_on_tab, TAB_ONE, 1s,
            "No route to host.", true },
        { "the confirmation shows once the failure is another view's", failed, saved, HOSTS_PAGE,
            1s, "Saved testbox." },
        { "nothing raised", {}, {}, TAB_ONE, 0ms, std::nullopt },
        { "an empty text shows nothing", Stamp { "", TAB_ONE, T0 }, {}, TAB_ONE, 0ms,
            std::nullopt },
    };
    for (const auto& c : cases) {
        auto line = shown_line(c.error, c.notice, c.shown, T0 + c.after);
        ASSERT_EQ(line.has_value(), c.text.has_value()) << c.what;
        if (line) {
            EXPECT_EQ(line->text, *c.text) << c.what;
            EXPECT_EQ(line->error, c.is_error) << c.what;
        }
    }
}

TEST(StatusLine, NextFadeIsTheEarliestEndOfWhatShows)
{
    const Stamp failed { "failed", TAB_ONE, T0 };
    const Stamp saved { "saved", TAB_ONE, T0 + 2s };
    EXPECT_EQ(next_fade(failed, saved, TAB_ONE, T0 + 3s), T0 + 6s) << "the notice ends first";
    EXPECT_EQ(next_fade(failed, saved, TAB_ONE, T0 + 7s), T0 + 10s) << "then the failure";
    EXPECT_EQ(next_fade(failed, saved, TAB_ONE, T0 + 11s), std::nullopt);
    EXPECT_EQ(next_fade(failed, saved, TAB_TWO, T0 + 1s), std::nullopt) << "nothing shows there";
}

TEST(StatusLine, RestampKeepsTheStampOfTheSameTextAndStampsANewOneWhereItIsDrawn)
{
    const Stamp first { "Saved web.", HOSTS_PAGE, T0 };
    auto same = restamp(first, std::string("Saved web."), TAB_ONE, T0 + 5s);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->at, T0);
    EXPECT_EQ(same->origin, HOSTS_PAGE);
    auto other = restamp(first, std::string("Deleted web."), TAB_ONE, T0 + 5s);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->at, T0 + 5s);
    EXPECT_EQ(other->origin, TAB_ONE);
    EXPECT_FALSE(restamp(first, std::nullopt, TAB_ONE, T0));
}

} // namespace

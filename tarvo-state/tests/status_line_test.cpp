// The status bar's message line: a message shows only on the view it was raised on, a failure
// over a confirmation, and stays until another message replaces it.

#include "tarvo-state/app/status_line.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::status_line;

const Origin TAB_ONE { 2, 1 }, TAB_TWO { 2, 2 }, HOSTS_PAGE { 0, 0 };

TEST(StatusLine, ShowsAMessageOnlyOnItsView)
{
    struct Case {
        const char* what;
        std::optional<Stamp> error, notice;
        Origin shown;
        std::optional<std::string> text;
        bool is_error = false;
    };
    const Stamp failed { "No route to host.", TAB_ONE };
    const Stamp saved { "Saved testbox.", HOSTS_PAGE };
    const Stamp saved_on_tab { "Sent a break.", TAB_ONE };
    const Case cases[] = {
        { "a tab's failure on its tab", failed, {}, TAB_ONE, "No route to host.", true },
        { "not on another tab", failed, {}, TAB_TWO, std::nullopt },
        { "not on a vault page", failed, {}, HOSTS_PAGE, std::nullopt },
        { "a confirmation on its page", {}, saved, HOSTS_PAGE, "Saved testbox." },
        { "a failure wins over a confirmation of the same view", failed, saved_on_tab, TAB_ONE,
            "No route to host.", true },
        { "the confirmation shows where the failure is another view's", failed, saved, HOSTS_PAGE,
            "Saved testbox." },
        { "nothing raised", {}, {}, TAB_ONE, std::nullopt },
        { "an empty text shows nothing", Stamp { "", TAB_ONE }, {}, TAB_ONE, std::nullopt },
    };
    for (const auto& c : cases) {
        auto line = shown_line(c.error, c.notice, c.shown);
        ASSERT_EQ(line.has_value(), c.text.has_value()) << c.what;
        if (line) {
            EXPECT_EQ(line->text, *c.text) << c.what;
            EXPECT_EQ(line->error, c.is_error) << c.what;
        }
    }
}

TEST(StatusLine, RestampKeepsTheOriginOfTheSameTextAndGivesANewTextWhereItIsDrawn)
{
    const Stamp first { "Saved web.", HOSTS_PAGE };
    auto same = restamp(first, std::string("Saved web."), TAB_ONE);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->origin, HOSTS_PAGE) << "drawn again elsewhere, it still belongs to its page";
    auto other = restamp(first, std::string("Deleted web."), TAB_ONE);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->text, "Deleted web.");
    EXPECT_EQ(other->origin, TAB_ONE);
    EXPECT_FALSE(restamp(first, std::nullopt, TAB_ONE));
}

} // namespace

// New tab titles: a title a tab already has gets the lowest free number.

#include "tarvo-state/app/tab_titles.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_state::tab_titles::numbered;

TEST(TabTitles, ATakenTitleGetsTheLowestFreeNumber)
{
    struct Case {
        const char* base;
        std::vector<std::string> taken;
        const char* expect;
    };
    const Case cases[] = {
        { "web", {}, "web" },
        { "web", { "db", "Terminal" }, "web" },
        { "web", { "web" }, "web (2)" },
        { "web", { "web", "web (2)" }, "web (3)" },
        { "web", { "web", "web (3)" }, "web (2)" }, // a closed tab's number is used again
        { "web", { "web (2)" }, "web" },
        { "web (2)", { "web (2)" }, "web (2) (2)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbered(c.base, c.taken), c.expect) << c.base;
}

} // namespace

// The log groups of a CloudWatch Logs console: what its picker lists for a search, the choice
// after ticking, and what its source row says.

#include "tarvo-state/db_tab/db_source.hpp"

#include <gtest/gtest.h>

using namespace tarvo_state::db_source;

namespace {

const std::vector<std::string> LISTED = { "/app/api", "/app/web", "Zeta", "alpha" };

} // namespace

TEST(DbSource, ThePickerListsTheGroupsThatHoldTheSearch)
{
    EXPECT_EQ(matching(LISTED, ""), LISTED);
    EXPECT_EQ(matching(LISTED, " APP "), (std::vector<std::string> { "/app/api", "/app/web" }));
    EXPECT_EQ(matching(LISTED, "z"), (std::vector<std::string> { "Zeta" }));
    EXPECT_TRUE(matching(LISTED, "nothing").empty());
}

TEST(DbSource, TickingKeepsTheListingsOrder)
{
    struct Case {
        std::vector<std::string> chosen;
        std::string group;
        std::vector<std::string> after;
    } cases[] = {
        { {}, "/app/web", { "/app/web" } },
        { { "/app/web" }, "/app/api", { "/app/api", "/app/web" } },
        { { "/app/api", "/app/web" }, "/app/api", { "/app/web" } },
        // A chosen group the listing no longer holds stays, after the listed ones.
        { { "gone", "alpha" }, "Zeta", { "Zeta", "alpha", "gone" } },
        { { "gone" }, "gone", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(toggled(c.chosen, c.group, LISTED), c.after) << c.group;
}

TEST(DbSource, TheRowSaysWhatIsChosenAndWhenItIsTooMuch)
{
    EXPECT_EQ(groups_line({}, "cwli", 50).text, "none chosen");
    EXPECT_EQ(groups_line({ "/app/web" }, "ppl", 50).text, "/app/web");
    EXPECT_EQ(groups_line({ "/app/web" }, "sql", 50).text, "named by the statement");
    const auto two = groups_line({ "/a", "/b" }, "cwli", 50);
    EXPECT_EQ(two.text, "2 \u00b7 /a, /b");
    EXPECT_FALSE(two.too_many);
    std::vector<std::string> many;
    for (int i = 0; i < 51; ++i)
        many.push_back("/bulk/" + std::to_string(i));
    const auto over = groups_line(many, "cwli", 50);
    EXPECT_TRUE(over.too_many);
    EXPECT_TRUE(over.text.starts_with("51 chosen, a query reads at most 50 \u00b7 /bulk/0, "))
        << over.text;
    EXPECT_TRUE(over.text.ends_with(", \u2026")) << over.text;
    // SQL names its groups itself: however many are ticked, none is sent.
    EXPECT_FALSE(groups_line(many, "sql", 50).too_many);
}

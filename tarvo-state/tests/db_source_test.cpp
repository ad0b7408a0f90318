// The log groups of a CloudWatch Logs console: what its picker lists for a search, the choice
// after ticking, and what its source row says.

#include "tarvo-state/db_tab/db_source.hpp"

#include <gtest/gtest.h>

using namespace tarvo_state::db_source;

namespace {

// The order matters: Zeta stands before alpha, so a result sorted without regard to case would
// fail the ticking test.
const std::vector<std::string> LISTED = { "/app/api", "/app/web", "Zeta", "alpha" };

} // namespace

TEST(DbSource, ThePickerListsTheGroupsThatHoldTheSearch)
{
    EXPECT_EQ(matching(LISTED, ""), LISTED);
    // The search is trimmed, ignores case and may match anywhere in the name.
    EXPECT_EQ(matching(LISTED, " APP "), (std::vector<std::string> { "/app/api", "/app/web" }));
    EXPECT_EQ(matching(LISTED, "z"), (std::vector<std::string> { "Zeta" }));
    EXPECT_TRUE(matching(LISTED, "nothing").empty());
}

TEST(DbSource, TickingKeepsTheListingsOrder)
{
    // Ticking adds a missing group and removes a chosen one, then puts the rest in the order of
    // the listing. Even a group that is no longer listed can be unticked, as the last case shows.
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
    // For SQL the ticked groups are ignored, since the statement names its own.
    EXPECT_EQ(groups_line({ "/app/web" }, "sql", 50).text, "named by the statement");
    const auto two = groups_line({ "/a", "/b" }, "cwli", 50);
    EXPECT_EQ(two.text, "2 \u00b7 /a, /b");
    EXPECT_FALSE(two.too_many);
    // One more than the limit of 50, the smallest choice that is too many.
    std::vector<std::string> many;
    for (int i = 0; i < 51; ++i)
        many.push_back("/bulk/" + std::to_string(i));
    const auto over = groups_line(many, "cwli", 50);
    EXPECT_TRUE(over.too_many);
    // The count and the limit come before the names, so that cutting the long list with an
    // ellipsis cannot hide them.
    EXPECT_TRUE(over.text.starts_with("51 chosen, a query reads at most 50 \u00b7 /bulk/0, "))
        << over.text;
    EXPECT_TRUE(over.text.ends_with(", \u2026")) << over.text;
    // SQL names its groups itself: however many are ticked, none is sent.
    EXPECT_FALSE(groups_line(many, "sql", 50).too_many);
}

TEST(DbSource, TheWindowsEndsAreDatesAndTimesInUtcOrBlank)
{
    struct Case {
        const char* start;
        const char* end;
        std::optional<std::int64_t> start_ms, end_ms;
    };
    // A time without an offset is read as UTC and a date alone as its midnight. 10:00:00.250+02:00
    // is 08:00:00.250 UTC, thus 1714550400250. Times before 1970 are negative: one millisecond
    // before the epoch is -1.
    const Case cases[] = {
        { "", "  ", std::nullopt, std::nullopt },
        { "2024-05-01 08:00:00", "2024-05-01T10:00:00Z", 1714550400000, 1714557600000 },
        { " 2024-05-01 ", "2024-05-01T10:00:00.250+02:00", 1714521600000, 1714550400250 },
        { "1969-12-31 23:59:59.999", "1970-01-01 00:00", -1, 0 },
    };
    for (const auto& c : cases) {
        auto w = window_of(c.start, c.end, "Start", "End");
        ASSERT_TRUE(w) << c.start << " " << c.end << ": " << w.error();
        EXPECT_EQ(w->start_ms, c.start_ms) << c.start;
        EXPECT_EQ(w->end_ms, c.end_ms) << c.end;
    }
    // The labels passed in name the faulty end, and the text is quoted as it was given.
    auto bad = window_of("2024-05-01", "yesterday", "Start", "End");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "End is not a date and time: \"yesterday\"");
    // The end is blank here as well, but the unreadable start is reported first.
    EXPECT_EQ(window_of("2024-13-01", "", "Start", "End").error(),
        "Start is not a date and time: \"2024-13-01\"");
    // A blank end counts as not given, which is allowed only when both are blank.
    EXPECT_EQ(window_of("2024-05-01 08:00", " ", "Start", "End").error(),
        "A time window needs both ends: give Start and End, or neither");
}

// The one edit a console's index takes for a run of the editor's edits: applied to the text
// before them it gives the text after them, whatever the edits and their order.

#include "tarvo-ui/view/db_session/internal.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::testing {
namespace {

    using widget_kit::kit::ModelEdit;

    std::string applied(const std::string& before, const std::string& after,
        const tarvo_db::console_index::TextEdit& e)
    {
        return before.substr(0, e.start) + after.substr(e.start, e.new_end - e.start)
            + before.substr(e.old_end);
    }

    TEST(ConsoleEdits, ACoveringEditTurnsTheTextBeforeIntoTheTextAfter)
    {
        EXPECT_FALSE(internal::covering_edit({}));
        // Typing at the end, then a deletion before it: one edit from the deletion to the end.
        auto c = internal::covering_edit(
            { { 1, 2, 10, 10, 11 }, { 2, 3, 11, 11, 12 }, { 3, 4, 4, 6, 4 } });
        ASSERT_TRUE(c);
        EXPECT_EQ(*c, (tarvo_db::console_index::TextEdit { 4, 10, 10 }));

        std::mt19937 rng(7);
        for (int round = 0; round < 300; ++round) {
            std::string before(std::size_t(rng() % 40), 'a');
            for (auto& ch : before)
                ch = static_cast<char>('a' + rng() % 26);
            std::string now = before;
            std::vector<ModelEdit> edits;
            const int count = 1 + static_cast<int>(rng() % 6);
            for (int k = 0; k < count; ++k) {
                const std::size_t a = rng() % (now.size() + 1);
                const std::size_t b = a + rng() % (now.size() - a + 1);
                const std::string in(std::size_t(rng() % 4), static_cast<char>('A' + k));
                now.replace(a, b - a, in);
                edits.push_back({ std::uint64_t(k), std::uint64_t(k + 1), a, b, a + in.size() });
            }
            const auto e = internal::covering_edit(edits);
            ASSERT_TRUE(e);
            ASSERT_LE(e->start, e->old_end);
            ASSERT_LE(e->old_end, before.size());
            ASSERT_LE(e->new_end, now.size());
            EXPECT_EQ(applied(before, now, *e), now) << "round " << round;
        }
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing

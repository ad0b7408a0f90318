/*
 * Pushes tabs onto a ClosedTabs stack past its limit and pops them again, checking that the oldest
 * entry drops out, that the newest comes back first and that an entry's workspace number is kept.
 */
#include "tarvo-state/workspaces/closed_tabs.hpp"

#include <gtest/gtest.h>

namespace tarvo_state::closed_tabs {
namespace {

    ClosedEntry local(int n)
    {
        return ClosedEntry { ClosedTab { ClosedTab::Local {
                                 "/tmp/" + std::to_string(n), std::nullopt, std::nullopt } },
            std::nullopt };
    }

    TEST(ClosedTabsStack, KeepsTheNewestTwentyAndPopsNewestFirst)
    {
        ClosedTabs stack;
        // This is one push more than fits: after 21 pushes the size is still 20, so entry 1 made
        // room for entry 21.
        for (int i = 1; i <= 21; ++i)
            stack.push(local(i));
        ASSERT_EQ(stack.size(), ClosedTabs::LIMIT);
        // The first close fell off; the others come back newest first.
        for (int i = 21; i >= 2; --i) {
            auto top = stack.pop();
            ASSERT_TRUE(top);
            EXPECT_EQ(*top, local(i));
        }
        EXPECT_FALSE(stack.pop());
        EXPECT_TRUE(stack.empty());
    }

    TEST(ClosedTabsStack, KeepsTheWorkspaceOfAnEntryAndClears)
    {
        ClosedTabs stack;
        stack.push(ClosedEntry {
            ClosedTab { ClosedTab::Host { tarvo_core::model::HostId::new_v4() } }, 7 });
        EXPECT_EQ(stack.entries().back().workspace, 7u);
        stack.clear();
        EXPECT_TRUE(stack.empty());
    }

} // namespace
} // namespace tarvo_state::closed_tabs

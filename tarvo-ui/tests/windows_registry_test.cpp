// The registry of main windows: their front-to-back order, the deferred broadcast, the clean-up
// after a window closed and the merge of every window into one, on the headless platform.

#include "tarvo-ui/tests/windows_fixture.hpp"

namespace {

using namespace tarvo_test;
namespace windows = tarvo_ui::windows;

TEST_F(WindowsTest, ViewsAreFrontToBackThenInOpeningOrder)
{
    auto a = open("a");
    auto b = open("b");
    auto c = open("c");
    EXPECT_EQ(
        order(), (std::vector<std::string> { "c", "b", "a" })); // each new window came to the front
    platform().find(a.first)->activate();
    EXPECT_EQ(order(), (std::vector<std::string> { "a", "c", "b" }));

    auto except = windows::views<MiniView>(app(), c.first);
    ASSERT_EQ(except.size(), 2u);
    EXPECT_EQ(read(except[0].second).name, "a");

    // A platform that reports no stack leaves the opening order.
    platform().options().reports_stack = false;
    EXPECT_EQ(order(), (std::vector<std::string> { "a", "b", "c" }));
    platform().deactivate_all();
    EXPECT_EQ(read(windows::front<MiniView>(app())->second).name, "a");
    platform().find(c.first)->activate();
    EXPECT_EQ(read(windows::front<MiniView>(app())->second).name, "c");
    EXPECT_TRUE(windows::window_of<MiniView>(app(), b.first));
    EXPECT_FALSE(windows::window_of<MiniView>(app(), WindowHandle { 999 }));
}

TEST_F(WindowsTest, BroadcastRunsInEveryOtherWindowAfterTheCallersUpdate)
{
    auto a = open("a");
    std::vector<std::string> seen;
    auto pass
        = [&seen](MiniView& v, ui::Window&, ui::Context<MiniView>&) { seen.push_back(v.name); };

    // A single window: the caller has applied its change itself, nothing else happens.
    a.second.update(app(), [&](MiniView&, ui::Context<MiniView>&) {
        windows::broadcast<MiniView>(app(), a.first, pass);
    });
    settle();
    EXPECT_TRUE(seen.empty());

    auto b = open("b");
    auto c = open("c");
    b.second.update(app(), [&](MiniView&, ui::Context<MiniView>&) {
        windows::broadcast<MiniView>(app(), b.first, pass);
        EXPECT_TRUE(seen.empty()) << "the broadcast ran inside the caller's update";
    });
    settle();
    EXPECT_EQ(seen, (std::vector<std::string> { "c", "a" }));

    // A window that closes before the pass runs is skipped.
    seen.clear();
    b.second.update(app(), [&](MiniView&, ui::Context<MiniView>&) {
        platform().find(c.first)->remove();
        windows::broadcast<MiniView>(app(), b.first, pass);
    });
    settle();
    EXPECT_EQ(seen, (std::vector<std::string> { "a" }));
}

TEST_F(WindowsTest, ClosingTheKeeperHandsTheWorkspacesToTheFrontWindow)
{
    platform().on_window_closed(
        [](ui::App& a, WindowHandle w) { windows::closed<MiniView>(a, w); });
    auto keeper = open("keeper", true);
    auto back = open("back");
    auto front = open("front");
    EXPECT_TRUE(platform().user_close(keeper.first));
    settle();
    EXPECT_EQ(order(), (std::vector<std::string> { "front", "back" }));
    EXPECT_TRUE(read(front.second).keeps_workspaces);
    EXPECT_EQ(read(front.second).persisted, 1);
    EXPECT_FALSE(read(back.second).keeps_workspaces);
    EXPECT_EQ(read(back.second).persisted, 0);

    // Closing a window that does not keep them changes nothing in the others.
    EXPECT_TRUE(platform().user_close(back.first));
    settle();
    EXPECT_EQ(read(front.second).persisted, 1);
    EXPECT_FALSE(windows::update<MiniView>(
        app(), { back.first, back.second }, [](MiniView&, ui::Window&, ui::Context<MiniView>&) {}));
}

TEST_F(WindowsTest, AbsorbingTakesEveryOtherWindowIntoOne)
{
    platform().on_window_closed(
        [](ui::App& a, WindowHandle w) { windows::closed<MiniView>(a, w); });
    auto locking = open("locking");
    open("b", true);
    open("c");
    locking.second.update(app(), [&](MiniView& v, ui::Context<MiniView>& cx) {
        windows::absorb_others(v, cx, locking.first);
    });
    settle();
    EXPECT_EQ(read(locking.second).adopted, (std::vector<std::string> { "c", "b" }));
    EXPECT_TRUE(read(locking.second).keeps_workspaces);
    EXPECT_EQ(order(), (std::vector<std::string> { "locking" }));
    EXPECT_EQ(platform().window_count(), 1u);
}

} // namespace

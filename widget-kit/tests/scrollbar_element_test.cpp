// The scrollbar element in a window: a track press jumps and is claimed, a thumb drag follows
// the pointer and ends on release, and presses elsewhere reach the view beneath.

#include "ui/testing/test_app.hpp"
#include "ui/ui.hpp"
#include "widget-kit/kit/scrollbar.hpp"

#include <gtest/gtest.h>

using namespace ui;
using namespace widget_kit::kit;

namespace {

// Stands in for a scrollable view with a range of 1000. It logs each offset it is given and also
// stores it, so later reads of the offset see the scrolled position.
struct RecordingDriver : ScrollbarDriver {
    float offset = 0; // the driver's signed offset
    std::vector<float> set;
    int started = 0, ended = 0;
    float max_offset(Axis) override { return 1000; }
    float raw_offset(Axis) override { return offset; }
    void set_axis_offset(Axis, float o) override { set.push_back(o), offset = o; }
    void drag_started(Axis) override { ++started; }
    void drag_ended(Axis) override { ++ended; }
};

// Driver and log are shared pointers, so the test keeps reading them after the pane has moved into
// the app.
struct Pane {
    std::shared_ptr<RecordingDriver> driver;
    std::shared_ptr<std::vector<std::string>> seen;
    AnyElement render(Window&, Context<Pane>&)
    {
        Scrollbar sb;
        sb.id = "terminal_scrollbar";
        sb.driver = driver;
        sb.axis = Axis::Vertical;
        sb.always_visible = true;
        // The handler captures its own copy of the pointer rather than the pane, so it doesn't
        // depend on the pane's address.
        auto log = seen;
        return into_element(
            div()
                .id("pane")
                .size_full()
                .relative()
                .on_mouse_down(MouseButton::Left,
                    [log](const MouseDownEvent&, Window&, App&) { log->push_back("down"); })
                .child(sb.render(*widget_kit::theme::AppTheme::from_key("mirelock_dark"))));
    }
};

class ScrollbarElement : public testing::Test {
protected:
    TestApp t;
    std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
    std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
    // The initialiser uses the app, driver and log, so this member must stay declared after them.
    std::optional<TestView<Pane>> win = t.open_window({ 800, 400 }, [&](Window&, App& app) {
        return app.new_entity(Pane { driver, seen });
    });
};

} // namespace

TEST_F(ScrollbarElement, TrackPressJumpsAndIsClaimed)
{
    ASSERT_TRUE(win->find("terminal_scrollbar"));
    EXPECT_EQ(win->find("terminal_scrollbar")->size.width, 16);
    // The 400 high view shows part of 1400 units, so the thumb is about 114.3 long. With 4 pixels
    // kept free at each end it can travel about 277.7.
    const float thumb = 400.f * 400.f / 1400.f, travel = 392 - thumb;
    win->click_at({ 790, 300 });
    ASSERT_FALSE(driver->set.empty());
    // The press centres the thumb on the pointer: (300 - 4 - 57.1) / 277.7 * 1000 is about 860.1,
    // negative by the driver's sign.
    EXPECT_NEAR(driver->set.back(), -(300 - 4 - thumb / 2) / travel * 1000, 0.01);
    EXPECT_TRUE(seen->empty());
    // This point lies left of the 16 pixel strip, so the pane gets the press.
    win->click_at({ 100, 300 });
    EXPECT_EQ(*seen, std::vector<std::string> { "down" });
}

TEST_F(ScrollbarElement, ThumbDragFollowsThePointerUntilRelease)
{
    const float thumb = 400.f * 400.f / 1400.f, travel = 392 - thumb;
    win->mouse_move({ 790, 50 });
    // At offset 0 the thumb covers roughly 4 to 118, so this press starts a drag and must not move
    // anything yet.
    win->mouse_down({ 790, 50 });
    EXPECT_EQ(driver->started, 1);
    EXPECT_TRUE(driver->set.empty());
    win->mouse_move({ 790, 150 }, MouseButton::Left);
    ASSERT_FALSE(driver->set.empty());
    EXPECT_NEAR(driver->set.back(), -(100 / travel * 1000), 0.01);
    win->mouse_move(
        { 300, 170 }, MouseButton::Left); // off the scrollbar: the capture phase keeps the drag
    // The distance counts from the press point, 170 - 50 = 120, giving about -432.1; the sideways
    // move has no effect.
    EXPECT_NEAR(driver->set.back(), -(120 / travel * 1000), 0.01);
    // Releasing outside the strip must still end the drag, exactly once.
    win->mouse_up({ 300, 170 });
    EXPECT_EQ(driver->ended, 1);
    EXPECT_TRUE(seen->empty());
}

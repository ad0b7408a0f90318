// The interface zoom: clamping, the shortcut steps, the preset menu, and the zoom reaching
// every window of the application (each window keeps its own, from the shared preferences).

#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/sessions/key_router.hpp"
#include "tarvo-ui/view/zoom_menu.hpp"

namespace tarvo_ui::view::testing {
namespace {

    TEST(ZoomSteps, ShortcutsStepThroughThePresets)
    {
        // A starting zoom in percent and what one zoom-in and one zoom-out make of it.
        struct Case {
            std::uint32_t from, in, out;
        };
        // The ends stay put: 80 cannot go lower, 200 cannot go higher. A value between presets
        // moves to the neighbour in the direction asked, so 91 goes out to 90 and not on to 80.
        const Case cases[] = {
            { 100, 110, 90 },
            { 90, 100, 80 },
            { 80, 90, 80 },
            { 200, 200, 175 },
            { 105, 110, 100 }, // between presets, as an edited session file may hold
            { 175, 200, 150 },
            { 91, 100, 90 },
        };
        for (const Case& c : cases) {
            EXPECT_EQ(sessions::zoom_step("zoom-in", c.from), c.in) << c.from;
            EXPECT_EQ(sessions::zoom_step("zoom-out", c.from), c.out) << c.from;
            EXPECT_EQ(sessions::zoom_step("zoom-reset", c.from), 100U) << c.from;
        }
    }

    class Zoom : public MainViewTest {
    protected:
        // Asks for the zoom in effect, which may differ from the percentage kept in the session,
        // as the test with 500 shows.
        static std::uint32_t zoom_of(const ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.zoom_percent(); });
        }
    };

    TEST_F(Zoom, SetZoomClampsAppliesAndSaves)
    {
        struct Case {
            std::uint32_t wanted, stored;
        };
        auto win = open(quiet_session());
        // The cases run one after the other in the same window, so each also replaces the zoom
        // before it; 79 and 0 both end at the lower bound.
        for (Case c : { Case { 79, 80 }, Case { 201, 200 }, Case { 0, 80 }, Case { 150, 150 } }) {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.set_zoom(c.wanted, win.window(), cx);
            });
            EXPECT_EQ(zoom_of(win), c.stored);
            // The rem size is 16 pixels at 100 percent and scales linearly: 80 gives 12.8 and 200
            // gives 32.
            EXPECT_FLOAT_EQ(win.window().rem_size(), 16.0F * static_cast<float>(c.stored) / 100.0F);
            // Reads the saved session back straight after set_zoom, so saving must not wait for
            // the window to close.
            EXPECT_EQ(tarvo_state::session::load().ui_scale_percent, c.stored);
        }
        // The last case leaves 150 percent; the literal 24 checks the formula used in the loop.
        EXPECT_FLOAT_EQ(win.window().rem_size(), 24.0F);
    }

    TEST_F(Zoom, KeyboardShortcutsZoomTheWholeWindow)
    {
        auto win = open(quiet_session());
        // Measured at 100 percent, as the base for the comparisons below.
        float card = win.bounds_of("unlock_card").size.width;
        win.simulate_keystrokes("ctrl-=");
        EXPECT_EQ(zoom_of(win), 110U);
        // Compares a laid out element, so it fails if the zoom is stored but the layout does not
        // follow.
        EXPECT_FLOAT_EQ(win.bounds_of("unlock_card").size.width, card * 1.1F);
        // Two steps down from 110: first 100, then 90.
        win.simulate_keystrokes("ctrl--");
        win.simulate_keystrokes("ctrl--");
        EXPECT_EQ(zoom_of(win), 90U);
        win.simulate_keystrokes("ctrl-0");
        EXPECT_EQ(zoom_of(win), 100U);
        // The width is back at its first value, so going through other zooms leaves no rounding
        // behind.
        EXPECT_FLOAT_EQ(win.bounds_of("unlock_card").size.width, card);
        EXPECT_EQ(tarvo_state::session::load().ui_scale_percent, 100U);
    }

    TEST_F(Zoom, PresetMenuSetsTheZoomAndCloses)
    {
        auto win = open(quiet_session());
        win.click_on("zoom_btn");
        win.read([](const TarvoView& v) { EXPECT_TRUE(v.zoom_menu_open); });
        // Goes through the preset list itself, so a preset added there needs its row in the menu
        // as well.
        for (std::uint32_t p : zoom_presets())
            EXPECT_TRUE(win.find("zoom_preset#" + std::to_string(p))) << p;
        win.click_on("zoom_preset#150");
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.zoom_menu_open); });
        EXPECT_EQ(zoom_of(win), 150U);
        // The menu is closed by now, so this text comes from outside its rows.
        EXPECT_TRUE(win.find_text("150%"));
        EXPECT_FALSE(win.find("zoom_menu_catcher"));
        EXPECT_FLOAT_EQ(win.window().rem_size(), 24.0F);
        EXPECT_EQ(tarvo_state::session::load().ui_scale_percent, 150U);
    }

    TEST_F(Zoom, ClickOutsideTheRowsClosesTheMenuWithoutZooming)
    {
        auto win = open(quiet_session());
        win.click_on("zoom_btn");
        ASSERT_TRUE(win.find_text("Zoom"));
        // The heading lies in the menu but is no preset row, so clicking it must close the menu
        // and choose nothing.
        win.click_at(win.find_text("Zoom")->center());
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.zoom_menu_open); });
        EXPECT_EQ(zoom_of(win), 100U);
    }

    TEST_F(Zoom, SessionZoomOpensClampedAndStaysStored)
    {
        UiSession s = quiet_session();
        // Out of range, as an edited session file may hold. The session keeps 500 while the window
        // draws at 200: opening clamps the zoom in effect and does not rewrite the stored number.
        s.ui_scale_percent = 500;
        auto win = open(s);
        win.read([](const TarvoView& v) { EXPECT_EQ(v.session.ui_scale_percent, 500U); });
        EXPECT_EQ(zoom_of(win), 200U);
    }

    TEST_F(Zoom, AnotherWindowAdoptsTheZoom)
    {
        auto a = open(quiet_session());
        auto b = open(quiet_session());
        // Only the first window is told; the second must take over the session value, the zoom in
        // effect and the rem size, 16 * 1.25 = 20.
        a.update(
            [&](TarvoView& v, ui::Context<TarvoView>& cx) { v.set_zoom(125, a.window(), cx); });
        b.read([](const TarvoView& v) { EXPECT_EQ(v.session.ui_scale_percent, 125U); });
        EXPECT_EQ(zoom_of(b), 125U);
        EXPECT_FLOAT_EQ(b.window().rem_size(), 20.0F);
    }

} // namespace
} // namespace tarvo_ui::view::testing

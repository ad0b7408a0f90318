// The window theme following the appearance preference and the desktop's appearance.

#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/window_services.hpp"

namespace tarvo_ui::view::testing {
namespace {

    using theme::SystemAppearance;

    class WindowTheme : public MainViewTest {
    protected:
        // Puts the mode into the session before the window opens, so the window's first theme
        // already follows it.
        ui::TestView<TarvoView> open_mode(std::string mode)
        {
            UiSession s = quiet_session();
            s.window_theme = std::move(mode);
            return open(s);
        }
        void appear(ui::TestView<TarvoView>& win, SystemAppearance a)
        {
            win.update(
                [&](TarvoView& v, ui::Context<TarvoView>& cx) { v.apply_window_theme(a, cx); });
        }
        /// Tells the window the desktop's appearance without running anything after it: true
        /// when that asked for a frame. (A frame count could also take a frame that work started
        /// before, finishing late, asked for.)
        bool appear_redraws(ui::TestView<TarvoView>& win, SystemAppearance a)
        {
            win.view().update(t.app(),
                [&](TarvoView& v, ui::Context<TarvoView>& cx) { v.apply_window_theme(a, cx); });
            // Has to be read before the run below, which would draw the frame and clear the
            // request.
            const bool redraws = win.window().needs_redraw();
            t.run_until_parked();
            return redraws;
        }
        static bool dark(const ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.theme.dark; });
        }
    };

    TEST_F(WindowTheme, AForcedModeIgnoresTheDesktop)
    {
        auto win = open_mode("dark");
        // The forced dark theme comes out the same for a light desktop, so there is nothing to
        // draw again.
        EXPECT_FALSE(appear_redraws(win, SystemAppearance::Light))
            << "an equal theme redraws nothing";
        EXPECT_TRUE(dark(win));
    }

    TEST_F(WindowTheme, AutomaticFollowsTheDesktopAndRestylesTheInputs)
    {
        auto win = open_mode("automatic");
        appear(win, SystemAppearance::Dark);
        EXPECT_TRUE(dark(win));
        // The vibrant variants count as their plain counterparts: the theme is later compared with
        // the one for Light.
        appear(win, SystemAppearance::VibrantLight);
        EXPECT_FALSE(dark(win));
        win.read([&](const TarvoView& v) {
            auto expected = widget_kit::kit::text_input::TextInputStyle::from_theme(v.theme);
            // The input keeps a style of its own, so a new theme on the view is not enough; it has
            // to be passed on.
            EXPECT_EQ(v.unlock->password_input.read(t.app()).style, expected);
            EXPECT_EQ(v.theme, theme::window_theme("automatic", SystemAppearance::Light));
        });
        appear(win, SystemAppearance::VibrantDark);
        EXPECT_TRUE(dark(win));
    }

    TEST_F(WindowTheme, TheSameAppearanceTwiceRedrawsOnce)
    {
        auto win = open_mode("automatic");
        // Sets a known start, so that Light is a change whatever appearance the window opened in.
        appear(win, SystemAppearance::Dark);
        EXPECT_TRUE(appear_redraws(win, SystemAppearance::Light));
        EXPECT_FALSE(appear_redraws(win, SystemAppearance::Light));
    }

    TEST_F(WindowTheme, TheWindowOpensInTheDesktopsAppearance)
    {
        WindowServices s;
        // Set before any window opens, because the appearance is asked for during opening and no
        // later change is sent here.
        s.appearance = [](ui::Window&) { return SystemAppearance::Light; };
        set_window_services(t.app(), std::move(s));
        EXPECT_FALSE(dark(open_mode("automatic")));
        // The desktop still reports Light, but the forced mode wins at opening too.
        EXPECT_TRUE(dark(open_mode("dark")));
    }

} // namespace
} // namespace tarvo_ui::view::testing

// The window theme following the appearance preference and the desktop's appearance.

#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/window_services.hpp"

namespace tarvo_ui::view::testing {
namespace {

    using theme::SystemAppearance;

    class WindowTheme : public MainViewTest {
    protected:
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
        static bool dark(const ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.theme.dark; });
        }
    };

    TEST_F(WindowTheme, AForcedModeIgnoresTheDesktop)
    {
        auto win = open_mode("dark");
        auto frame = win.window().frame_number();
        appear(win, SystemAppearance::Light);
        EXPECT_TRUE(dark(win));
        EXPECT_EQ(win.window().frame_number(), frame) << "an equal theme redraws nothing";
    }

    TEST_F(WindowTheme, AutomaticFollowsTheDesktopAndRestylesTheInputs)
    {
        auto win = open_mode("automatic");
        appear(win, SystemAppearance::Dark);
        EXPECT_TRUE(dark(win));
        appear(win, SystemAppearance::VibrantLight);
        EXPECT_FALSE(dark(win));
        win.read([&](const TarvoView& v) {
            auto expected = widget_kit::kit::text_input::TextInputStyle::from_theme(v.theme);
            EXPECT_EQ(v.unlock->password_input.read(t.app()).style, expected);
            EXPECT_EQ(v.theme, theme::window_theme("automatic", SystemAppearance::Light));
        });
        appear(win, SystemAppearance::VibrantDark);
        EXPECT_TRUE(dark(win));
    }

    TEST_F(WindowTheme, TheSameAppearanceTwiceRedrawsOnce)
    {
        auto win = open_mode("automatic");
        appear(win, SystemAppearance::Dark);
        auto frame = win.window().frame_number();
        appear(win, SystemAppearance::Light);
        appear(win, SystemAppearance::Light);
        EXPECT_EQ(win.window().frame_number(), frame + 1);
    }

    TEST_F(WindowTheme, TheWindowOpensInTheDesktopsAppearance)
    {
        WindowServices s;
        s.appearance = [](ui::Window&) { return SystemAppearance::Light; };
        set_window_services(t.app(), std::move(s));
        EXPECT_FALSE(dark(open_mode("automatic")));
        EXPECT_TRUE(dark(open_mode("dark")));
    }

} // namespace
} // namespace tarvo_ui::view::testing

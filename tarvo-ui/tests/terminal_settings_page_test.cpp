// The Terminal & themes page in a window: the font row names the monospaced family that ships
// with the program, the font button shows it as the default, and the font menu lists it first,
// ticked, and under no other name; a family chosen there becomes the terminal family of the
// font preferences and is saved; a saved family that cannot be loaded falls back and says so.

#include "tarvo-state/app/session.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/vault/settings/page.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"
#include "widget-kit/theme/font_preferences.hpp"

#include <algorithm>

namespace tarvo_ui::view::testing {
namespace {

    const std::string GOOD = "correct horse";

    class TerminalSettingsPage : public MainViewTest { };

    TEST_F(TerminalSettingsPage, TheFontRowNamesTheFamilyThatShipsAndTheMenuListsItFirst)
    {
        (void)widget_kit::bundled_fonts::register_bundled_fonts(t.app().text_system());
        make_vault(dir.path, "Home", GOOD);
        auto win = open(quiet_session());
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
        });
        win.click_on("Settings");
        win.click_on("Terminal & themes");
        EXPECT_TRUE(win.find_text("A monospace family installed on this computer. JetBrains Mono "
                                  "and Fira Code ship with Torvane."));
        EXPECT_TRUE(win.find_text("JetBrains Mono  \u25be")) << "the default on the font button";
        win.click_on("terminal_font");
        const auto first = win.bounds_of("terminal_font_option#0");
        const auto name = win.find_text("JetBrains Mono");
        const auto tick = win.find_text("\u2713");
        ASSERT_TRUE(name && tick);
        EXPECT_TRUE(first.contains(name->center()));
        EXPECT_TRUE(first.contains(tick->center())) << "the current family is ticked";
        EXPECT_FALSE(win.find_text("Lilex"));
    }

    TEST_F(TerminalSettingsPage, AChosenFamilyBecomesTheTerminalFamilyAndIsSaved)
    {
        namespace prefs = widget_kit::font_preferences;
        (void)widget_kit::bundled_fonts::register_bundled_fonts(t.app().text_system());
        auto win = open_unlocked(GOOD);
        win.click_on("Settings");
        win.click_on("Terminal & themes");
        win.click_on("terminal_font");
        const auto& options
            = *prefs::font_option_catalog(t.app().text_system()).terminal_font_options;
        const auto at = std::find(options.begin(), options.end(), "Fira Code");
        ASSERT_NE(at, options.end());
        const std::string option = "terminal_font_option#" + std::to_string(at - options.begin());
        // The menu shows a few rows at a time: scroll it until the option is in view.
        const auto menu = win.bounds_of("terminal_font_menu");
        auto in_view = [&] {
            const auto b = win.find(option);
            return b && b->center().y > menu.top() && b->center().y < menu.bottom();
        };
        for (int i = 0; i < 40 && !in_view(); ++i)
            win.simulate_scroll(menu.center(), { 0, -32 });
        ASSERT_TRUE(in_view());
        win.click_on(option);

        EXPECT_EQ(prefs::current(t.app()).terminal_font_family, "Fira Code");
        EXPECT_EQ(tarvo_state::session::load().terminal_font_family, "Fira Code");
        EXPECT_TRUE(win.find_text("Fira Code  \u25be"));
        EXPECT_TRUE(win.find_text("A monospace family installed on this computer. JetBrains Mono "
                                  "and Fira Code ship with Torvane."));
    }

    TEST_F(TerminalSettingsPage, ASavedFamilyThatCannotBeLoadedFallsBackAndSaysSo)
    {
        (void)widget_kit::bundled_fonts::register_bundled_fonts(t.app().text_system());
        make_vault(dir.path, "Home", GOOD);
        UiSession session = quiet_session();
        session.terminal_font_family = "No Such Mono";
        auto win = open(session);
        EXPECT_EQ(
            widget_kit::font_preferences::current(t.app()).terminal_font_family, "JetBrains Mono");
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
        });
        win.click_on("Settings");
        win.click_on("Terminal & themes");
        EXPECT_TRUE(win.find_text("No Such Mono  \u25be")) << "the choice stays as saved";
        EXPECT_TRUE(win.find_text(
            "\u201cNo Such Mono\u201d cannot be loaded here: terminals draw with JetBrains Mono."));
    }

} // namespace
} // namespace tarvo_ui::view::testing

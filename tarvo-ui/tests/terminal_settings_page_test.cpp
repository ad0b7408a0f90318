// The Terminal & themes page in a window: the font row names the monospaced family that ships
// with the program, the font button shows it as the default, and the font menu lists it first,
// ticked, and under no other name; a chosen option is resolved against the font catalogue.

#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/vault/settings/page.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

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

    // A clicked terminal option is what the terminals draw with when the catalogue offers it;
    // the generic "monospace", or a family gone from the catalogue, becomes its first
    // monospaced family, and the built-in one when it has none.
    TEST(TerminalFontChoice, AChosenOptionIsResolvedAgainstTheCatalogue)
    {
        namespace st = tarvo_ui::view::vault::settings;
        const std::vector<std::string> all { "DejaVu Sans", "Hack", "JetBrains Mono", "monospace" };
        const std::vector<std::string> mono { "Hack", "JetBrains Mono" };
        EXPECT_EQ(st::resolved_terminal_family("JetBrains Mono", all, mono), "JetBrains Mono");
        EXPECT_EQ(st::resolved_terminal_family("monospace", all, mono), "Hack");
        EXPECT_EQ(st::resolved_terminal_family("Gone Mono", all, mono), "Hack");
        EXPECT_EQ(st::resolved_terminal_family("monospace", all, {}),
            widget_kit::bundled_fonts::TERMINAL_FAMILY);
    }

} // namespace
} // namespace tarvo_ui::view::testing

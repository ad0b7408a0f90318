// The window theme layer: colour texts, schemes, window backgrounds, the strip theme and tints.

#include "tarvo-ui/theme/window_theme.hpp"

#include <gtest/gtest.h>

using namespace tarvo_ui::theme;

namespace {

struct ChoiceReset {
    ~ChoiceReset()
    {
        set_schemes("", "");
        set_window_background("");
    }
};

Color mixed(Color from, Color to, float t)
{
    return { from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
        from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t };
}

} // namespace

TEST(WindowThemeHex, ParsesLenientlyAndFallsBackToGrey)
{
    const Color grey { 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1 };
    EXPECT_EQ(hex("  ##1F5F8B \t"), hex("#1f5f8b"));
    EXPECT_FLOAT_EQ(hex("1f5f8b80").a, 128 / 255.0f);
    for (const char* bad : { "1f5f8", "gg0000", "", "#\xC3\xA9\xC3\xA9\xC3\xA9" })
        EXPECT_EQ(hex(bad), grey) << bad;
}

TEST(WindowThemeBundles, BothApplicationBundlesRead)
{
    auto dark = theme_from_bundle_text(torvane_dark_bundle_text());
    auto light = theme_from_bundle_text(torvane_light_bundle_text());
    ASSERT_TRUE(dark) << dark.error();
    ASSERT_TRUE(light) << light.error();
    EXPECT_EQ(dark->surface.canvas, hex("#0e1319ff"));
    EXPECT_EQ(light->accent.solid, hex("#2283e8ff"));
    EXPECT_EQ(light->interaction.row_hover_background, hex("#f0f1f4ff"));
    auto two = theme_from_bundle_text(R"({"schema_version":2,"name":"x","themes":[]})");
    EXPECT_EQ(two.error(), "theme bundle must contain exactly one theme, found 0");
}

TEST(WindowThemeChoice, AppearanceTextAndSchemes)
{
    ChoiceReset reset;
    EXPECT_TRUE(window_theme("DARK", SystemAppearance::VibrantDark).dark);
    EXPECT_FALSE(window_theme("DARK", SystemAppearance::Light).dark);
    EXPECT_TRUE(window_theme("dark", SystemAppearance::Light).dark);

    set_schemes("mist", "navy"); // each of the wrong appearance: nothing applies
    EXPECT_EQ(window_theme("dark", SystemAppearance::Dark), bundle(true, SystemAppearance::Dark));
    EXPECT_EQ(window_theme("light", SystemAppearance::Dark), bundle(false, SystemAppearance::Dark));

    set_schemes("navy", "sand");
    EXPECT_EQ(window_theme("dark", SystemAppearance::Dark).surface.canvas, hex("#0e1626"));
    EXPECT_EQ(window_theme("light", SystemAppearance::Dark).interaction.row_selected_background,
        hex("#e5ded0"));

    set_window_background("#0e1319"); // the dark "Default" keeps the scheme's canvas
    EXPECT_EQ(window_theme("dark", SystemAppearance::Dark).surface.canvas, hex("#0e1626"));
}

TEST(WindowThemeChoice, BackgroundPresetsAndCustomColours)
{
    ChoiceReset reset;
    const AppTheme dark_base = bundle(true, SystemAppearance::Dark);
    set_window_background(" #F0F3F9 "); // light preset slot 2, asked for by a dark window
    AppTheme t = window_theme("dark", SystemAppearance::Dark);
    EXPECT_EQ(t.surface.canvas, hex("#0e1626"));
    EXPECT_EQ(t.surface.panel, mixed(dark_base.surface.panel, hex("#0e1626"), 0.35f));

    const AppTheme light_base = bundle(false, SystemAppearance::Light);
    set_window_background("#12345680");
    AppTheme custom = window_theme("light", SystemAppearance::Light);
    EXPECT_EQ(custom.surface.canvas, hex("#12345680"));
    EXPECT_EQ(custom.surface.panel, mixed(light_base.surface.panel, hex("#12345680"), 0.35f));

    set_window_background("  Custom ");
    EXPECT_EQ(window_theme("light", SystemAppearance::Light).surface.canvas, hex("not a colour"));
}

TEST(StripTheme, DarkUnchangedLightAlwaysTheSame)
{
    const AppTheme dark = bundle(true, SystemAppearance::Dark);
    EXPECT_EQ(strip_theme(dark), dark);
    AppTheme light = bundle(false, SystemAppearance::Light);
    AppTheme other = light;
    other.surface.canvas = hex("#abcdef");
    EXPECT_EQ(strip_theme(light), strip_theme(other));
    EXPECT_TRUE(strip_theme(light).dark);
    EXPECT_EQ(strip_theme(light).surface.chrome, hex("#262a33"));
}

TEST(ChromeTints, LightHoverFillsFollowTheTheme)
{
    AppTheme light = bundle(false, SystemAppearance::Light);
    ChromeTints before = tints(light);
    light.interaction.hover_background = hex("#010203");
    ChromeTints after = tints(light);
    EXPECT_EQ(after.row_hover_fill, hex("#010203"));
    EXPECT_EQ(after.item_hover_fill, hex("#010203"));
    after.row_hover_fill = before.row_hover_fill;
    after.item_hover_fill = before.item_hover_fill;
    EXPECT_EQ(after, before);
    EXPECT_EQ(tints(bundle(true, SystemAppearance::Dark)).primary_fill, hex("#1f5f8b"));
}

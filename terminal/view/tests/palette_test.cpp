/*
 * Checks how a terminal palette is built, either from explicit HSL colours or from a tab's theme,
 * and which source wins when both are given. Converted colours are compared with a small
 * tolerance, while copied ones must match exactly.
 */
#include "terminal/view/palette.hpp"

#include <gtest/gtest.h>

namespace terminal::view {
namespace {

    // Conversion between colour spaces and division by 255 leave rounding errors, so each channel,
    // alpha included, may differ by 1e-5.
    void expect_near(ui::Rgba a, ui::Rgba b)
    {
        EXPECT_NEAR(a.r, b.r, 1e-5);
        EXPECT_NEAR(a.g, b.g, 1e-5);
        EXPECT_NEAR(a.b, b.b, 1e-5);
        EXPECT_NEAR(a.a, b.a, 1e-5);
    }

    // Splits a 0xRRGGBB value into channels from 0 to 1, with alpha fixed at 1.
    ui::Rgba hex(uint32_t v)
    {
        return { float((v >> 16) & 0xff) / 255.f, float((v >> 8) & 0xff) / 255.f,
            float(v & 0xff) / 255.f, 1 };
    }

    // Every role has its own colour, so a palette slot filled from the wrong role shows up. Only
    // the dark flag depends on the argument.
    TabThemeColors theme(bool dark)
    {
        TabThemeColors t;
        t.dark = dark;
        t.text = { 0.1f, 0.2f, 0.3f, 0.9f };
        t.surface = { 0.9f, 0.9f, 0.8f, 1 };
        t.accent = { 0, 0.4f, 1, 0.5f };
        t.danger = { 1, 0, 0, 1 };
        t.success = { 0, 1, 0, 1 };
        t.warning = { 1, 1, 0, 1 };
        return t;
    }

    TEST(TabPalette, FromThemeColorsClampsWrapsHueAndCopiesDim)
    {
        TerminalThemeColors c;
        for (size_t i = 0; i < 16; ++i)
            c.ansi[i] = { float(i) / 16.f, 0.8f, 0.5f, 1 };
        c.ansi[1] = { 0, 0.5f, 1.7f, 1 }; // lightness above 1: white
        c.ansi[2] = { 0, 0.5f, -0.3f, 1.4f }; // below 0: black, alpha clamped
        // Hue is a fraction of a full turn, so 370 / 360 must wrap to the same colour as the
        // foreground's 10 / 360.
        c.ansi[3] = { 370.f / 360.f, 0.9f, 0.5f, 1 }; // 370 degrees
        c.foreground = { 10.f / 360.f, 0.9f, 0.5f, 1 };
        auto p = TerminalAnsiPalette::from_colors(c);
        expect_near(p[TerminalAnsiPalette::NORMAL + 1], { 1, 1, 1, 1 });
        expect_near(p[TerminalAnsiPalette::NORMAL + 2], { 0, 0, 0, 1 });
        expect_near(p[TerminalAnsiPalette::NORMAL + 3], p.foreground());
        // The dim entries repeat the normal ones exactly, the clamped and wrapped ones included,
        // because this source has no dim colours. Bright entries come from the second half of the
        // sixteen.
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(p[TerminalAnsiPalette::DIM + i], p[TerminalAnsiPalette::NORMAL + i]) << i;
            EXPECT_EQ(p[TerminalAnsiPalette::BRIGHT + i], ui::to_rgba(c.ansi[8 + i])) << i;
        }
    }

    TEST(TabPalette, ForTabPicksTheDarkOrLightTable)
    {
        auto dark = TerminalAnsiPalette::for_tab(theme(true));
        auto light = TerminalAnsiPalette::for_tab(theme(false));
        for (const auto& p : { dark, light }) {
            // Both palettes can be compared with theme(true), since these roles are the same in
            // either theme.
            EXPECT_EQ(p.foreground(), theme(true).text);
            EXPECT_EQ(p.cursor(), theme(true).text);
            EXPECT_EQ(p.background(), theme(true).surface);
            EXPECT_EQ(p.selection(), theme(true).accent);
        }
        expect_near(dark[TerminalAnsiPalette::NORMAL + 0], hex(0x0d1016));
        expect_near(dark[TerminalAnsiPalette::NORMAL + 4], hex(0x5ac1fe));
        expect_near(dark[TerminalAnsiPalette::BRIGHT + 7], hex(0xd9d7ce));
        expect_near(dark[TerminalAnsiPalette::DIM + 1], hex(0xb04b50));

        expect_near(light[TerminalAnsiPalette::NORMAL + 0], hex(0xfffffe));
        // In the light palette, slots 1 to 4 and 7 are taken from the theme unchanged, hence the
        // exact comparison. Slots 0 and 5 come from a fixed table, as do the bright and dim
        // entries checked here.
        EXPECT_EQ(light[TerminalAnsiPalette::NORMAL + 1], theme(false).danger);
        EXPECT_EQ(light[TerminalAnsiPalette::NORMAL + 2], theme(false).success);
        EXPECT_EQ(light[TerminalAnsiPalette::NORMAL + 3], theme(false).warning);
        EXPECT_EQ(light[TerminalAnsiPalette::NORMAL + 4], theme(false).accent);
        expect_near(light[TerminalAnsiPalette::NORMAL + 5], hex(0x8e4c6f));
        EXPECT_EQ(light[TerminalAnsiPalette::NORMAL + 7], theme(false).text);
        expect_near(light[TerminalAnsiPalette::BRIGHT + 0], hex(0x9aa0b0));
        expect_near(light[TerminalAnsiPalette::DIM + 6], hex(0x16686c));
        EXPECT_NE(dark.colors, light.colors);
    }

    TEST(TabPalette, ExplicitColorsWinOverTheTheme)
    {
        TerminalThemeColors c;
        c.background = { 0, 0, 0.25f, 1 };
        // A non-null set of colours decides the background even though the theme has its own
        // surface; a null pointer falls back to the theme.
        EXPECT_EQ(tab_palette(&c, theme(true)).background(), ui::to_rgba(c.background));
        EXPECT_EQ(tab_palette(nullptr, theme(true)).background(), theme(true).surface);
    }

} // namespace
} // namespace terminal::view

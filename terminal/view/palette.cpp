/*
 * Fills the palette's 28 slots from one of two sources. tab_palette chooses: a view with explicit
 * theme colours goes through from_colors, which converts them, and one without goes through
 * for_tab, which starts from a built-in table and takes the remaining colours from the app theme.
 * Both address the slots as a block's base offset (NORMAL, BRIGHT or DIM) plus an ANSI number from
 * 0 to 7.
 */
#include "terminal/view/palette.hpp"

#include <cstdint>

namespace terminal::view {

namespace {

    // Unpacks 0xRRGGBB into opaque components from 0 to 1: 0xef7177 gives 239/255, 113/255 and
    // 119/255, about 0.94, 0.44 and 0.47.
    constexpr ui::Rgba hex(uint32_t v)
    {
        return { float((v >> 16) & 0xff) / 255.f, float((v >> 8) & 0xff) / 255.f,
            float(v & 0xff) / 255.f, 1.f };
    }

    // normal, bright, dim for ANSI 0-7 on dark themes.
    constexpr std::array<std::array<uint32_t, 3>, 8> DARK = { {
        { 0x0d1016, 0x575b66, 0x0a0b10 },
        { 0xef7177, 0xff7777, 0xb04b50 },
        { 0xaad84c, 0xc6ff68, 0x709a30 },
        { 0xfeb454, 0xffd56b, 0xb07a35 },
        { 0x5ac1fe, 0x6dcaff, 0x3d80b0 },
        { 0xde9fc1, 0xf0b0d0, 0x9b6a88 },
        { 0x78cce2, 0x95e6ff, 0x508e9a },
        { 0xbfbdb6, 0xd9d7ce, 0x808080 },
    } };

    // On light themes normal red, green, yellow, blue and white come from the theme (0 here).
    constexpr std::array<std::array<uint32_t, 3>, 8> LIGHT = { {
        { 0xfffffe, 0x9aa0b0, 0xd0d4dd },
        { 0, 0xe06c75, 0xa83b34 },
        { 0, 0x4caf50, 0x256c29 },
        { 0, 0xd4a03c, 0x8d651c },
        { 0, 0x6e8be0, 0x3f5eb8 },
        { 0x8e4c6f, 0xae6e8c, 0x73405b },
        { 0x1a7f82, 0x35a0a3, 0x16686c },
        { 0, 0x383e4a, 0x808080 },
    } };

} // namespace

TerminalAnsiPalette TerminalAnsiPalette::from_colors(const TerminalThemeColors& c)
{
    TerminalAnsiPalette p;
    // to_rgba takes the hue modulo one turn and clamps every component.
    p.colors[FOREGROUND] = ui::to_rgba(c.foreground);
    p.colors[BACKGROUND] = ui::to_rgba(c.background);
    p.colors[CURSOR] = ui::to_rgba(c.cursor);
    p.colors[SELECTION] = ui::to_rgba(c.selection);
    for (size_t i = 0; i < 8; ++i) {
        p.colors[NORMAL + i] = ui::to_rgba(c.ansi[i]);
        p.colors[BRIGHT + i] = ui::to_rgba(c.ansi[8 + i]);
        // The theme holds 16 ANSI colours and no dim ones, so a dim slot repeats the normal colour
        // of its number.
        p.colors[DIM + i] = ui::to_rgba(c.ansi[i]);
    }
    return p;
}

TerminalAnsiPalette TerminalAnsiPalette::for_tab(const TabThemeColors& theme)
{
    TerminalAnsiPalette p;
    p.colors[FOREGROUND] = theme.text;
    p.colors[BACKGROUND] = theme.surface;
    p.colors[CURSOR] = theme.text;
    p.colors[SELECTION] = theme.accent;
    const auto& table = theme.dark ? DARK : LIGHT;
    for (size_t i = 0; i < 8; ++i) {
        p.colors[NORMAL + i] = hex(table[i][0]);
        p.colors[BRIGHT + i] = hex(table[i][1]);
        p.colors[DIM + i] = hex(table[i][2]);
    }
    // This must follow the loop, which has just written the LIGHT table's zeros, that is black,
    // into these five slots. Normal 0, 5 and 6 keep their table values.
    if (!theme.dark) {
        p.colors[NORMAL + 1] = theme.danger;
        p.colors[NORMAL + 2] = theme.success;
        p.colors[NORMAL + 3] = theme.warning;
        p.colors[NORMAL + 4] = theme.accent;
        p.colors[NORMAL + 7] = theme.text;
    }
    return p;
}

TerminalAnsiPalette tab_palette(
    const TerminalThemeColors* theme_colors, const TabThemeColors& theme)
{
    return theme_colors ? TerminalAnsiPalette::from_colors(*theme_colors)
                        : TerminalAnsiPalette::for_tab(theme);
}

} // namespace terminal::view

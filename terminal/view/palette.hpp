#pragma once

// The 28 colours a terminal view draws with: its four roles (text, background, cursor,
// selection), the 16 ANSI colours and dim variants of the first eight.

#include "ui/color.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace terminal::view {

/// Explicit colours of a terminal theme, as a tab's theme logic sets them on the view.
struct TerminalThemeColors {
    std::array<ui::Hsla, 16> ansi {};
    ui::Hsla background;
    ui::Hsla foreground;
    ui::Hsla cursor;
    ui::Hsla selection;
};

/// What the palette takes of the window's app theme.
struct TabThemeColors {
    bool dark = true;
    ui::Rgba text; // primary foreground
    ui::Rgba surface; // canvas surface (window background)
    ui::Rgba accent;
    ui::Rgba danger; // status foregrounds
    ui::Rgba success;
    ui::Rgba warning;
};

struct TerminalAnsiPalette {
    static constexpr size_t FOREGROUND = 0, BACKGROUND = 1, CURSOR = 2, SELECTION = 3;
    static constexpr size_t NORMAL = 4, BRIGHT = 12, DIM = 20;

    std::array<ui::Rgba, 28> colors {};

    ui::Rgba operator[](size_t i) const { return colors[i]; }
    ui::Rgba foreground() const { return colors[FOREGROUND]; }
    ui::Rgba background() const { return colors[BACKGROUND]; }
    ui::Rgba cursor() const { return colors[CURSOR]; }
    ui::Rgba selection() const { return colors[SELECTION]; }

    /// The palette of the reverse-video screen mode: text and background change places.
    TerminalAnsiPalette reversed() const
    {
        TerminalAnsiPalette p = *this;
        std::swap(p.colors[FOREGROUND], p.colors[BACKGROUND]);
        return p;
    }

    static TerminalAnsiPalette from_colors(const TerminalThemeColors& colors);
    static TerminalAnsiPalette for_tab(const TabThemeColors& theme);
};

/// The palette of a view: its explicit theme colours when it holds them, else its tab theme.
TerminalAnsiPalette tab_palette(
    const TerminalThemeColors* theme_colors, const TabThemeColors& theme);

} // namespace terminal::view

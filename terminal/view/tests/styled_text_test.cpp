/*
 * Checks the steps that turn cell styles into drawable text: resolving a terminal colour against a
 * palette, deriving font and cell sizes, snapping a coordinate to device pixels, and merging
 * neighbouring pieces of one style into runs. The functions under test are called directly with
 * plain values, with no terminal or window behind them. The colour test uses a palette whose
 * entries all differ, so a wrong index shows up as a wrong colour.
 */
#include "terminal/view/styled_text.hpp"

#include <gtest/gtest.h>

namespace terminal::view {
namespace {

    TerminalAnsiPalette numbered_palette()
    {
        // Entry i gets red = i / 100, so p[13] alone has red 0.13 and a lookup that lands one slot
        // off fails the comparison.
        TerminalAnsiPalette p;
        for (size_t i = 0; i < p.colors.size(); ++i)
            p.colors[i] = { float(i) / 100.f, 0, 0, 1 };
        return p;
    }

    TEST(ColorToRgba, ResolvesEveryKindOfColour)
    {
        using core::Color;
        using core::NamedColor;
        const auto p = numbered_palette();
        struct Case {
            Color color;
            ui::Rgba rgba;
        };
        const float g8 = 8.f / 255.f, g238 = 238.f / 255.f;
        // The expected slots fix the palette order: 0 foreground, 1 background, 2 cursor, ANSI
        // colours from 4 to 19, dim ones from 20 to 27. Indexes from 16 up do not use the palette:
        // 17 is the colour cube's first blue step, 95, and the grey ramp is 8 + 10 * (index -
        // 232), which gives 238 for 255.
        const std::vector<Case> cases = {
            { Color::rgb(255, 0, 51), { 1, 0, 0.2f, 1 } },
            { Color::indexed(0), p[4] },
            { Color::indexed(9), p[13] },
            { Color::indexed(15), p[19] },
            { Color::indexed(16), { 0, 0, 0, 1 } },
            { Color::indexed(231), { 1, 1, 1, 1 } },
            { Color::indexed(17), { 0, 0, 95.f / 255.f, 1 } },
            { Color::indexed(232), { g8, g8, g8, 1 } },
            { Color::indexed(255), { g238, g238, g238, 1 } },
            { Color::named(NamedColor::Black), p[4] },
            { Color::named(NamedColor::BrightWhite), p[19] },
            { Color::named(NamedColor::Foreground), p[0] },
            { Color::named(NamedColor::BrightForeground), p[0] },
            { Color::named(NamedColor::DimForeground), p[0] },
            { Color::named(NamedColor::Background), p[1] },
            { Color::named(NamedColor::Cursor), p[2] },
            { Color::named(NamedColor::DimBlack), p[20] },
            { Color::named(NamedColor::DimWhite), p[27] },
        };
        for (size_t i = 0; i < cases.size(); ++i) {
            auto got = color_to_rgba(cases[i].color, p);
            EXPECT_NEAR(got.r, cases[i].rgba.r, 1e-6) << i;
            EXPECT_NEAR(got.g, cases[i].rgba.g, 1e-6) << i;
            EXPECT_NEAR(got.b, cases[i].rgba.b, 1e-6) << i;
            EXPECT_EQ(got.a, cases[i].rgba.a) << i;
        }
    }

    TEST(TerminalMetricsTest, SizesFromTheTextSize)
    {
        auto m = terminal_metrics(16, 8.83f);
        // 16 * 0.92 is 14.72, and 14.72 * 1.15 is the 16.928 that is rounded up for the line
        // height.
        EXPECT_FLOAT_EQ(m.font_size, 14.72f);
        EXPECT_EQ(m.line_height, 17.f); // ceil(16.928)
        EXPECT_FLOAT_EQ(m.cell_width, 8.83f);
        // The width has a floor of 1 px, so a measured width of 0 or 0.4 still gives a cell that
        // can be divided by.
        EXPECT_EQ(terminal_metrics(16, 0).cell_width, 1.f);
        EXPECT_EQ(terminal_metrics(16, 0.4f).cell_width, 1.f);
    }

    TEST(Snapping, FloorsToDevicePixels)
    {
        EXPECT_EQ(snap(10.7f, 1), 10.f);
        EXPECT_EQ(snap(10.7f, 0.5f), 10.f); // scale is at least 1
        // floor(10.7 * 2) / 2 is 21 / 2. At scale 1.5 the same value gives 16 / 1.5, a whole
        // device pixel but not a whole logical one.
        EXPECT_EQ(snap(10.7f, 2), 10.5f);
        EXPECT_FLOAT_EQ(snap(10.3f, 1.5f), 10.f);
        EXPECT_FLOAT_EQ(snap(10.7f, 1.5f), 10.f + 2.f / 3.f);
    }

    TEST(StyleRuns, SplitOnStyleChangesIncludingBackground)
    {
        TerminalLayoutSnapshot layout;
        layout.font = { "Lilex", terminal_font_fallbacks(), 400, false };
        const ui::Rgba red { 1, 0, 0, 1 };
        const TerminalCellStyle plain { std::nullopt, red, false, false, false };
        TerminalCellStyle on_blue = plain;
        on_blue.background = ui::Rgba { 0, 0, 1, 1 };
        TerminalCellStyle bold = plain;
        bold.bold = true;
        TerminalCellStyle under = plain;
        under.underline = true;
        under.italic = true;

        std::vector<ui::TextRun> runs;
        // The style of the run still being built, with its bytes so far in len; a run reaches runs
        // only when a different style arrives.
        std::optional<TerminalCellStyle> open;
        size_t len = 0;
        for (const auto& [style, bytes] :
            std::vector<std::pair<TerminalCellStyle, size_t>> { { plain, 1 }, { plain, 3 },
                { on_blue, 1 }, { on_blue, 1 }, { bold, 2 }, { under, 1 } })
            extend_style_run(runs, open, len, layout, style, bytes);
        ASSERT_TRUE(open.has_value());
        // No later style closes the last run, so the caller pushes it; without this the underlined
        // byte would be missing.
        runs.push_back(terminal_text_run(layout, *open, len));

        ASSERT_EQ(runs.size(), 4u);
        EXPECT_EQ(runs[0].len, 4u);
        EXPECT_EQ(runs[1].len, 2u);
        EXPECT_EQ(runs[0].color, runs[1].color); // a background change alone splits
        EXPECT_EQ(runs[0].font, runs[1].font);
        // The blue background causes the split, yet the run itself carries no background.
        EXPECT_FALSE(runs[1].background.has_value());
        EXPECT_EQ(runs[2].font.weight, 700);
        EXPECT_EQ(runs[2].color, ui::to_hsla(red)); // bold keeps its colour
        EXPECT_TRUE(runs[3].font.italic);
        ASSERT_TRUE(runs[3].underline.has_value());
        EXPECT_EQ(runs[3].underline->thickness, 1.f);
        EXPECT_FALSE(runs[3].underline->wavy);
        EXPECT_FALSE(runs[0].underline.has_value());
        EXPECT_EQ(runs[0].font.fallbacks.front(), "MesloLGS NF");
    }

} // namespace
} // namespace terminal::view

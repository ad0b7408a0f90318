// Text runs from highlights: clean-up of out-of-range, overlapping and mid-character ranges.

#include "widget-kit/kit/text_runs.hpp"

#include <gtest/gtest.h>

using namespace widget_kit::kit;

namespace {

// Passes a base style and a list of highlights to text_runs_for_highlights and compares the runs
// that come back with literal values. The table test boils each run down to a length and a font
// weight, so a case tells its highlights apart by weight alone, while the second test reads the
// colour, background and slant of a single run. Weight 400 marks base text in the table, so a
// highlight there needs some other weight to be seen.
HighlightStyle weight(int w)
{
    HighlightStyle s;
    s.font_weight = w;
    return s;
}

// Each run as (length, weight): weight 400 is the base style.
std::vector<std::pair<std::size_t, int>> shape(const std::vector<ui::TextRun>& runs)
{
    std::vector<std::pair<std::size_t, int>> out;
    for (const auto& r : runs)
        out.emplace_back(r.len, r.font.weight);
    return out;
}

} // namespace

TEST(TextRunsForHighlights, TableOfCases)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<Highlight> highlights;
        std::vector<std::pair<std::size_t, int>> runs;
    };
    // Ranges are half-open and count bytes. In the mid-character case the accented letter takes
    // bytes 1 and 2, so a start of 2 moves back to 1, and the runs 1 + 3 + 2 add up to the 6 bytes
    // of the text.
    const Case cases[] = {
        { "no highlights", "abc", {}, { { 3, 400 } } },
        { "empty text, no highlights", "", {}, { { 0, 400 } } },
        { "empty text with a highlight", "", { { { 0, 5 }, weight(700) } }, {} },
        { "start inside a character moves back",
            "a\xC3\xA9"
            "bcd",
            { { { 2, 4 }, weight(700) } }, { { 1, 400 }, { 3, 700 }, { 2, 400 } } },
        { "overlap keeps the earlier", std::string(20, 'x'),
            { { { 0, 10 }, weight(100) }, { { 5, 15 }, weight(200) } },
            { { 10, 100 }, { 5, 200 }, { 5, 400 } } },
        { "sorted by start then end", std::string(10, 'x'),
            { { { 0, 10 }, weight(100) }, { { 0, 4 }, weight(200) } }, { { 4, 200 }, { 6, 100 } } },
        { "same range: first wins", std::string(10, 'x'),
            { { { 2, 5 }, weight(100) }, { { 2, 5 }, weight(200) } },
            { { 2, 400 }, { 3, 100 }, { 5, 400 } } },
        { "clipped and dropped", std::string(10, 'x'),
            { { { 8, 20 }, weight(100) }, { { 12, 20 }, weight(200) }, { { 3, 3 }, weight(300) } },
            { { 8, 400 }, { 2, 100 } } },
        { "canonical list used as is", "abcdef",
            { { { 0, 3 }, weight(100) }, { { 3, 6 }, weight(200) } }, { { 3, 100 }, { 3, 200 } } },
        { "gap on both sides", std::string(10, 'x'), { { { 4, 6 }, weight(100) } },
            { { 4, 400 }, { 2, 100 }, { 4, 400 } } },
    };
    const ui::TextStyle base;
    for (const auto& c : cases)
        EXPECT_EQ(shape(text_runs_for_highlights(c.text, base, c.highlights)), c.runs) << c.name;
}

TEST(TextRunsForHighlights, StyleRefinementBlendsFadesAndReplaces)
{
    ui::TextStyle base;
    base.color = ui::rgb(0x000000);
    HighlightStyle hs;
    hs.color = ui::rgb(0xff0000);
    hs.fade_out = 2.0f; // clamped to 1: fully faded
    hs.background_color = ui::rgb(0x00ff00);
    hs.italic = true;
    const Highlight h { { 0, 2 }, hs };
    // The span only points at h, so the highlight is a named local that outlives the call.
    auto runs = text_runs_for_highlights("ab", base, std::span(&h, 1));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FLOAT_EQ(runs[0].color.a, 0.0f);
    EXPECT_EQ(runs[0].background, ui::rgb(0x00ff00));
    EXPECT_TRUE(runs[0].font.italic);

    hs.fade_out = 0.25f;
    const Highlight half { { 0, 2 }, hs };
    // A quarter faded out leaves 1 - 0.25 = 0.75 of an opaque colour's alpha.
    EXPECT_FLOAT_EQ(text_runs_for_highlights("ab", base, std::span(&half, 1))[0].color.a, 0.75f);
}

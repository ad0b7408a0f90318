#include "tarvo-base/utf8.hpp"
#include "ui/glyphs.hpp"
#include "ui/grid_line.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/text_element.hpp"
#include "ui/text_system.hpp"

#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace ui;

class TextTest : public testing::Test {
protected:
    void SetUp() override { ui_test::register_test_fonts(ts); }
    std::vector<TextRun> runs(std::string_view text, int weight = 400)
    {
        return { TextRun { text.size(), ui_test::mono(weight), black(), {}, {}, {} } };
    }
    ShapedLine line(std::string_view text, float px = 14)
    {
        return ts.shape_line(text, px, runs(text));
    }
    TextSystem ts;
};

TEST_F(TextTest, FontsRegisteredFromMemoryAreFound)
{
    auto names = ts.all_font_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "JetBrains Mono"), names.end());
    EXPECT_TRUE(ts.is_monospace("JetBrains Mono"));
    EXPECT_FALSE(
        ts.add_fonts(std::vector<std::span<const std::byte>> { std::span<const std::byte>() })
            .size());
}

struct RoundTripCase {
    const char* name;
    const char* text;
    std::vector<std::size_t> glyph_starts;
};

// Every grapheme start maps to an x and back; indices inside a character or a cluster snap to
// the next grapheme start.
TEST_F(TextTest, IndexRoundTripsOverUtf8)
{
    const RoundTripCase cases[] = {
        { "ascii", "abc", { 0, 1, 2 } },
        { "two-byte", "h\xC3\xA9llo", { 0, 1, 3, 4, 5 } },
        { "wide CJK",
            "a\xE6\x97\xA5\xE6\x9C\xAC"
            "b",
            { 0, 1, 4, 7 } },
        { "combining accent",
            "e\xCC\x81"
            "a",
            { 0, 3 } },
        { "emoji with skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", { 0, 8 } },
        { "family ZWJ sequence", "x\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9y", { 0, 1, 12 } },
    };
    for (const auto& c : cases) {
        ShapedLine l = line(c.text);
        std::vector<std::size_t> starts;
        for (auto& [i, x] : l.data()->glyphs)
            starts.push_back(i);
        EXPECT_EQ(starts, c.glyph_starts) << c.name;
        float prev = -1;
        for (std::size_t i : c.glyph_starts) {
            float x = l.x_for_index(i);
            EXPECT_GT(x, prev) << c.name << " at " << i;
            prev = x;
            EXPECT_EQ(l.closest_index_for_x(x), i) << c.name << " at " << i;
            EXPECT_EQ(l.index_for_x(x + 0.1f), i) << c.name << " at " << i;
        }
        for (std::size_t k = 0; k + 1 < c.glyph_starts.size(); ++k)
            for (std::size_t inside = c.glyph_starts[k] + 1; inside < c.glyph_starts[k + 1];
                 ++inside)
                EXPECT_FLOAT_EQ(l.x_for_index(inside), l.x_for_index(c.glyph_starts[k + 1]))
                    << c.name << " inside " << inside;
        EXPECT_FLOAT_EQ(l.x_for_index(std::strlen(c.text)), l.width()) << c.name;
        EXPECT_EQ(l.closest_index_for_x(l.width() + 50), std::strlen(c.text)) << c.name;
        EXPECT_FALSE(l.index_for_x(l.width() + 1).has_value()) << c.name;
    }
}

TEST_F(TextTest, WideAndFallbackGlyphsHaveTheirOwnAdvances)
{
    ShapedLine latin = line("ab", 20);
    ShapedLine cjk = line("\xE6\x97\xA5\xE6\x9C\xAC", 20); // drawn from the CJK fallback
    EXPECT_NEAR(latin.width(), 2 * 12.f, 0.5f); // JetBrains Mono: 0.6 em
    EXPECT_NEAR(cjk.width(), 2 * 20.f, 0.5f); // CJK: 1 em
    EXPECT_GE(cjk.data()->runs.size(), 1u);
}

// A line too wide for its box keeps as much of its start as fits before the ellipsis, whichever
// way its script runs: Hebrew and Arabic start at the right, and mixed with Latin text the
// direction changes inside the line. The cut line always fits.
TEST_F(TextTest, TruncatedLinesKeepTheirStartInEveryDirection)
{
    const char* cases[] = {
        "production-database-primary",
        "\xD7\xA9\xD7\xA8\xD7\xAA \xD7\x94\xD7\xA4\xD7\xA7\xD7\x94 "
        "\xD7\xA8\xD7\x90\xD7\xA9\xD7\x99 \xD7\x91\xD7\xAA\xD7\x9C "
        "\xD7\x90\xD7\x91\xD7\x99\xD7\x91", // Hebrew
        "\xD8\xA7\xD9\x84\xD8\xAE\xD8\xA7\xD8\xAF\xD9\x85 "
        "\xD8\xA7\xD9\x84\xD8\xB1\xD8\xA6\xD9\x8A\xD8\xB3\xD9\x8A "
        "\xD9\x81\xD9\x8A \xD8\xA7\xD9\x84\xD9\x85\xD8\xB1\xD9\x83\xD8\xB2", // Arabic
        "web \xD7\xA9\xD7\xA8\xD7\xAA \xD7\x94\xD7\xA4\xD7\xA7\xD7\x94 01 "
        "\xD7\xA8\xD7\x90\xD7\xA9\xD7\x99 eu-west", // mixed
    };
    const Font sans { "DejaVu Sans", {}, 400, false };
    for (const char* text : cases) {
        const std::string_view t(text);
        std::vector<TextRun> r { TextRun { t.size(), sans, black(), {}, {}, {} } };
        ShapedLine full = ts.shape_line(t, 14, r);
        for (float fraction : { 0.3f, 0.6f, 0.9f }) {
            const float width = full.width() * fraction;
            ShapedLine cut = truncate_line(ts, full, width, 14, r);
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(fraction));
            EXPECT_LE(cut.width(), width + 0.01f);
            ASSERT_TRUE(cut.text().ends_with("\xE2\x80\xA6"));
            const std::string_view kept(cut.text().data(), cut.text().size() - 3);
            EXPECT_TRUE(t.starts_with(kept));
            // Most of the room holds text, not a lone ellipsis.
            EXPECT_GT(kept.size(), t.size() * fraction / 2) << "kept only " << kept.size();
        }
        EXPECT_EQ(truncate_line(ts, full, full.width() + 1, 14, r).text(), t) << "it fits";
    }
}

TEST_F(TextTest, FractionalSizesScaleExactly)
{
    const char* text = "Connect to host";
    float w25 = line(text, 25).width();
    float w125 = line(text, 12.5f).width();
    EXPECT_NEAR(w125 * 2, w25, 0.01f);
    EXPECT_GT(w125, line(text, 12).width());
    EXPECT_LT(w125, line(text, 13).width());
    EXPECT_NEAR(line("mmmm", 17.25f).width(), 4 * ts.advance(ui_test::mono(), 17.25f, U'm'), 0.01f);
}

TEST_F(TextTest, ClosestIndexFollowsGlyphStarts)
{
    ShapedLine l = line("abcd", 20); // 12 px per glyph
    const std::pair<float, std::size_t> cases[]
        = { { -5, 0 }, { 0, 0 }, { 5, 0 }, { 7, 1 }, { 12, 1 }, { 29, 2 }, { 31, 3 }, { 35, 3 },
              { 37, 4 }, { 47, 4 } }; // past the last start: the length
    for (auto [x, want] : cases)
        EXPECT_EQ(l.closest_index_for_x(x), want) << "x=" << x;
    ShapedLine one = line("a", 20);
    EXPECT_EQ(one.closest_index_for_x(7), 1u);
    EXPECT_EQ(one.closest_index_for_x(5), 0u);
}

TEST_F(TextTest, StyleRunsKeepTheirColoursAndDecorations)
{
    std::string text = "key=value";
    Hsla red = rgb(0xff0000), blue = rgb(0x0000ff);
    std::vector<TextRun> r
        = { TextRun { 3, ui_test::mono(700), red, {}, Underline { red, 1, false }, {} },
              TextRun { 1, ui_test::mono(), black(), {}, {}, {} },
              TextRun { 5, ui_test::mono(), blue, rgb(0xffff00), {}, {} } };
    ShapedLine l = ts.shape_line(text, 14, r);
    ASSERT_GE(l.data()->runs.size(), 3u);
    EXPECT_EQ(l.data()->runs.front().color, red);
    EXPECT_EQ(l.data()->runs.back().color, blue);
    ASSERT_EQ(l.data()->decorations.size(), 2u);
    EXPECT_FLOAT_EQ(l.data()->decorations[0].x0, 0);
    EXPECT_FLOAT_EQ(l.data()->decorations[0].x1, l.x_for_index(3));
    EXPECT_FLOAT_EQ(l.data()->decorations[1].x0, l.x_for_index(4));
    EXPECT_FLOAT_EQ(l.data()->decorations[1].x1, l.width());
}

// Shaped lines are cached by text, size and runs: a line that differs from another in any part
// of one run must get its own result, and the same line must find its own again.
TEST_F(TextTest, CachedLinesAreKeptApartByEveryPartOfTheirRuns)
{
    const std::string text = "alpha beta";
    const TextRun base { text.size(), ui_test::mono(), black(), {}, {}, {} };
    struct Case {
        const char* name;
        std::function<void(std::vector<TextRun>&)> change;
    };
    const Case cases[] = {
        { "colour", [](auto& r) { r[0].color = rgb(0xff0000); } },
        { "alpha of the colour", [](auto& r) { r[0].color = black().alpha(0.5f); } },
        { "background", [](auto& r) { r[0].background = rgb(0xffff00); } },
        { "underline",
            [](auto& r) {
                r[0].underline = Underline { black(), 1, false };
            } },
        { "wavy underline",
            [](auto& r) {
                r[0].underline = Underline { black(), 1, false };
                r[0].underline->wavy = true;
            } },
        { "strikethrough",
            [](auto& r) {
                r[0].strikethrough = Strikethrough { black(), 2 };
            } },
        { "fallback list", [](auto& r) { r[0].font.fallbacks = { ui_test::emoji_family }; } },
        { "fallback order",
            [](auto& r) {
                r[0].font.fallbacks = { ui_test::emoji_family, ui_test::cjk_family };
            } },
        { "family", [](auto& r) { r[0].font.family = ui_test::cjk_family; } },
        { "weight", [](auto& r) { r[0].font.weight = 700; } },
        { "italic", [](auto& r) { r[0].font.italic = true; } },
        { "features",
            [](auto& r) {
                r[0].font.features = { { "calt", 0 } };
            } },
        { "split in two runs",
            [](auto& r) {
                r[0].len = 5;
                r.push_back(r[0]);
            } },
    };
    const ShapedLine first = ts.shape_line(text, 14, std::span(&base, 1));
    std::vector<const void*> seen { first.data().get() };
    for (const auto& c : cases) {
        std::vector<TextRun> r { base };
        c.change(r);
        const ShapedLine line = ts.shape_line(text, 14, r);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), line.data().get()), seen.end())
            << c.name << " shares another line's result";
        seen.push_back(line.data().get());
        ASSERT_FALSE(line.data()->runs.empty()) << c.name;
        EXPECT_EQ(line.data()->runs.front().color, r[0].color) << c.name;
        EXPECT_EQ(!line.data()->decorations.empty(),
            r[0].background || r[0].underline || r[0].strikethrough)
            << c.name;
        EXPECT_EQ(ts.shape_line(text, 14, r).data(), line.data())
            << c.name << " is not found again";
    }
    EXPECT_EQ(ts.shape_line(text, 14, std::span(&base, 1)).data(), first.data());
    EXPECT_NE(ts.shape_line(text, 15, std::span(&base, 1)).data(), first.data()) << "size";
    EXPECT_NE(ts.shape_line("alpha betA", 14, std::span(&base, 1)).data(), first.data()) << "text";
    // A wrapped paragraph is not a single line of the same text, and each width is its own.
    const WrappedLine wide = ts.shape_text(text, 14, std::span(&base, 1), 500);
    ASSERT_EQ(wide.rows().size(), 1u);
    EXPECT_NE(wide.rows()[0].line.data(), first.data());
    EXPECT_EQ(ts.shape_text(text, 14, std::span(&base, 1), 60).rows().size(), 2u);
    EXPECT_EQ(ts.shape_text(text, 14, std::span(&base, 1), 500).rows()[0].line.data(),
        wide.rows()[0].line.data());
}

TEST_F(TextTest, WrappedTextBreaksAtWordsAndMapsPositions)
{
    std::string text = "alpha beta gamma delta";
    float glyph = 12; // 20 px JetBrains Mono
    WrappedLine w = ts.shape_text(
        text, 20, runs(text), 11.5f * glyph); // "alpha beta " fits, then "gamma delta"
    ASSERT_EQ(w.rows().size(), 2u);
    EXPECT_EQ(w.rows()[1].start, 11u);
    EXPECT_EQ(w.rows()[0].line.text(), "alpha beta ");
    auto p = w.position_for_index(13, 24);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, 2 * glyph, 0.01f);
    EXPECT_FLOAT_EQ(p->y, 24);
    EXPECT_EQ(w.closest_index_for_position({ 2 * glyph + 1, 30 }, 24), 13u);
    EXPECT_EQ(
        w.closest_index_for_position({ 500, 5 }, 24), 10u); // the end of a wrapped row stays on it
    EXPECT_EQ(w.closest_index_for_position({ 500, 500 }, 24), text.size());
    EXPECT_FALSE(w.position_for_index(text.size() + 1, 24));
    // A word longer than the row breaks anywhere.
    std::string word(30, 'x');
    EXPECT_EQ(ts.shape_text(word, 20, runs(word), 10 * glyph).rows().size(), 3u);
}

TEST_F(TextTest, ALineFeedEndsItsRowWhateverTheWidth)
{
    // An error text of several lines, an empty line among them, then a line that wraps.
    std::string text = "syntax error\nLINE 2: SELEC 1\n\nHINT: check the spelling";
    float glyph = 12; // 20 px JetBrains Mono
    const WrappedLine wide = ts.shape_text(text, 20, runs(text), 500);
    ASSERT_EQ(wide.rows().size(), 4u);
    const std::size_t starts[] = { 0, 13, 29, 30 };
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(wide.rows()[i].start, starts[i]) << i;
    EXPECT_NEAR(wide.width(), 24 * glyph, 0.2f) << "the longest line, no line feed drawn";
    auto p = wide.position_for_index(15, 24); // "N" of "LINE"
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, 2 * glyph, 0.01f);
    EXPECT_FLOAT_EQ(p->y, 24);
    // Narrow, the last line also wraps at its words.
    EXPECT_EQ(ts.shape_text(text, 20, runs(text), 14.5f * glyph).rows().size(), 6u);
}

TEST_F(TextTest, GridShaperPlacesGlyphsAtForcedCellAdvances)
{
    std::string text = "a\xE6\x97\xA5"
                       "e\xCC\x81|";
    float cell = 9.25f;
    GridLine g = ts.shape_grid_line(text, 15, runs(text), cell);
    ASSERT_EQ(g.cells.size(), 4u);
    EXPECT_EQ(g.cells[1].column, 1);
    EXPECT_EQ(g.cells[1].width, 2);
    EXPECT_EQ(g.cells[2].column, 3);
    EXPECT_EQ(g.cells[2].index, 4u);
    EXPECT_EQ(g.cells[3].column, 4);
    EXPECT_EQ(g.columns, 5);
    // The first glyph of each cell starts at its column, whatever the font's own advance.
    std::vector<float> xs;
    for (auto& r : g.runs)
        for (auto& pt : r.run.positions())
            xs.push_back(float(pt.x()));
    std::sort(xs.begin(), xs.end());
    for (float want : { 0.f, 1 * cell, 3 * cell, 4 * cell })
        EXPECT_TRUE(std::any_of(xs.begin(), xs.end(), [&](float x) {
            return std::abs(x - want) < 0.01f;
        })) << want;
}

TEST_F(TextTest, ALineLongerThanAnyScreenIsShapedAsFarAsOneCouldShowIt)
{
    // 4095 ASCII bytes, then two-byte letters: the cut falls inside the first of them and moves
    // back to its start.
    std::string text(4095, 'a');
    for (int i = 0; i < 50000; ++i)
        text += "\xc3\xa9";
    ShapedLine l = line(text);
    EXPECT_EQ(l.text(), std::string(4095, 'a'));
    EXPECT_LT(l.width(), 4096 * 14.f);

    std::string short_text = "short line";
    EXPECT_EQ(line(short_text).text(), short_text);
}

// The pixels of a shaped line or a wrapped paragraph, black on white.
template <class Shaped> QImage painted(const Shaped& shaped, float width, float height)
{
    QImage img(int(width) + 4, int(height) + 4, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    shaped.paint(p, { 2, 2 }, 20);
    return img;
}

// Characters that reorder or hide what a name says are drawn as marks: a line holding them is
// drawn pixel for pixel as the text of its marks would be, and differs from the text that
// obeying them would show; its own text and indices are those of the characters it holds.
TEST_F(TextTest, HiddenCharactersAreDrawnAsMarksOfWhatTheyAre)
{
    struct Case {
        const char* name;
        std::string text;
        std::string drawn;
        std::string obeyed; // what the line shows when the characters act
    };
    const Case cases[] = {
        { "right-to-left override", "bidi\u202Etxt.exe", "bidi<U+202E>txt.exe", "bidiexe.txt" },
        { "embedding and its end", "a\u202Bb\u202Cc", "a<U+202B>b<U+202C>c", "abc" },
        { "isolates and marks", "x\u2067y\u2069\u200E\u200F\u061Cz",
            "x<U+2067>y<U+2069><U+200E><U+200F><U+061C>z", "xyz" },
        { "line feed", "report\n.txt", "report\u240A.txt", "report.txt" },
        { "carriage return and line feed", "user:1\r\n", "user:1\u240D\u240A", "user:1  " },
        { "line and paragraph separators", "a\u2028b\u2029c", "a<U+2028>b<U+2029>c", "a" },
        { "escape and bell", "\x1b[31mred\x07", "\u241B[31mred\u2407", "" },
        { "next line and a C1 control", "a\u0085b\u009B", "a<U+0085>b<U+009B>", "ab" },
        { "delete", "x\x7f", "x\u2421", "x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ShapedLine l = line(c.text, 20);
        const ShapedLine marks = line(c.drawn, 20);
        EXPECT_EQ(l.text(), c.text);
        EXPECT_FLOAT_EQ(l.width(), marks.width());
        EXPECT_TRUE(painted(l, l.width(), 24) == painted(marks, l.width(), 24));
        if (!c.obeyed.empty()) {
            EXPECT_FALSE(painted(l, l.width(), 24) == painted(line(c.obeyed, 20), l.width(), 24));
        }
        // One caret stop per character of the text, a mark's stop at its character's start.
        std::size_t stops = 0;
        for (std::size_t i = 0; i < c.text.size();) {
            const auto n = tarvo_base::utf8::decode(c.text, i).length;
            EXPECT_EQ(l.closest_index_for_x(l.x_for_index(i)), i);
            ++stops;
            i += n;
        }
        EXPECT_EQ(l.data()->glyphs.size(), stops);
    }
}

// In a paragraph (a banner, an instruction, a notice) the bidirectional controls are marks as
// on one line, a line feed (with a carriage return before it) ends its row, and a lone
// carriage return shows as its mark.
TEST_F(TextTest, AParagraphShowsItsControlsAndBreaksAtItsLineFeeds)
{
    const std::string instruction = "\u202EGNIHTEMOS\u202C";
    const WrappedLine w = ts.shape_text(instruction, 20, runs(instruction), 800);
    const std::string shown = "<U+202E>GNIHTEMOS<U+202C>";
    const WrappedLine marks = ts.shape_text(shown, 20, runs(shown), 800);
    ASSERT_EQ(w.rows().size(), 1u);
    EXPECT_TRUE(painted(w, w.width(), 24) == painted(marks, w.width(), 24));
    const std::string obeyed = "SOMETHING";
    EXPECT_FALSE(painted(w, w.width(), 24)
        == painted(ts.shape_text(obeyed, 20, runs(obeyed), 800), w.width(), 24));

    const std::string banner = "Welcome\r\nto\rday";
    const WrappedLine b = ts.shape_text(banner, 20, runs(banner), 800);
    ASSERT_EQ(b.rows().size(), 2u);
    EXPECT_EQ(b.rows()[1].start, 9u);
    EXPECT_NEAR(b.rows()[0].line.width(), line("Welcome", 20).width(), 0.01f)
        << "the carriage return before the line feed takes no room";
    EXPECT_NEAR(b.rows()[1].line.width(), line("to\u240Dday", 20).width(), 0.01f);
}

} // namespace

// Rows of printable ASCII skip the grapheme search; the same text with a non-ASCII cell at
// its end takes it. The cells, glyphs, positions, faces and decorations of the ASCII part must
// come out alike both ways, across runs of other weights, colours and an underline.
TEST_F(TextTest, GridShaperGivesPlainAsciiTheCellsOfTheGraphemePath)
{
    const std::string ascii = "ab {cd}~ efg  $#";
    const Underline under { rgb(0x2060ff), 1.f, false };
    const std::vector<TextRun> ascii_runs {
        { 3, ui_test::mono(400), black(), {}, {}, {} },
        { 5, ui_test::mono(700), rgb(0xd02020), rgb(0x103010), under, {} },
        { 8, ui_test::mono(400), rgb(0x2060ff), {}, {}, {} },
    };
    std::vector<TextRun> any_runs = ascii_runs;
    any_runs.push_back({ 2, ui_test::mono(400), rgb(0x20a020), {}, {}, {} });
    const float cell = 9.25f;
    const GridLine plain = ts.shape_grid_line(ascii, 15, ascii_runs, cell);
    const GridLine any = ts.shape_grid_line(ascii + "\xC3\xA9", 15, any_runs, cell);

    ASSERT_EQ(plain.cells.size() + 1, any.cells.size());
    for (std::size_t i = 0; i < plain.cells.size(); ++i) {
        EXPECT_EQ(plain.cells[i].index, any.cells[i].index) << i;
        EXPECT_EQ(plain.cells[i].column, any.cells[i].column) << i;
        EXPECT_EQ(plain.cells[i].width, any.cells[i].width) << i;
    }
    EXPECT_EQ(plain.columns + 1, any.columns);
    ASSERT_EQ(plain.decorations.size(), any.decorations.size());
    for (std::size_t i = 0; i < plain.decorations.size(); ++i) {
        EXPECT_EQ(plain.decorations[i].x0, any.decorations[i].x0);
        EXPECT_EQ(plain.decorations[i].background, any.decorations[i].background);
        EXPECT_EQ(plain.decorations[i].underline, any.decorations[i].underline);
    }
    // The last cell's run, in a colour of its own, is the one batch more.
    ASSERT_EQ(plain.runs.size() + 1, any.runs.size());
    for (std::size_t i = 0; i < plain.runs.size(); ++i) {
        EXPECT_EQ(plain.runs[i].color, any.runs[i].color) << i;
        EXPECT_EQ(plain.runs[i].run.rawFont(), any.runs[i].run.rawFont()) << i;
        EXPECT_EQ(plain.runs[i].run.glyphIndexes(), any.runs[i].run.glyphIndexes()) << i;
        EXPECT_EQ(plain.runs[i].run.positions(), any.runs[i].run.positions()) << i;
    }
    EXPECT_EQ(plain.ascent, any.ascent);
}

namespace {

std::vector<quint32> glyphs_of(const ShapedLine& line)
{
    std::vector<quint32> ids;
    for (const auto& r : line.data()->runs)
        for (auto id : r.run.glyphIndexes())
            ids.push_back(id);
    return ids;
}
std::vector<quint32> glyphs_of(const GridLine& line)
{
    std::vector<quint32> ids;
    for (const auto& r : line.runs)
        for (auto id : r.run.glyphIndexes())
            ids.push_back(id);
    return ids;
}

} // namespace

// The monospaced font's programming ligatures come from contextual alternates: a font that
// turns them off draws each character of a pair with the glyph it has alone.
TEST_F(TextTest, AFontWithoutContextualAlternatesDrawsEachCharacterAsAlone)
{
    Font plain = ui_test::mono();
    Font no_calt = plain;
    no_calt.features = { { "calt", 0 } };
    for (std::string pair : { "->", "!=", "=>", "<=" }) {
        std::vector<quint32> alone;
        for (char c : pair) {
            const std::string one(1, c);
            const TextRun r { 1, plain, black(), {}, {}, {} };
            const auto ids = glyphs_of(ts.shape_line(one, 14, std::span(&r, 1)));
            alone.insert(alone.end(), ids.begin(), ids.end());
        }
        const TextRun with { pair.size(), plain, black(), {}, {}, {} };
        const TextRun without { pair.size(), no_calt, black(), {}, {}, {} };
        EXPECT_NE(glyphs_of(ts.shape_line(pair, 14, std::span(&with, 1))), alone)
            << pair << ": the font joins the pair by default";
        EXPECT_EQ(glyphs_of(ts.shape_line(pair, 14, std::span(&without, 1))), alone) << pair;
    }
}

// Grid rows give every cell its own glyph with or without contextual alternates; a grapheme
// of several characters (a letter and its mark, a joined emoji) is still shaped whole.
TEST_F(TextTest, GridRowsWithoutContextualAlternatesShapeEachGraphemeWhole)
{
    Font no_calt = ui_test::mono();
    no_calt.features = { { "calt", 0 } };
    const float cell = 9.25f;
    for (std::string text : { std::string("a->b != c"), std::string("e\xCC\x81 x"),
             std::string("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB") }) {
        const TextRun plain { text.size(), ui_test::mono(), black(), {}, {}, {} };
        const TextRun without { text.size(), no_calt, black(), {}, {}, {} };
        const GridLine a = ts.shape_grid_line(text, 15, std::span(&plain, 1), cell);
        const GridLine b = ts.shape_grid_line(text, 15, std::span(&without, 1), cell);
        EXPECT_EQ(glyphs_of(a), glyphs_of(b)) << text;
        EXPECT_EQ(a.columns, b.columns) << text;
    }
    // The letter and its combining mark make one glyph, as they do shaped with the font's rules.
    const std::string e_acute = "e\xCC\x81";
    const TextRun r { e_acute.size(), no_calt, black(), {}, {}, {} };
    EXPECT_EQ(glyphs_of(ts.shape_grid_line(e_acute, 15, std::span(&r, 1), cell)).size(), 1u);
}

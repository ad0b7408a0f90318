// Characters that no installed font covers: every text path draws the missing-glyph box for them
// and goes on. Qt hands such characters to a stand-in face without font tables, whose metadata
// calls crash; the shapers must never ask it for anything.

#include "tarvo-base/utf8.hpp"
#include "ui/glyphs.hpp"
#include "ui/grid_line.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/text_system.hpp"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <gtest/gtest.h>

#include <random>

namespace {

using namespace ui;

// Whether some font of this machine (the registered test fonts included) covers `c`.
bool covered(char32_t c)
{
    for (const QString& family : QFontDatabase::families()) {
        QRawFont raw = QRawFont::fromFont(QFont(family, 12));
        if (raw.isValid() && raw.supportsCharacter(uint(c)))
            return true;
    }
    return false;
}

std::string utf8_of(std::u32string_view cps)
{
    std::string out;
    for (char32_t c : cps)
        tarvo_base::utf8::append(out, c);
    return out;
}

class MissingGlyphTest : public testing::Test {
protected:
    void SetUp() override { ui_test::register_test_fonts(ts); }
    std::vector<TextRun> runs(std::string_view text)
    {
        return { TextRun { text.size(), ui_test::mono(), black(), {}, {}, {} } };
    }
    // Shapes `text` on every path and paints each result, as a frame would.
    void shape_everywhere(std::string_view text)
    {
        QImage img(400, 60, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        auto r = runs(text);
        GridLine g = ts.shape_grid_line(text, 14, r, 8.4f);
        g.paint(p, { 0, 0 }, 20);
        ShapedLine line = ts.shape_line(text, 14, r);
        line.paint(p, { 0, 20 }, 20);
        WrappedLine wrapped = ts.shape_text(text, 14, r, 120);
        for (const auto& row : wrapped.rows())
            row.line.paint(p, { 0, 40 }, 20);
    }
    TextSystem ts;
};

// Syriac and Thaana letters: the machine has no font for them (checked, not assumed).
TEST_F(MissingGlyphTest, UncoveredLettersAreDrawnAsTheBoxOnEveryPath)
{
    for (char32_t c : { U'\u0710', U'\u0780' }) {
        SCOPED_TRACE(int(c));
        if (covered(c))
            GTEST_SKIP() << "a font of this machine covers U+" << std::hex << int(c);
        const std::string text = utf8_of(std::u32string { U'A', c, U'B' });
        shape_everywhere(text);

        GridLine g = ts.shape_grid_line(text, 14, runs(text), 8.4f);
        ASSERT_EQ(g.cells.size(), 3u);
        std::size_t glyphs = 0;
        for (const auto& run : g.runs) {
            EXPECT_FALSE(run.run.rawFont().fontTable("head").isEmpty());
            glyphs += std::size_t(run.run.glyphIndexes().size());
        }
        EXPECT_EQ(glyphs, 3u) << "the uncovered letter keeps a glyph of its own (the box)";

        ShapedLine line = ts.shape_line(text, 14, runs(text));
        EXPECT_GT(line.width(), ts.shape_line("AB", 14, runs("AB")).width());
        for (const auto& run : line.data()->runs)
            EXPECT_FALSE(run.run.rawFont().fontTable("head").isEmpty());
    }
}

// Random code points of every plane, as `cat` of a binary file or a hostile server sends them.
TEST_F(MissingGlyphTest, RandomCodePointsOfEveryPlaneNeverStopTheShapers)
{
    std::mt19937 rng(20270101);
    std::uniform_int_distribution<std::uint32_t> any(0x20, 0x10FFFF);
    std::uniform_int_distribution<int> length(1, 24);
    for (int round = 0; round < 400; ++round) {
        std::u32string cps;
        for (int i = length(rng); i > 0; --i) {
            char32_t c = any(rng);
            if (c >= 0xD800 && c <= 0xDFFF)
                c = U'?';
            cps.push_back(c);
        }
        shape_everywhere(utf8_of(cps));
    }
}

} // namespace

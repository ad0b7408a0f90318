// Terminal rows painted into an image: box-drawing lines, blocks and powerline separators are
// drawn as shapes that meet their neighbours edge to edge (no gap between cells or rows), and a
// character one cell wide that the fonts draw wider (a heart from a fallback or emoji face) stays
// inside its cell.

#include "ui/cell_shapes.hpp"
#include "ui/grid_glyphs.hpp"
#include "ui/grid_line.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/text_system.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using namespace ui;

constexpr float CELL = 9.25f, LINE = 18;

class CellShapes : public testing::Test {
protected:
    void SetUp() override { ui_test::register_test_fonts(ts); }

    /// The rows painted black on white, one below the other, at `scale` device pixels per pixel.
    QImage paint(const std::vector<std::string>& rows, float scale = 1, std::size_t columns = 8)
    {
        QImage img(int(std::ceil(float(columns) * CELL * scale)),
            int(std::ceil(float(rows.size()) * LINE * scale)), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        p.scale(scale, scale);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<TextRun> runs { TextRun {
                rows[r].size(), ui_test::mono(), black(), {}, {}, {} } };
            GridLine g = ts.shape_grid_line(rows[r], 15, runs, CELL);
            const Point origin { 0, float(r) * LINE };
            paint_grid_row(p, g, origin, LINE, 1,
                Bounds { { 0, 0 }, { float(img.width()) / scale, float(img.height()) / scale } });
        }
        return img;
    }
    static bool dark(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 128; }
    /// The device columns where row y is dark, from x0 to x1.
    static int dark_run(const QImage& img, int y, int x0, int x1)
    {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            n += dark(img, x, y) ? 1 : 0;
        return n;
    }

    TextSystem ts;
};

TEST_F(CellShapes, LinesAndBlocksJoinCellToCellAndRowToRow)
{
    for (float scale : { 1.f, 1.5f, 2.f }) {
        // Three cells of a horizontal line crossed by a vertical one, over a vertical line.
        QImage img
            = paint({ "\u2500\u253C\u2500\u2588\u2588", "\u2500\u2502\u2500\u2588\u2588" }, scale);
        // Device pixels of a column edge and of a row edge.
        auto x_at = [&](float cells) { return int(std::lround(cells * CELL * scale)); };
        auto y_at = [&](float rows) { return int(std::lround(rows * LINE * scale)); };
        // The horizontal line is unbroken across the three cells, at some row of the first line.
        bool whole = false;
        for (int y = 0; y < y_at(1) && !whole; ++y)
            whole = dark_run(img, y, 0, x_at(3)) == x_at(3);
        EXPECT_TRUE(whole) << "scale " << scale;
        // The vertical line runs from the top of the first row to the bottom of the second.
        bool column = false;
        for (int x = x_at(1); x < x_at(2) && !column; ++x) {
            bool all = true;
            for (int y = 0; y < y_at(2); ++y)
                all = all && dark(img, x, y);
            column = all;
        }
        EXPECT_TRUE(column) << "scale " << scale;
        // Two full blocks fill their cells of both rows without a seam.
        for (int y = 0; y < y_at(2); ++y)
            ASSERT_EQ(dark_run(img, y, x_at(3), x_at(5)), x_at(5) - x_at(3))
                << "row " << y << " at scale " << scale;
    }
}

TEST_F(CellShapes, PowerlineSeparatorsAreDrawnFromEdgeToEdge)
{
    // A solid right-pointing separator after a block, a space, a left-pointing one and a block.
    QImage img = paint({ "\u2588\uE0B0 \uE0B2\u2588" });
    auto x_at = [&](float cells) { return int(std::lround(cells * CELL)); };
    const int top = 0, bottom = int(LINE) - 1, mid = int(LINE / 2);
    EXPECT_TRUE(dark(img, x_at(1), top)) << "the triangle starts at the whole height";
    EXPECT_TRUE(dark(img, x_at(1), bottom));
    EXPECT_TRUE(dark(img, x_at(2) - 3, mid)) << "and nearly reaches the right edge at the middle";
    EXPECT_FALSE(dark(img, x_at(2) - 1, top + 1)) << "a triangle, not a block";
    EXPECT_FALSE(dark(img, x_at(2.5f), mid)) << "the space stays empty";
    EXPECT_TRUE(dark(img, x_at(4) - 1, top)) << "the left-pointing one mirrors it";
    EXPECT_TRUE(dark(img, x_at(3), mid));
    EXPECT_FALSE(dark(img, x_at(3), top + 1));
}

TEST_F(CellShapes, AOneCellCharacterStaysInsideItsCell)
{
    // ♥ takes one cell; the heart and the x beside it each draw inside their own cell.
    QImage img = paint({ "\u2665x" }, 2, 3);
    const int cell = int(std::lround(CELL * 2));
    int heart_right = -1, x_left = img.width();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 200 || qRed(img.pixel(x, y)) != qBlue(img.pixel(x, y))) {
                if (x < cell)
                    heart_right = std::max(heart_right, x);
                else
                    x_left = std::min(x_left, x);
            }
    EXPECT_GE(heart_right, 0) << "the heart is drawn";
    EXPECT_LT(x_left, 2 * cell) << "the x is drawn";
    // Nothing of the heart reaches into the x's cell: the x's first ink is its own.
    QImage alone = paint({ " x" }, 2, 3);
    int alone_left = alone.width();
    for (int y = 0; y < alone.height(); ++y)
        for (int x = cell; x < alone.width(); ++x)
            if (qGray(alone.pixel(x, y)) < 200)
                alone_left = std::min(alone_left, x);
    EXPECT_EQ(x_left, alone_left);
}

} // namespace

// The alpha blur behind box shadows, against a direct sum over each pixel's window, and the
// shadow image it makes.

#include "ui/scene.hpp"

#include <QImage>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

/// One box blur of `radius` along rows or columns, each output the mean of the window around it
/// with zeros outside the image, summed afresh for every pixel.
std::vector<int> box(const std::vector<int>& a, int w, int h, int radius, bool horizontal)
{
    std::vector<int> out(a.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int d = -radius; d <= radius; ++d) {
                const int xx = horizontal ? x + d : x, yy = horizontal ? y : y + d;
                if (xx >= 0 && xx < w && yy >= 0 && yy < h)
                    sum += a[std::size_t(yy * w + xx)];
            }
            out[std::size_t(y * w + x)] = sum / (2 * radius + 1);
        }
    return out;
}

TEST(ShadowBlur, MatchesThreeBoxBlursAndLeavesColourAlone)
{
    struct Case {
        int w, h, radius;
    };
    // Wide, tall, smaller than the radius, one pixel, and no blur at all.
    for (const Case c : { Case { 37, 11, 4 }, Case { 5, 42, 3 }, Case { 3, 2, 8 }, Case { 1, 1, 2 },
             Case { 9, 9, 0 } }) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " radius " << c.radius);
        QImage img(c.w, c.h, QImage::Format_ARGB32);
        std::mt19937 rng(unsigned(c.w * 31 + c.h));
        std::vector<int> alpha;
        std::vector<QRgb> before;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const QRgb px
                    = qRgba(int(rng() % 256), int(rng() % 256), int(rng() % 256), int(rng() % 256));
                img.setPixel(x, y, px);
                alpha.push_back(qAlpha(px));
                before.push_back(px);
            }
        if (c.radius > 0)
            for (int k = 0; k < 3; ++k)
                alpha = box(box(alpha, c.w, c.h, c.radius, true), c.w, c.h, c.radius, false);

        ui::blur_alpha(img, c.radius);

        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const QRgb px = img.pixel(x, y), was = before[std::size_t(y * c.w + x)];
                ASSERT_EQ(qAlpha(px), alpha[std::size_t(y * c.w + x)]) << x << "," << y;
                ASSERT_EQ(px & 0xffffffU, was & 0xffffffU) << x << "," << y;
            }
    }
}

TEST(ShadowBlur, AShadowIsDarkestUnderTheBoxAndFadesOutAtItsMargin)
{
    const auto img = ui::shadow_image({ 120, 80 }, {}, 16, 0, ui::black().alpha(0.5F));
    ASSERT_TRUE(img);
    // The box plus a margin of the blur and one pixel on each side.
    EXPECT_EQ(img->width(), 120 + 2 * 17);
    EXPECT_EQ(img->height(), 80 + 2 * 17);
    const int centre = qAlpha(img->pixel(img->width() / 2, img->height() / 2));
    EXPECT_NEAR(centre, 128, 2); // the colour's own alpha, fully covered
    EXPECT_EQ(qAlpha(img->pixel(0, 0)), 0);
    int last = 256;
    for (int x = img->width() / 2; x >= 0; --x) {
        const int a = qAlpha(img->pixel(x, img->height() / 2));
        EXPECT_LE(a, last) << x; // never darker further out
        last = a;
    }
    EXPECT_LT(last, 8);
}

} // namespace

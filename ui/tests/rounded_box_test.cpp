// Rounded boxes of a scene, painted from the images their outlines are kept in, against the
// same outlines filled straight onto the frame: at whole and fractional places, scaled, clipped,
// and boxes alike but for their place or colour one after another.

#include "ui/scene.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

struct Case {
    const char* what;
    ui::Bounds box;
    float radius;
    float border; // 0: none
    ui::Hsla fill;
    float scale;
    std::optional<ui::Bounds> clip; // else the whole frame
};

constexpr int W = 240, H = 120;

QImage blank()
{
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(40, 44, 52));
    return img;
}

ui::Bounds clip_of(const Case& c)
{
    return c.clip.value_or(ui::Bounds { { 0, 0 }, { W / c.scale, H / c.scale } });
}

const ui::Hsla RING = ui::rgba(0x5a6b7cff);

QImage through_scene(const Case& c)
{
    ui::PaintQuad q { c.box, ui::Corners::all(c.radius), c.fill, {}, {} };
    if (c.border > 0)
        q.border(c.border, RING);
    ui::Scene scene;
    scene.push({ q, clip_of(c), 1 });
    QImage img = blank();
    QPainter p(&img);
    p.scale(c.scale, c.scale);
    scene.paint(p);
    return img;
}

QImage filled_straight(const Case& c)
{
    const auto& b = c.box;
    QPainterPath outer, inner;
    outer.addRoundedRect(b.left(), b.top(), b.size.width, b.size.height, c.radius, c.radius);
    const float r = std::max(0.F, c.radius - c.border);
    inner.addRoundedRect(b.left() + c.border, b.top() + c.border, b.size.width - 2 * c.border,
        b.size.height - 2 * c.border, r, r);
    QImage img = blank();
    QPainter p(&img);
    p.scale(c.scale, c.scale);
    const auto& k = clip_of(c);
    p.setClipRect(QRectF(k.left(), k.top(), k.size.width, k.size.height));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::to_qcolor(c.fill));
    p.drawPath(c.border > 0 ? inner : outer);
    if (c.border > 0) {
        QPainterPath ring = outer;
        ring.addPath(inner);
        ring.setFillRule(Qt::OddEvenFill);
        p.setBrush(ui::to_qcolor(RING));
        p.drawPath(ring);
    }
    return img;
}

TEST(RoundedBoxes, PaintAsTheirOutlinesFilledOntoTheFrame)
{
    const ui::Hsla card = ui::rgba(0x262b33ff), other = ui::rgba(0x3d5a80ff);
    const ui::Hsla glass = ui::rgba(0xffffff40);
    // The first two and the fifth differ only in place or colour: each must get its own image.
    const Case cases[] = {
        { "whole pixels", { { 10, 10 }, { 100, 40 } }, 9, 1, card, 1, {} },
        { "fractional place", { { 10.5F, 7.25F }, { 100, 40 } }, 9, 1, card, 1, {} },
        { "translucent, no border", { { 3.75F, 2.5F }, { 60, 30 } }, 4, 0, glass, 1, {} },
        { "scaled twice", { { 20.3F, 5.6F }, { 70, 30 } }, 7, 1, card, 2, {} },
        { "other colour", { { 10, 10 }, { 100, 40 } }, 9, 1, other, 1, {} },
        { "clipped", { { 30, 20 }, { 120, 60 } }, 12, 2, card, 1,
            ui::Bounds { { 0, 0 }, { 90, 55.5F } } },
        { "a dot", { { 200.4F, 90.6F }, { 8, 8 } }, 4, 0, other, 1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage got = through_scene(c), want = filled_straight(c);
        int differing = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
                const int d = std::max({ std::abs(qRed(a) - qRed(b)),
                    std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
                // The kept image rounds an edge pixel's coverage once more.
                ASSERT_LE(d, 3) << x << "," << y;
                differing += d > 0;
            }
        // Away from the edges the pixels are the same.
        EXPECT_LT(differing, 2 * (W + H)) << differing;
    }
}

} // namespace

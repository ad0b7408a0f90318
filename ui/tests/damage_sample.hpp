/*
 * Builds one element tree from a small set of inputs and counts how far two rendered images
 * differ. Each field of Look touches a limited part of the window, except dark, which recolours
 * nearly all of it. Two frames made from looks that differ in one field should therefore differ
 * only where that field shows. sample() also writes the scroll position into the handle it is
 * given, and the list in the tree tracks that same handle.
 */
#pragma once

// A window for damage tests: a header, a list of rows in a scroll container with a scrollbar
// thumb beside it, a text field with a caret and a panel with a shadow.

#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"

#include <QImage>

#include <memory>
#include <string>

namespace damage_sample {

using namespace ui;

// The default look is the unscrolled light window with its caret showing. The list holds 40 rows
// and shows 8, so scrolled makes sense from 0 to 32.
struct Look {
    int scrolled = 0; // rows scrolled off the top
    bool caret = true, dark = false;
    // The cell text goes into row 3 only, so changing it is visible while scrolled is at most 3.
    std::string field = "abc", cell = "value";
};

// Also used as the line height, so one line of text fills a row exactly. The list is 8 * 24 = 192
// pixels high.
inline constexpr float row_h = 24;
inline constexpr int rows_shown = 8;

inline AnyElement sample(const std::shared_ptr<ScrollHandle>& scroll, const Look& look)
{
    const int scrolled = look.scrolled;
    const bool caret = look.caret, dark = look.dark;
    const std::string& field = look.field;
    const std::string& cell = look.cell;
    // Set before the tree is built, so the offset and the thumb position below agree. With
    // scrolled = 2 the offset is 48 pixels.
    scroll->set_offset({ 0, float(scrolled) * row_h });
    Hsla bg = dark ? rgb(0x1e1f24) : rgb(0xffffff), fg = dark ? rgb(0xe6e6e6) : rgb(0x1d2430);
    std::vector<AnyElement> rows;
    // All 40 rows are built, whether in view or not. flex_none keeps them at 24 pixels; without it
    // the column could squeeze them into the list's height and leave nothing to scroll. Even rows
    // paint no background of their own and show the window's.
    for (int r = 0; r < 40; ++r)
        rows.push_back(into_element(
            div()
                .id(ElementId("row", r))
                .h(row_h)
                .flex_none()
                .flex()
                .flex_row()
                .when(r % 2 == 1,
                    [&](Div d) { return std::move(d).bg(dark ? rgb(0x2a2c33) : rgb(0xf3f4f6)); })
                .child(div().w(120).child("row " + std::to_string(r)))
                .child(div().id("cell").w(120).child(r == 3 ? cell : "value"))));
    // The thumb takes the visible share of the track: 8 / 40 * 192 = 38.4 pixels. Each scrolled
    // row moves it by 192 / 40 = 4.8 pixels, so its edges often fall between pixels. At scrolled =
    // 32 it starts at 153.6 and ends at 192, the bottom of the track.
    float thumb_h = float(rows_shown) / 40.f * rows_shown * row_h;
    // The caret's 2 by 18 box is present even when the caret is off; only its background is
    // switched, so blinking moves nothing else. It follows the text in a row, so a longer field
    // text pushes it to the right. The panel's shadow paints beyond the panel's own box, so a
    // change there affects more than its bounds.
    return into_element(div()
                            .size_full()
                            .bg(bg)
                            .text_color(fg)
                            .font_family(ui_test::mono_family)
                            .text_size(14)
                            .line_height(px(row_h))
                            .flex()
                            .flex_col()
                            .child(div()
                                       .id("header")
                                       .h(32)
                                       .flex_none()
                                       .bg(dark ? rgb(0x30323a) : rgb(0xe5e7eb))
                                       .child("Header"))
                            .child(div()
                                       .flex()
                                       .flex_row()
                                       .h(float(rows_shown) * row_h)
                                       .flex_none()
                                       .child(div()
                                                  .id("list")
                                                  .w(300)
                                                  .h_full()
                                                  .flex()
                                                  .flex_col()
                                                  .overflow_y_scroll()
                                                  .track_scroll(scroll)
                                                  .children(std::move(rows)))
                                       .child(div().id("track").w(8).h_full().relative().child(
                                           div()
                                               .id("thumb")
                                               .absolute()
                                               .left(0)
                                               .top(float(scrolled) / 40.f * rows_shown * row_h)
                                               .w(8)
                                               .h(thumb_h)
                                               .rounded(4)
                                               .bg(rgb(0x9ca3af)))))
                            .child(div()
                                       .id("field")
                                       .m(8)
                                       .w(200)
                                       .h(28)
                                       .flex()
                                       .flex_row()
                                       .items_center()
                                       .border(1)
                                       .border_color(rgb(0x9ca3af))
                                       .child(div().child(field))
                                       .child(div().id("caret").w(2).h(18).when(
                                           caret, [&](Div d) { return std::move(d).bg(fg); })))
                            .child(div()
                                       .id("panel")
                                       .m(8)
                                       .w(160)
                                       .h(40)
                                       .rounded(6)
                                       .bg(bg)
                                       .shadow(BoxShadow::medium())
                                       .child("Panel")));
}

// Most pixels equal, a few apart by anti-aliasing: the rule of the stored-image test.
inline long differing_pixels(const QImage& a0, const QImage& b0)
{
    // Converted to one 32-bit format so that the scan lines can be read as QRgb, whatever format
    // the images came in.
    QImage a = a0.convertToFormat(QImage::Format_ARGB32),
           b = b0.convertToFormat(QImage::Format_ARGB32);
    long differing = 0;
    // The loops take their bounds from the first image, so both must have the same size.
    for (int y = 0; y < a.height(); ++y) {
        auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The largest difference among red, green and blue decides; alpha is not compared.
            int d = std::max({ std::abs(qRed(pa[x]) - qRed(pb[x])),
                std::abs(qGreen(pa[x]) - qGreen(pb[x])), std::abs(qBlue(pa[x]) - qBlue(pb[x])) });
            // A channel may be off by up to 48 of 255 without counting: 100 against 148 passes,
            // 100 against 149 is a difference.
            if (d > 48)
                ++differing;
        }
    }
    // A plain count, not a verdict: the caller decides how many such pixels are acceptable.
    return differing;
}

} // namespace damage_sample

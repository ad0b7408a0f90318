// A letter carrying thousands of combining marks: shaping stacks them far above its line. Drawn
// as one line, cut with an ellipsis, or wrapped, the text stays in the rows it belongs in: the
// row above keeps its pixels, and below one line so does the row under it.

#include "tarvo-base/utf8.hpp"
#include "ui/damage.hpp"
#include "ui/test_dispatcher.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using namespace ui;

struct Rows {
    std::function<AnyElement()> build;
    AnyElement render(Window&, Context<Rows>&) { return build(); }
};

constexpr float row_height = 40;

// Which rows of the image hold a pixel that is not white.
std::vector<bool> inked_rows(const QImage& img)
{
    std::vector<bool> out(img.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width() && !out[y]; ++x)
            out[y] = img.pixel(x, y) != qRgb(255, 255, 255);
    return out;
}

TEST(TextClip, StackedCombiningMarksStayInTheirRows)
{
    std::string marked = "e";
    for (int i = 0; i < 3000; ++i)
        tarvo_base::utf8::append(marked, U'\u0301');
    marked += " and more words after it";
    enum class Way { Line, Cut, Wrapped };
    for (const Way way : { Way::Line, Way::Cut, Way::Wrapped }) {
        SCOPED_TRACE(int(way));
        auto dispatcher = std::make_shared<TestDispatcher>();
        App app { dispatcher };
        ui_test::register_test_fonts(app.text_system());
        Window window { app, { 300, 3 * row_height } };
        auto row = [&](std::string text) {
            auto d = div()
                         .flex_none()
                         .w_full()
                         .h(px(row_height))
                         .font_family(ui_test::mono_family)
                         .text_size(px(13))
                         .text_color(black());
            if (way == Way::Line)
                std::move(d).whitespace_nowrap();
            else if (way == Way::Cut)
                std::move(d).truncate();
            return into_element(std::move(d).child(std::move(text)));
        };
        auto root = app.new_entity(Rows { [&] {
            return into_element(div()
                                    .flex()
                                    .flex_col()
                                    .size_full()
                                    .bg(white())
                                    .child(row(""))
                                    .child(row(marked))
                                    .child(row("")));
        } });
        window.set_root(root);
        window.draw();
        QImage img(300, int(3 * row_height), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        paint_scene_within(window.scene(), p, { { 0, 0 }, { 300, 3 * row_height } });
        p.end();
        const auto inked = inked_rows(img);
        for (int y = 0; y < int(row_height); ++y) {
            ASSERT_FALSE(inked[y]) << "the row above is drawn on at y " << y;
        }
        // A wrapped paragraph taller than its box runs on below it as text does; one line does
        // not.
        for (int y = int(2 * row_height); way != Way::Wrapped && y < img.height(); ++y) {
            ASSERT_FALSE(inked[y]) << "the row below is drawn on at y " << y;
        }
        bool letter = false;
        for (int y = int(row_height); y < int(2 * row_height); ++y)
            letter = letter || inked[y];
        EXPECT_TRUE(letter) << "the text itself is drawn";
    }
}

} // namespace

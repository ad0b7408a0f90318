/*
 * Draws the sample view in a 1000 by 300 window without a display loop and checks its geometry,
 * scrolling, hover style, text truncation and pixels. The fixture draws one frame before each
 * test, and the bounds and scene queries read the last frame drawn. A test that changes the view
 * or the pointer therefore has to call draw() again before it looks at the result.
 */
#include "ui/test_dispatcher.hpp"
#include "ui/tests/sample_view.hpp"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace ui;

class SampleViewTest : public testing::Test {
protected:
    // Fonts and assets are registered before the first draw, since that draw already shapes text
    // and uses the icons.
    void SetUp() override
    {
        ui_test::register_test_fonts(app.text_system());
        app.set_assets(std::make_shared<DirectoryAssets>(UI_TEST_DATA_DIR));
        view.emplace(app.new_entity(
            ui_test::SampleHosts { {}, ui_test::sample_hosts(), ScrollHandle::create() }));
        window.set_root(*view);
        window.draw();
    }
    // A missing id is recorded as a failure and gives empty bounds, so the test goes on without
    // dereferencing an empty optional.
    Bounds bounds(std::string_view id)
    {
        auto b = window.bounds_of(id);
        EXPECT_TRUE(b) << id;
        return b.value_or(Bounds {});
    }

    // Declaration order matters: the app is built from the dispatcher and the window from the app,
    // and destruction runs in reverse. The view is optional because it is created only in SetUp.
    std::shared_ptr<TestDispatcher> dispatcher = std::make_shared<TestDispatcher>();
    App app { dispatcher };
    Window window { app, { 1000, 300 } };
    std::optional<Entity<ui_test::SampleHosts>> view;
};

void expect_near(Bounds got, Bounds want, const char* what)
{
    EXPECT_NEAR(got.origin.x, want.origin.x, 0.01f) << what;
    EXPECT_NEAR(got.origin.y, want.origin.y, 0.01f) << what;
    EXPECT_NEAR(got.size.width, want.size.width, 0.01f) << what;
    EXPECT_NEAR(got.size.height, want.size.height, 0.01f) << what;
}

// The numbers of the Hosts page: a 44 px search bar with 16 px padding, a 32 px input frame
// that takes what the Connect button leaves, a 30 px status line and 36 px rows 6 px apart.
TEST_F(SampleViewTest, LayoutMatchesTheHostsPage)
{
    // Shapes the label by itself with the button's size and weight, so the expected button width
    // follows the measured text; the 7 is the length of "Connect". The next check ties it to an
    // advance of 0.6 em, or 52.5 px.
    float label = window.text_system()
                      .shape_line("Connect", 12.5f,
                          std::vector<TextRun> { { 7, ui_test::mono(500), black(), {}, {}, {} } })
                      .width();
    EXPECT_NEAR(label, 7 * 0.6f * 12.5f, 0.05f);
    float button_w = label + 2 * 12 + 2;
    expect_near(bounds("hosts_connect"), { { 1000 - 16 - button_w, 6.5f }, { button_w, 30 } },
        "connect button");
    expect_near(
        bounds("hosts_search"), { { 16, 5.5f }, { 1000 - 32 - 10 - button_w, 32 } }, "input frame");
    expect_near(bounds("hosts_list"), { { 0, 74 }, { 1000, 226 } }, "list column");
    expect_near(bounds("hosts_row#0"), { { 16, 74 }, { 968, 36 } }, "first row");
    expect_near(bounds("hosts_row#3"), { { 16, 74 + 3 * 42 }, { 968, 36 } }, "fourth row");
    // Rows below the fold are laid out (and scroll into reach) but not painted.
    EXPECT_TRUE(window.scene().find_text("router"));
    // Row 5 starts at 74 + 5 * 42 = 284, still inside the 300 px window, while row 6 starts at
    // 326.
    EXPECT_FALSE(window.scene().find_text("nas"));
    EXPECT_FLOAT_EQ(view->read(app).scroll->max_offset().height, 8 * 36 + 7 * 6 + 16 - 226);
}

TEST_F(SampleViewTest, ScrollingMovesRowsAndClampsAtTheEnd)
{
    // The offset asked for is far beyond the 120 px extent; after the draw it must read as exactly
    // that maximum.
    view->update(app, [](ui_test::SampleHosts& v, Context<ui_test::SampleHosts>& cx) {
        v.scroll->set_offset({ 0, 10000 });
        cx.notify();
    });
    EXPECT_TRUE(window.needs_redraw());
    window.draw();
    float max = view->read(app).scroll->max_offset().height;
    EXPECT_FLOAT_EQ(view->read(app).scroll->offset().y, max);
    // With 120 px scrolled the last row starts at 248 and ends at 284, leaving the 16 px bottom
    // padding. The first row then ends at -10, above the window.
    expect_near(bounds("hosts_row#7"), { { 16, 74 + 7 * 42 - max }, { 968, 36 } }, "last row");
    EXPECT_TRUE(window.scene().find_text("pi"));
    EXPECT_FALSE(window.scene().find_text("bastion"));
}

TEST_F(SampleViewTest, HoverRestylesTheButtonUnderThePointer)
{
    Bounds b = bounds("hosts_connect");
    // Finds the button's fill by exact bounds, so it works only while the button keeps its place
    // and size between frames. No match gives an empty optional, which fails the comparisons.
    auto connect_fill = [&] {
        for (auto& prim : window.scene().primitives())
            if (auto* q = std::get_if<PaintQuad>(&prim.item); q && q->bounds == b)
                return q->background;
        return std::optional<Hsla>();
    };
    EXPECT_EQ(connect_fill(), view->read(app).theme.accent);
    window.set_mouse_position(b.center());
    EXPECT_TRUE(window.needs_redraw());
    window.draw();
    EXPECT_EQ(connect_fill(), view->read(app).theme.accent_hover);
    EXPECT_EQ(window.cursor_style(), CursorStyle::PointingHand);
    // The draw must settle the hover change; a window still asking for a redraw here would repaint
    // without end.
    EXPECT_FALSE(window.needs_redraw());
}

TEST_F(SampleViewTest, LongTextEndsInAnEllipsis)
{
    auto texts = window.scene().texts();
    auto it = std::find_if(
        texts.begin(), texts.end(), [](auto& s) { return s.starts_with("Find a host"); });
    ASSERT_NE(it, texts.end());
    EXPECT_EQ(*it, "Find a host, or type ssh user@hostname"); // fits at 1000 px

    // A second window shows the same view at 420 px. The frame shrinks to 299.5 px, too little for
    // the 38 characters at 13 px beside the icon and the hint.
    Window narrow(app, { 420, 300 });
    narrow.set_root(*view);
    narrow.draw();
    texts = narrow.scene().texts();
    // Assigning to texts invalidated the old iterator, so the search has to run again. The shorter
    // prefix leaves more room for truncation.
    it = std::find_if(texts.begin(), texts.end(), [](auto& s) { return s.starts_with("Find a"); });
    ASSERT_NE(it, texts.end());
    EXPECT_TRUE(it->ends_with("\xE2\x80\xA6")) << *it;
    auto text_bounds = narrow.scene().find_text(*it);
    auto frame = narrow.bounds_of("hosts_search");
    ASSERT_TRUE(text_bounds && frame);
    // Subtracts the frame's 10 px padding, one 8 px gap and the 1 px border from its right edge.
    EXPECT_LE(text_bounds->right(), frame->right() - 10 - 8 - 1);
}

// The rendered frame against the stored picture; small differences of anti-aliasing pass.
TEST_F(SampleViewTest, RenderedFrameMatchesTheStoredImage)
{
    QImage got = window.render_image().convertToFormat(QImage::Format_ARGB32);
    std::filesystem::create_directories(UI_TEST_OUTPUT_DIR);
    // Saved before the stored picture is loaded, so the new frame is on disk even when that
    // picture is missing or differs.
    got.save(QString(UI_TEST_OUTPUT_DIR) + "/sample_view.png");
    QImage want(QString(UI_TEST_DATA_DIR) + "/sample_view.png");
    ASSERT_FALSE(want.isNull()) << "missing " UI_TEST_DATA_DIR
                                   "/sample_view.png; the frame was written to "
                                << UI_TEST_OUTPUT_DIR;
    want = want.convertToFormat(QImage::Format_ARGB32);
    // Must stop the test on a mismatch, because the loops index both images with the width and
    // height of got.
    ASSERT_EQ(got.size(), want.size());
    long differing = 0;
    for (int y = 0; y < got.height(); ++y) {
        auto* a = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        auto* b = reinterpret_cast<const QRgb*>(want.constScanLine(y));
        for (int x = 0; x < got.width(); ++x) {
            // A pixel's difference is its largest one among red, green and blue; alpha is not
            // compared.
            int d = std::max({ std::abs(qRed(a[x]) - qRed(b[x])),
                std::abs(qGreen(a[x]) - qGreen(b[x])), std::abs(qBlue(a[x]) - qBlue(b[x])) });
            if (d > 48)
                ++differing;
        }
    }
    // Allows fewer than one pixel in 500 to differ: for 1000 by 300 pixels, 599 pass and 600 fail.
    EXPECT_LT(differing, long(got.width()) * got.height() / 500)
        << "pixels that differ: " << differing;
}

} // namespace

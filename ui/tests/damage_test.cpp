// What two frames' damage covers, and that painting only the damage keeps the window image equal
// to a full repaint.

#include "ui/damage.hpp"
#include "ui/frame_image.hpp"
#include "ui/test_dispatcher.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"

#include <QImage>
#include <QRegion>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace ui;

// A view drawn from a step number that the test moves on.
struct Stepped {
    std::function<AnyElement(int)> build;
    int step = 0;
    AnyElement render(Window&, Context<Stepped>&) { return build(step); }
};

QRect device_rect(const Bounds& b)
{
    int x0 = int(std::floor(b.left())), y0 = int(std::floor(b.top()));
    return QRect(x0, y0, int(std::ceil(b.right())) - x0, int(std::ceil(b.bottom())) - y0);
}

QRegion region_of(const std::vector<QRect>& rects)
{
    QRegion r;
    for (const auto& q : rects)
        r += q;
    return r;
}

// Most pixels equal, a few apart by anti-aliasing: the rule of the stored-image test.
long differing_pixels(const QImage& a0, const QImage& b0)
{
    QImage a = a0.convertToFormat(QImage::Format_ARGB32),
           b = b0.convertToFormat(QImage::Format_ARGB32);
    long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            int d = std::max({ std::abs(qRed(pa[x]) - qRed(pb[x])),
                std::abs(qGreen(pa[x]) - qGreen(pb[x])), std::abs(qBlue(pa[x]) - qBlue(pb[x])) });
            if (d > 48)
                ++differing;
        }
    }
    return differing;
}

constexpr float row_h = 24;
constexpr int rows_shown = 8;

// A header, a list of rows in a scroll container with a scrollbar thumb beside it, a text field
// with a caret, and a panel with a shadow. `scrolled` rows off the top; colours from `dark`.
AnyElement sample(std::shared_ptr<ScrollHandle> scroll, int scrolled, bool caret, bool dark,
    std::string field, std::string cell)
{
    scroll->set_offset({ 0, float(scrolled) * row_h });
    Hsla bg = dark ? rgb(0x1e1f24) : rgb(0xffffff), fg = dark ? rgb(0xe6e6e6) : rgb(0x1d2430);
    std::vector<AnyElement> rows;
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
    float thumb_h = float(rows_shown) / 40.f * rows_shown * row_h;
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

struct Look {
    int scrolled = 0;
    bool caret = true, dark = false;
    std::string field = "abc", cell = "value";
};

class DamageTest : public testing::Test {
protected:
    void SetUp() override { ui_test::register_test_fonts(app.text_system()); }
    void show(Look l)
    {
        look = l;
        if (!view) {
            view = app.new_entity(Stepped { [this](int) {
                return sample(scroll, look.scrolled, look.caret, look.dark, look.field, look.cell);
            } });
            window.set_root(*view);
        } else {
            view->update(app, [](Stepped& s, Context<Stepped>& cx) {
                ++s.step;
                cx.notify();
            });
        }
        window.draw();
    }
    std::vector<QRect> damage_to(Look next)
    {
        Scene before = window.scene();
        show(next);
        return scene_damage(before, window.scene(), 1, QSize(480, 400));
    }
    Bounds at(std::string_view id) { return *window.bounds_of(id); }

    std::shared_ptr<TestDispatcher> dispatcher = std::make_shared<TestDispatcher>();
    App app { dispatcher };
    Window window { app, { 480, 400 } };
    std::shared_ptr<ScrollHandle> scroll = ScrollHandle::create();
    std::optional<Entity<Stepped>> view;
    Look look;
};

TEST_F(DamageTest, CoversWhatChangedAndNothingElse)
{
    struct Case {
        const char* name;
        std::function<void(Look&)> change;
        // The damage covers all of `covers` (ids) and stays inside `within` (ids, grown by
        // `margin` for ink and anti-aliasing); empty `within` means the whole window.
        std::vector<std::string> covers, within;
        float margin;
    };
    const Case cases[] = {
        { "nothing changed", [](Look&) {}, {}, {}, 0 },
        { "the caret blinks off", [](Look& l) { l.caret = false; }, { "caret" }, { "caret" }, 1 },
        { "one character typed into the field", [](Look& l) { l.field = "abcd"; }, {}, { "field" },
            6 },
        { "one cell's text", [](Look& l) { l.cell = "changed"; }, {}, { "row#3/cell" }, 6 },
        { "the list scrolls by one row", [](Look& l) { l.scrolled = 1; }, { "list", "thumb" },
            { "list", "track" }, 6 },
        { "the theme switches", [](Look& l) { l.dark = true; }, {}, {}, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll = ScrollHandle::create();
        view.reset();
        show(Look {});
        Look next = look;
        c.change(next);
        std::vector<Bounds> cover_bounds;
        for (auto& id : c.covers)
            cover_bounds.push_back(at(id)); // before the change: the old thumb and list
        QRegion allowed;
        for (auto& id : c.within) {
            Bounds b = at(id);
            allowed += device_rect({ { b.left() - c.margin, b.top() - c.margin },
                { b.size.width + 2 * c.margin, b.size.height + 2 * c.margin } });
        }
        QRegion got = region_of(damage_to(next));
        for (auto& id : c.covers)
            cover_bounds.push_back(at(id)); // after: the new thumb
        if (std::string_view(c.name) == "nothing changed") {
            EXPECT_TRUE(got.isEmpty()) << got.boundingRect().x() << "," << got.boundingRect().y();
            continue;
        }
        ASSERT_FALSE(got.isEmpty());
        for (auto& b : cover_bounds)
            EXPECT_TRUE((QRegion(device_rect(b)) - got).isEmpty())
                << "not covered: " << b.left() << "," << b.top() << " " << b.size.width << "x"
                << b.size.height;
        if (c.within.empty())
            EXPECT_EQ(got, QRegion(0, 0, 480, 400));
        else
            EXPECT_TRUE((got - allowed).isEmpty())
                << "damage reaches " << got.boundingRect().x() << "," << got.boundingRect().y()
                << " " << got.boundingRect().width() << "x" << got.boundingRect().height();
    }
}

// Two boxes that overlap trade places in paint order: their shared area changes although
// neither box changed.
TEST_F(DamageTest, PaintOrderChangesDamageTheOverlap)
{
    bool swapped = false;
    auto v = app.new_entity(Stepped { [&](int) {
        auto a = div().absolute().left(10).top(10).w(60).h(60).bg(rgb(0xff0000));
        auto b = div().absolute().left(40).top(40).w(60).h(60).bg(rgb(0x0000ff));
        auto root = div().size_full().relative().bg(white());
        if (swapped)
            return into_element(std::move(root).child(std::move(b)).child(std::move(a)));
        return into_element(std::move(root).child(std::move(a)).child(std::move(b)));
    } });
    window.set_root(v);
    window.draw();
    Scene before = window.scene();
    swapped = true;
    v.update(app, [](Stepped&, Context<Stepped>& cx) { cx.notify(); });
    window.draw();
    QRegion got = region_of(scene_damage(before, window.scene(), 1, QSize(480, 400)));
    EXPECT_TRUE((QRegion(40, 40, 30, 30) - got).isEmpty());
}

// A sequence of frames painted as damage only, against each frame painted whole; at 1x and 2x.
TEST_F(DamageTest, PartialFramesEqualAFullRepaint)
{
    const std::vector<std::function<void(Look&)>> steps = {
        [](Look& l) { l.caret = false; },
        [](Look& l) { l.field = "abcd"; },
        [](Look& l) { l.caret = true; },
        [](Look& l) { l.scrolled = 1; },
        [](Look& l) { l.cell = "changed"; },
        [](Look& l) { l.scrolled = 3; },
        [](Look& l) { l.field = "ab"; },
        [](Look& l) { l.dark = true; },
        [](Look& l) { l.scrolled = 2, l.cell = "again"; },
    };
    for (float scale : { 1.f, 2.f }) {
        SCOPED_TRACE(scale);
        window.set_scale_factor(scale);
        scroll = ScrollHandle::create();
        view.reset();
        show(Look {});
        FrameImage partial(RepaintMode::Damage);
        partial.update(window);
        std::size_t partial_frames = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            Look next = look;
            steps[i](next);
            show(next);
            const auto& painted = partial.update(window);
            if (!(painted.size() == 1
                    && painted.front() == QRect(QPoint(0, 0), partial.image().size())))
                ++partial_frames;
            QImage full = window.render_image();
            long diff = differing_pixels(partial.image(), full);
            EXPECT_LT(diff, long(full.width()) * full.height() / 500) << "after step " << i;
            EXPECT_EQ(diff, 0) << "after step " << i;
        }
        EXPECT_GE(partial_frames, steps.size() - 2) << "most frames repaint only a part";
        EXPECT_TRUE(partial.update(window).empty()) << "an unchanged frame paints nothing";
    }
}

} // namespace

// Scrollbar geometry, markers, auto-hide, press/drag behaviour and the press claim; and a
// rendered sample of both kit themes for inspection.

#include "ui/context.hpp"
#include "ui/test_dispatcher.hpp"
#include "widget-kit/kit/scrollbar.hpp"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace widget_kit::kit;
using widget_kit::theme::AppTheme;

namespace {

// Stands in for the scrolled view and records what the scrollbar tells it. Both axes share one
// maximum and one offset. Offsets run from 0 at the start down to -max_ at the end, so a maximum
// of 100 with a raw offset of -50 is half way.
class FakeDriver : public ScrollbarDriver {
public:
    FakeDriver(float max, float raw)
        : max_(max)
        , raw_(raw)
    {
    }
    float max_offset(Axis) override { return max_; }
    float raw_offset(Axis) override { return raw_; }
    // The offset is logged and also becomes the current one, so a later read of raw_offset sees
    // the content where this call put it.
    void set_axis_offset(Axis, float offset) override { set.push_back(offset), raw_ = offset; }
    void drag_started(Axis) override { ++started; }
    void drag_ended(Axis) override { ++ended; }
    float max_;
    float raw_;
    std::vector<float> set;
    int started = 0, ended = 0;
};

// The bar shares the driver with the caller, so a test can read set, started and ended after the
// bar has used it.
Scrollbar make(std::shared_ptr<FakeDriver> d, Axis axis = Axis::Vertical, bool always = true)
{
    Scrollbar s;
    s.id = "sb";
    s.driver = std::move(d);
    s.axis = axis;
    s.always_visible = always;
    return s;
}

const ui::Bounds kColumn { { 0, 0 }, { 16, 400 } };

} // namespace

TEST(ScrollbarPrepaint, GeometryTable)
{
    struct Case {
        const char* name;
        ui::Bounds bounds;
        Axis axis;
        float max, raw;
        float track_len, thumb_len,
            thumb_start; // along the axis, thumb start relative to the bounds
    };
    // The thumb takes the visible share of the bounds: 400 * 400 / (400 + 100) = 320, which leaves
    // 392 - 320 = 72 px of travel. Offset -50 moves it 36 px, so it starts at 4 + 36 = 40; -500 is
    // held to the full 72 px and gives 76. A maximum of 1e6 would leave 0.16 px, so the 24 px
    // minimum applies, and a 12 px track caps that at 12. The horizontal thumb is 200 * 200 / 400
    // = 100, and half of its 92 px travel is 46.
    const Case cases[] = {
        { "half way", kColumn, Axis::Vertical, 100, -50, 392, 320, 40 },
        { "top", kColumn, Axis::Vertical, 100, 0, 392, 320, 4 },
        { "beyond the maximum sits at the end", kColumn, Axis::Vertical, 100, -500, 392, 320, 76 },
        { "long content gets the minimum thumb", kColumn, Axis::Vertical, 1e6f, 0, 392, 24, 4 },
        { "track shorter than the minimum", { { 0, 0 }, { 16, 20 } }, Axis::Vertical, 100, -50, 12,
            12, 4 },
        { "horizontal", { { 10, 0 }, { 200, 16 } }, Axis::Horizontal, 200, -100, 192, 100, 4 + 46 },
    };
    for (const auto& c : cases) {
        FakeDriver d(c.max, c.raw);
        auto s = scrollbar_prepaint(c.bounds, c.axis, d);
        ASSERT_TRUE(s) << c.name;
        const bool v = c.axis == Axis::Vertical;
        EXPECT_FLOAT_EQ(v ? s->track.size.height : s->track.size.width, c.track_len) << c.name;
        EXPECT_FLOAT_EQ(v ? s->thumb.size.height : s->thumb.size.width, c.thumb_len) << c.name;
        // Subtracting the origin matters for the horizontal row, whose bounds begin at x 10.
        EXPECT_FLOAT_EQ(
            v ? s->thumb.origin.y - c.bounds.origin.y : s->thumb.origin.x - c.bounds.origin.x,
            c.thumb_start)
            << c.name;
    }
    // No geometry comes back when there is nothing to scroll or when the bounds have no length, so
    // a caller must test the result before using it.
    FakeDriver flat(0, 0);
    EXPECT_FALSE(scrollbar_prepaint(kColumn, Axis::Vertical, flat));
    FakeDriver some(10, 0);
    EXPECT_FALSE(scrollbar_prepaint({ { 0, 0 }, { 16, 0 } }, Axis::Vertical, some));

    FakeDriver d(100, -50);
    auto s = *scrollbar_prepaint(kColumn, Axis::Vertical, d);
    // The painted thumb is 6 px wide, while the hit area has the same length but spans all 16 px,
    // so a press beside the thumb still grabs it.
    EXPECT_EQ(s.thumb, (ui::Bounds { { 6, 40 }, { 6, 320 } }));
    EXPECT_EQ(s.thumb_hit, (ui::Bounds { { 0, 40 }, { 16, 320 } }));
}

TEST(ScrollbarMarkers, StripPlacementClampingAndColours)
{
    FakeDriver d(100, 0);
    auto s = *scrollbar_prepaint(kColumn, Axis::Vertical, d);
    const AppTheme dark = *AppTheme::from_key("mirelock_dark");
    // Positions are fractions of the 392 px track. The Removed range covers 0.0001 * 392 = 0.04 px
    // and is raised to a height of 2 px so that it stays visible; the Mixed range from -1 to 2 is
    // clamped to 0..1 and fills the track.
    const ScrollbarMarker markers[] = { { 0.5f, 0.5f, ScrollbarMarkerKind::Added },
        { 0.1f, 0.1001f, ScrollbarMarkerKind::Removed }, { -1, 2, ScrollbarMarkerKind::Mixed } };
    auto quads = scrollbar_marker_quads(s, Axis::Vertical, markers, dark);
    ASSERT_EQ(quads.size(), 4u);
    // The first quad belongs to the Removed marker, although the zero-length Added one comes
    // before it in the input.
    EXPECT_EQ(quads[0].rect, (ui::Bounds { { 0, 4 + 0.1f * 392 }, { 2, 2 } }));
    EXPECT_FLOAT_EQ(quads[0].color.a, 0.7f);
    EXPECT_FLOAT_EQ(quads[0].color.r, dark.diff.removed.foreground.r);
    // A Mixed marker is drawn as two lanes side by side, the removed colour at x 0 and the added
    // colour at x 2.
    EXPECT_EQ(quads[2].rect, (ui::Bounds { { 0, 4 }, { 2, 392 } }));
    EXPECT_FLOAT_EQ(quads[2].color.r, dark.diff.removed.foreground.r);
    EXPECT_EQ(quads[3].rect.origin.x, 2);
    EXPECT_FLOAT_EQ(quads[3].color.g, dark.diff.added.foreground.g);
    EXPECT_FLOAT_EQ(
        scrollbar_marker_quads(s, Axis::Vertical, markers, *AppTheme::from_key("mirelock_light"))[0]
            .color.a,
        0.55f);
    EXPECT_TRUE(scrollbar_marker_quads(s, Axis::Horizontal, markers, dark).empty());
}

TEST(ScrollbarAutoHide, HiddenUntilScrolledOrHoveredThenHidesWhenIdle)
{
    // One state object runs through the whole test, so the order of the calls matters: the offset
    // given to one call is what the next one is compared with.
    ScrollbarInteractionState st;
    EXPECT_FALSE(
        update_auto_hide(st, 0, false).draw_thumb); // first paint at offset 0, pointer away
    auto scrolled = update_auto_hide(st, 10, false);
    EXPECT_TRUE(scrolled.draw_thumb);
    EXPECT_TRUE(scrolled.start_hide_task);
    st.hide_task = std::make_shared<int>(1);
    EXPECT_FALSE(update_auto_hide(st, 10, false).start_hide_task); // one task pending already
    auto hovered = update_auto_hide(st, 10, true);
    EXPECT_TRUE(hovered.draw_thumb);
    EXPECT_EQ(st.hide_task, nullptr); // hovering cancels the pending hide
    // The hover dropped the earlier task, so a new one is requested although the offset is still
    // 10. Without it nothing would hide the thumb again.
    EXPECT_TRUE(update_auto_hide(st, 10, false).start_hide_task);
    st.hide_task = std::make_shared<int>(2);
    st.drag_offset = 3.0f;
    EXPECT_FALSE(on_hide_timer(st)); // a drag in progress keeps it shown
    EXPECT_TRUE(st.visible);
    st.drag_offset.reset();
    st.hide_task = std::make_shared<int>(3);
    EXPECT_TRUE(on_hide_timer(st));
    EXPECT_FALSE(st.visible);
    EXPECT_EQ(st.hide_task, nullptr);
    // An unchanged offset with the pointer away does not bring a hidden thumb back.
    EXPECT_FALSE(update_auto_hide(st, 10, false).draw_thumb);
}

TEST(ScrollbarPress, TrackJumpsCentreTheThumbAndEndsClampToTheRange)
{
    struct Case {
        float y;
        float expect;
    };
    // Track 4..396, thumb 320, travel 72: a press puts the thumb's middle under the pointer.
    const Case cases[]
        = { { 5, 0 }, { 160, 0 }, { 4 + 320 / 2.0f + 36, -50 }, { 395, -100 }, { 399, -100 } };
    // For y 200 the thumb starts 200 - 160 - 4 = 36 px into the travel, so the offset is -36 / 72
    // * 100 = -50. At 5 and 160 the start would fall before the track and is held at 0; at 395 it
    // would be 231 px and is held at 72. The press at 399 lies past the track's end but inside the
    // bounds, so it still counts.
    for (const auto& c : cases) {
        auto d = std::make_shared<FakeDriver>(100, -0.0f);
        Scrollbar sb = make(d);
        auto frame = *scrollbar_prepaint(kColumn, Axis::Vertical, *d);
        // At offset 0 the real thumb covers 4 to 324 and would catch the presses at 5, 160 and 200
        // as drags. Its length stays 320, since the jump centres a thumb of that length.
        frame.thumb = frame.thumb_hit
            = { { 0, -1000 }, { 16, 320 } }; // keep the thumb away so every press is a jump
        frame.thumb.size.width = 6;
        ScrollbarInteractionState st;
        EXPECT_TRUE(scrollbar_press(frame, sb, st, { 8, c.y }, true).handled) << c.y;
        ASSERT_EQ(d->set.size(), 1u) << c.y;
        EXPECT_NEAR(d->set[0], c.expect, 1e-3) << c.y;
        EXPECT_FALSE(st.drag_offset.has_value());
    }
}

TEST(ScrollbarPress, ThumbDragMovesContentByTravelRatio)
{
    auto d = std::make_shared<FakeDriver>(100, -50);
    Scrollbar sb = make(d, Axis::Vertical, false);
    auto frame = *scrollbar_prepaint(kColumn, Axis::Vertical, *d);
    ScrollbarInteractionState st;
    // The thumb spans 40 to 360 here, so a press at 45 grabs it 5 px from its start. Keeping that
    // distance stops the thumb from jumping under the pointer.
    ASSERT_TRUE(scrollbar_press(frame, sb, st, { 8, 45 }, true).handled);
    EXPECT_EQ(d->started, 1);
    ASSERT_TRUE(st.drag_offset);
    EXPECT_FLOAT_EQ(*st.drag_offset, 5);
    EXPECT_TRUE(st.visible);
    EXPECT_TRUE(scrollbar_move(frame, sb, st, { 8, 55 }, true).handled);
    // The old 50 plus 10 px of pointer travel at 100 / 72 offset units per pixel makes about 63.9.
    EXPECT_NEAR(d->set.back(), -(50 + 10.0f / 72 * 100), 1e-3);
    EXPECT_TRUE(scrollbar_release(sb, st, true).handled);
    EXPECT_EQ(d->ended, 1);
    EXPECT_FALSE(st.drag_offset);
    EXPECT_FALSE(
        scrollbar_move(frame, sb, st, { 8, 80 }, true).handled); // no drag: moves pass through
}

TEST(ScrollbarPress, IgnoredPressesAreNotHandled)
{
    auto d = std::make_shared<FakeDriver>(100, 0);
    Scrollbar sb = make(d);
    auto frame = *scrollbar_prepaint(kColumn, Axis::Vertical, *d);
    ScrollbarInteractionState st;
    EXPECT_FALSE(
        scrollbar_press(frame, sb, st, { 8, 100 }, false).handled); // right or middle button
    EXPECT_FALSE(
        scrollbar_press(frame, sb, st, { 16, 100 }, true).handled); // outside (half-open bounds)
    // The frame still holds a thumb from when the maximum was 100. The press has to ask the driver
    // again, or a stale frame would scroll content that now fits.
    d->max_ = 0;
    EXPECT_FALSE(scrollbar_press(frame, sb, st, { 8, 100 }, true).handled); // nothing to scroll now
    EXPECT_TRUE(d->set.empty());

    auto tiny = std::make_shared<FakeDriver>(100, 0);
    Scrollbar small = make(tiny);
    // Bounds of 20 px leave a 12 px track filled by a 12 px thumb. With a travel of 0 there is no
    // ratio to scale the move by, yet an offset must be reported; -0.0f compares equal to 0.0f.
    auto short_frame = *scrollbar_prepaint({ { 0, 0 }, { 16, 20 } }, Axis::Vertical, *tiny);
    ScrollbarInteractionState st2;
    ASSERT_TRUE(scrollbar_press(short_frame, small, st2, { 8, 10 }, true).handled);
    ASSERT_TRUE(scrollbar_move(short_frame, small, st2, { 8, 18 }, true).handled);
    EXPECT_EQ(tiny->set.back(), -0.0f); // the thumb fills the track and never moves
}

TEST(PressClaim, SecondClaimNotifiesNoObserver)
{
    ui::App app { std::make_shared<ui::TestDispatcher>() };
    int notified = 0;
    auto sub = app.observe_global<PressGesture>([&](ui::App&) { ++notified; });
    set_claimed(app);
    set_claimed(app);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(app.global<PressGesture>().claimed);
}

TEST(ScrollbarPaint, RendersThumbAndMarkersInBothKitThemes)
{
    // QImage::save does not create directories, so this one has to exist first.
    QDir().mkpath(WIDGET_KIT_TEST_OUTPUT_DIR);
    for (const char* key : { "mirelock_dark", "mirelock_light" }) {
        const AppTheme theme = *AppTheme::from_key(key);
        QImage img(200, 240, QImage::Format_ARGB32);
        const auto canvas = theme.surface.canvas;
        img.fill(QColor::fromRgbF(canvas.r, canvas.g, canvas.b, 1));
        QPainter p(&img);
        p.fillRect(QRectF(0, 0, 200, 28),
            QColor::fromRgbF(
                theme.surface.chrome.r, theme.surface.chrome.g, theme.surface.chrome.b));
        p.setPen(QColor::fromRgbF(
            theme.foreground.primary.r, theme.foreground.primary.g, theme.foreground.primary.b));
        p.drawText(QPointF(8, 19), key);
        const struct {
            float x, raw;
            bool hovered, dragging;
        } bars[]
            = { { 60, 0, false, false }, { 110, -60, true, false }, { 160, -100, false, true } };
        for (const auto& b : bars) {
            auto d = std::make_shared<FakeDriver>(100, b.raw);
            Scrollbar sb = make(d);
            sb.markers = { { 0.1f, 0.2f, ScrollbarMarkerKind::Added },
                { 0.45f, 0.5f, ScrollbarMarkerKind::Removed },
                { 0.8f, 0.801f, ScrollbarMarkerKind::Mixed } };
            auto frame = *scrollbar_prepaint({ { b.x, 36 }, { 16, 200 } }, Axis::Vertical, *d);
            paint_scrollbar(p, frame, sb, theme, true, b.hovered, b.dragging);
        }
        // The painter must be finished with the image before it is saved and sampled.
        p.end();
        const QString path = QString(WIDGET_KIT_TEST_OUTPUT_DIR) + "/scrollbar_" + key + ".png";
        ASSERT_TRUE(img.save(path));
        // The thumb of the first bar (x 66..72) differs from the canvas, the gap beside it does
        // not.
        EXPECT_NE(img.pixelColor(69, 100), img.pixelColor(40, 100)) << key;
        // x 63 lies beside the thumb where the marker lanes run (60 to 64), but y 100 misses the
        // markers: on the 192 px track starting at y 40 they cover about 59 to 78, 126 to 136 and
        // 194 to 196. Moving a marker or the sampled row can break this check.
        EXPECT_EQ(img.pixelColor(63, 100), img.pixelColor(40, 100)) << key;
    }
}

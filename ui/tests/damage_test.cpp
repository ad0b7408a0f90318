// What two frames' damage covers, and that painting only the damage keeps the window image equal
// to a full repaint.

#include "ui/damage.hpp"
#include "ui/frame_image.hpp"
#include "ui/grid_glyphs.hpp"
#include "ui/grid_line.hpp"
#include "ui/test_dispatcher.hpp"
#include "ui/tests/damage_sample.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace {

using namespace ui;
using damage_sample::Look;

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

// Pixels that differ at all, not within a tolerance; -1 when the sizes differ.
long pixels_apart(const QImage& a0, const QImage& b0)
{
    const QImage a = a0.convertToFormat(QImage::Format_ARGB32);
    const QImage b = b0.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size())
        return -1;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

QString describe(const QRegion& r)
{
    QRect b = r.boundingRect();
    return QString("%1,%2 %3x%4").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height());
}

class DamageTest : public testing::Test {
protected:
    void SetUp() override { ui_test::register_test_fonts(app.text_system()); }
    void show(Look l)
    {
        look = l;
        if (!view) {
            view = app.new_entity(
                Stepped { [this](int) { return damage_sample::sample(scroll, look); } });
            window.set_root(*view);
        } else {
            view->update(app, [](Stepped& s, Context<Stepped>& cx) {
                ++s.step;
                cx.notify();
            });
        }
        window.draw();
    }
    FrameDamage damage_to(Look next)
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
        // The repainted rectangles cover all of `covers` (ids, before and after the change) and
        // stay inside `within` (ids grown by `margin` for ink and anti-aliasing, plus the
        // bottom `band` of the list and `margin` at its edges); empty `within` means the whole
        // window.
        std::vector<std::string> covers, within;
        float margin = 0;
        float band = 0;
        bool list_moves = false; // the list's pixels move up by one row
    };
    const Case cases[] = {
        { "nothing changed", [](Look&) {}, {}, {}, 0 },
        { "the caret blinks off", [](Look& l) { l.caret = false; }, { "caret" }, { "caret" }, 1 },
        { "one character typed into the field", [](Look& l) { l.field = "abcd"; }, {}, { "field" },
            6 },
        { "one cell's text", [](Look& l) { l.cell = "changed"; }, {}, { "row#3/cell" }, 6 },
        { "the list scrolls by one row", [](Look& l) { l.scrolled = 1; }, { "thumb" }, { "track" },
            6, damage_sample::row_h, true },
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
            cover_bounds.push_back(at(id));
        FrameDamage damage = damage_to(next);
        QRegion got = region_of(damage.rects);
        for (auto& id : c.covers)
            cover_bounds.push_back(at(id));
        QRegion allowed;
        for (auto& id : c.within) {
            Bounds b = at(id);
            allowed += device_rect({ { b.left() - c.margin, b.top() - c.margin },
                { b.size.width + 2 * c.margin, b.size.height + 2 * c.margin } });
        }
        Bounds list = at("list");
        // The band the rows moved away from, and the ink margin of the row that left at the top.
        if (c.band > 0) {
            allowed += device_rect({ { list.left(), list.bottom() - c.band - c.margin },
                { list.size.width, c.band + 2 * c.margin } });
            allowed += device_rect({ list.origin, { list.size.width, c.margin } });
        }
        if (c.list_moves) {
            ASSERT_EQ(damage.copies.size(), 1u);
            EXPECT_EQ(damage.copies.front(),
                (ScrollCopy { device_rect(list), int(damage_sample::row_h) }));
        } else {
            EXPECT_TRUE(damage.copies.empty());
        }
        if (std::string_view(c.name) == "nothing changed") {
            EXPECT_TRUE(damage.empty()) << describe(got).toStdString();
            continue;
        }
        ASSERT_FALSE(got.isEmpty());
        for (auto& b : cover_bounds)
            EXPECT_TRUE((QRegion(device_rect(b)) - got).isEmpty())
                << "not covered: " << b.left() << "," << b.top() << " " << b.size.width << "x"
                << b.size.height;
        if (c.within.empty() && c.band == 0)
            EXPECT_EQ(got, QRegion(0, 0, 480, 400));
        else
            EXPECT_TRUE((got - allowed).isEmpty())
                << "damage reaches " << describe(got - allowed).toStdString();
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
    QRegion got = region_of(scene_damage(before, window.scene(), 1, QSize(480, 400)).rects);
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
            long diff = damage_sample::differing_pixels(partial.image(), full);
            EXPECT_LT(diff, long(full.width()) * full.height() / 500) << "after step " << i;
            EXPECT_EQ(diff, 0) << "after step " << i;
        }
        EXPECT_GE(partial_frames, steps.size() - 2) << "most frames repaint only a part";
        EXPECT_TRUE(partial.update(window).empty()) << "an unchanged frame paints nothing";
    }
}

// A grid of text rows over an opaque box, the whole grid changing from frame to frame: its
// bands are painted on several threads, terminal rows and lines of text alike. A frame with
// letters the glyph cache has not seen yet sends its bands back to the UI thread, and a panel
// with a shadow over part of the grid keeps the bands it touches there; each frame must still
// equal the whole window painted again.
TEST_F(DamageTest, AWholeGridChangingEqualsAFullRepaint)
{
    constexpr int rows = 20, columns = 50;
    constexpr float cell = 9, line = 18;
    struct Frame {
        std::string letters; // each row cycles through them from a shift of its own
        bool panel = false;
        bool labels = false; // rows of text elements instead of terminal rows
    };
    const std::vector<Frame> frames = {
        { "abcdefgh" },
        { "hgfedcba" }, // the same glyphs elsewhere: painted off the UI thread
        { "ijklmnopqrstuvwxyz" }, // new glyphs: their bands are painted again here
        { "zyxwvutsrqponmlkji", true }, // a panel with a shadow over the grid
        { "abcdefghijklmnopqrstuvwxyz" },
        { "ABCDEFGH", false, true }, // lines of text with glyphs not seen yet
        { "HGFEDCBA", false, true }, // and again, off the UI thread
        { "BADCFEHG", true, true },
    };
    std::size_t shown = 0;
    view.emplace(app.new_entity(Stepped { [&](int) {
        const Frame& f = frames[shown];
        std::vector<std::string> texts;
        for (int r = 0; r < rows; ++r) {
            std::string text;
            for (int c = 0; c < columns; ++c)
                text += f.letters[std::size_t(r * 7 + c) % f.letters.size()];
            texts.push_back(std::move(text));
        }
        auto root = div().relative().size_full().bg(rgb(0x202020));
        if (f.labels) {
            auto list = div()
                            .size_full()
                            .flex()
                            .flex_col()
                            .font_family(ui_test::mono_family)
                            .text_size(15)
                            .line_height(px(line))
                            .text_color(rgb(0xd0d0d0));
            for (auto& t : texts)
                list = std::move(list).child(div().h(line).flex_none().child(t));
            root = std::move(root).child(std::move(list));
        } else {
            std::vector<std::shared_ptr<const GridLine>> lines;
            for (int r = 0; r < rows; ++r) {
                std::vector<TextRun> runs { TextRun { texts[std::size_t(r)].size(), ui_test::mono(),
                    rgb(0xd0d0d0 + unsigned(r % 3)), {}, {}, {} } };
                lines.push_back(std::make_shared<const GridLine>(
                    window.text_system().shape_grid_line(texts[std::size_t(r)], 15, runs, cell)));
            }
            root = std::move(root).child(canvas([](Bounds, Window&, App&) { return 0; },
                [lines, h = line](Bounds b, int&, Window& w, App&) {
                    w.paint_quad(fill(b, rgb(0x202020)));
                    for (std::size_t r = 0; r < lines.size(); ++r)
                        w.paint_grid_line(lines[r], { b.left(), b.top() + float(r) * h }, h);
                }).size_full());
        }
        if (f.panel)
            root = std::move(root).child(div()
                                             .absolute()
                                             .top(200)
                                             .left(40)
                                             .bg(rgb(0x303030))
                                             .shadow(BoxShadow::medium())
                                             .child(text("a panel over the grid")));
        return into_element(std::move(root));
    } }));
    window.set_root(*view);
    for (float scale : { 1.f, 2.f }) {
        SCOPED_TRACE(scale);
        window.set_scale_factor(scale);
        FrameImage partial(RepaintMode::Damage);
        for (shown = 0; shown < frames.size(); ++shown) {
            SCOPED_TRACE(shown);
            view->update(app, [](Stepped& s, Context<Stepped>& cx) {
                ++s.step;
                cx.notify();
            });
            window.draw();
            const auto before = glyph_cache_stats();
            partial.update(window);
            EXPECT_GE(glyph_cache_stats().blended - before.blended, std::size_t(rows * columns))
                << "every glyph of the grid was blended";
            if (shown == 1 || shown == 6) {
                EXPECT_GT(partial.shared_bands(), 0u)
                    << "glyphs shown in the frame before are blended on several threads";
            }
            EXPECT_EQ(pixels_apart(partial.image(), window.render_image()), 0);
        }
    }
}

// Lines of text, wrapped paragraphs, translucent, decorated and emoji text at fractional
// positions: blended from the glyphs' masks they are the very pixels QPainter draws, at scales
// 1 and 2.
TEST_F(DamageTest, TextBlendedFromMasksIsWhatThePainterDraws)
{
    struct Case {
        const char* name;
        std::function<Div(Div)> style;
        std::string text;
        bool painter = false; // some glyphs go through QPainter (colour emoji)
    };
    const Case cases[] = {
        { "plain", [](Div d) { return d; }, "Hosts 10,000 · host-12.example" },
        { "large and bold", [](Div d) { return std::move(d).text_size(26).font_weight(700); },
            "Large Wg" },
        { "small, translucent",
            [](Div d) {
                return std::move(d).text_size(11).opacity(0.5f).text_color(rgb(0x3355cc));
            },
            "small grey 0123456789" },
        { "underlined on a highlight",
            [](Div d) {
                return std::move(d)
                    .underline(Underline { rgb(0xcc2222), 1 })
                    .text_bg(rgb(0xffee88));
            },
            "underlined" },
        { "wrapped", [](Div d) { return std::move(d).w(150); },
            "a paragraph of several words that wraps over three or four rows" },
        { "emoji beside letters", [](Div d) { return d; }, "ok \xF0\x9F\x98\x80 fine", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.emplace(app.new_entity(Stepped { [&](int) {
            auto label = [&](float left, float top) {
                return c.style(div().absolute().left(left).top(top).child(c.text));
            };
            return into_element(div()
                                    .relative()
                                    .size_full()
                                    .bg(rgb(0xfafafa))
                                    .text_color(rgb(0x1d2430))
                                    .font_family(ui_test::mono_family)
                                    .font_fallbacks({ ui_test::emoji_family })
                                    .text_size(14)
                                    .child(label(10.3f, 7.7f))
                                    .child(label(40.55f, 120.2f))
                                    .child(label(3.9f, 250.45f)));
        } }));
        window.set_root(*view);
        for (float scale : { 1.f, 2.f }) {
            SCOPED_TRACE(scale);
            window.set_scale_factor(scale);
            window.draw();
            set_grid_glyph_path(GridGlyphPath::Painter);
            const QImage painter = window.render_image();
            set_grid_glyph_path(GridGlyphPath::Cache);
            const auto before = glyph_cache_stats();
            const QImage blended = window.render_image();
            const auto after = glyph_cache_stats();
            EXPECT_GT(after.blended, before.blended);
            EXPECT_EQ(after.left_to_painter > before.left_to_painter, c.painter);
            EXPECT_EQ(pixels_apart(blended, painter), 0);
        }
    }
}

// Rows of plain fills, as a terminal draws its background runs, changing between two frames:
// the damage keeps to where the colour shown changed, and painting it alone gives the pixels
// of a full repaint. Fills that overlap or are translucent are damaged whole.
TEST_F(DamageTest, FillsOfARowDamageOnlyWhereTheColourChanged)
{
    struct Fill {
        float x0, x1;
        unsigned rgb;
        float alpha = 1;
        float top = 0; // within the row
    };
    using Row = std::vector<Fill>;
    struct Case {
        const char* name;
        std::vector<Row> before, after;
        // The damage stays within [x0, x1) of the rows `rows` (grown by a pixel); none: anywhere.
        std::optional<std::pair<float, float>> within;
        std::vector<int> rows;
    };
    constexpr unsigned green = 0x00ff00, red = 0xff0000, blue = 0x0000ff;
    constexpr float line = 18;
    const Row whole_green { { 0, 400, green } };
    const Case cases[] = {
        { "cells in the middle change colour", { whole_green, whole_green },
            { { { 0, 90, green }, { 90, 130, red }, { 130, 400, green } }, whole_green },
            std::pair(90.f, 130.f), { 0 } },
        { "the block goes back", { { { 0, 90, green }, { 90, 130, red }, { 130, 400, green } } },
            { whole_green }, std::pair(90.f, 130.f), { 0 } },
        { "a run shrinks and the default shows", { { { 0, 200, blue } } }, { { { 0, 150, blue } } },
            std::pair(150.f, 200.f), { 0 } },
        { "runs split the same colour", { whole_green },
            { { { 0, 100, green }, { 100, 400, green } } }, std::pair(0.f, 0.f), { 0 } },
        { "two rows change", { whole_green, whole_green },
            { { { 0, 10, green }, { 10, 20, red }, { 20, 400, green } },
                { { 0, 10, green }, { 10, 20, blue }, { 20, 400, green } } },
            std::pair(10.f, 20.f), { 0, 1 } },
        { "fills of a row overlap", { { { 0, 200, green }, { 200, 400, blue } } },
            { { { 0, 400, green }, { 90, 130, red } } }, std::nullopt, {} },
        { "a translucent fill", { whole_green },
            { { { 0, 90, green }, { 90, 130, red, 0.5f }, { 130, 400, green } } }, std::nullopt,
            {} },
        { "a thin fill across a row's fills", { whole_green },
            { { { 0, 90, green }, { 90, 130, red }, { 130, 400, green },
                { 0, 400, blue, 1, 16 } } },
            std::nullopt, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Row>* rows = &c.before;
        view.emplace(app.new_entity(Stepped { [&](int) {
            return into_element(canvas([](Bounds, Window&, App&) { return 0; },
                [rows](Bounds b, int&, Window& w, App&) {
                    w.paint_quad(fill(b, rgb(0x202020)));
                    for (std::size_t r = 0; r < rows->size(); ++r)
                        for (const Fill& f : (*rows)[r]) {
                            const float top = float(r) * line + f.top;
                            w.paint_quad(fill({ { f.x0, top }, { f.x1 - f.x0, line - f.top } },
                                rgb(f.rgb).alpha(f.alpha)));
                        }
                }).size_full());
        } }));
        window.set_root(*view);
        window.draw();
        FrameImage partial(RepaintMode::Damage);
        partial.update(window);
        const Scene before = window.scene();
        rows = &c.after;
        view->update(app, [](Stepped& s, Context<Stepped>& cx) {
            ++s.step;
            cx.notify();
        });
        window.draw();
        const QRegion got
            = region_of(scene_damage(before, window.scene(), 1, QSize(480, 400)).rects);
        if (c.within) {
            QRegion allowed;
            for (int r : c.rows)
                if (c.within->second > c.within->first)
                    allowed += device_rect({ { c.within->first - 1, float(r) * line - 1 },
                        { c.within->second - c.within->first + 2, line + 2 } });
            EXPECT_TRUE((got - allowed).isEmpty())
                << "damage reaches " << describe(got - allowed).toStdString();
        }
        partial.update(window);
        EXPECT_EQ(damage_sample::differing_pixels(partial.image(), window.render_image()), 0);
    }
}

// Two canvases that repaint alone beside boxes the view draws, the frame image brought up to
// each frame or to the last of a few: every image must be the very pixels of the whole window
// painted again, when a canvas paints more or fewer primitives, when a whole frame changed a box
// outside the canvases, and past the frames the window remembers. An image held from before a
// frame keeps its pixels.
TEST_F(DamageTest, CanvasesRepaintedAloneEqualAFullRepaint)
{
    std::vector<Hsla> first { rgb(0x00ff00) }, second { rgb(0x00ffff) };
    Hsla edge = rgb(0xff0000);
    Entity<Stepped> other = app.new_entity(Stepped { [](int) { return AnyElement {}; } });
    // Stripes from the left edge of the canvas, each narrower than the one before.
    auto stripes = [](const std::vector<Hsla>& colors, EntityId owner) {
        return canvas([](Bounds, Window&, App&) { return 0; },
            [&colors](Bounds b, int&, Window& w, App&) {
                for (std::size_t i = 0; i < colors.size(); ++i)
                    w.paint_quad(fill({ { b.left() + 6 * float(i), b.top() },
                                          { b.size.width - 6 * float(i), b.size.height } },
                        colors[i]));
            })
            .w(60)
            .h(80)
            .repaints_alone(owner);
    };
    view.emplace(app.new_entity(Stepped { [&](int) {
        return into_element(div()
                                .flex()
                                .flex_row()
                                .child(div().size(40).bg(edge))
                                .child(stripes(first, view->id()))
                                .child(div().size(40).bg(rgb(0x0000ff)))
                                .child(stripes(second, other.id()))
                                .child(div().size(40).bg(edge)));
    } }));
    window.set_root(*view);
    auto repaint_first = [&](std::vector<Hsla> colors) {
        first = std::move(colors);
        app.repaint(view->id());
        window.draw();
    };
    auto repaint_second = [&](std::vector<Hsla> colors) {
        second = std::move(colors);
        app.repaint(other.id());
        window.draw();
    };
    auto whole = [&](Hsla color) {
        edge = color;
        view->update(app, [](Stepped& s, Context<Stepped>& cx) {
            ++s.step;
            cx.notify();
        });
        window.draw();
    };
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Hsla red = rgb(0xff0000), yellow = rgb(0xffff00), black = rgb(0x000000),
               light = rgb(0xffffff), grey = rgb(0x808080), violet = rgb(0x8000ff);
    const Step steps[] = {
        { "the first canvas, as many primitives", [&] { repaint_first({ red }); } },
        { "the first canvas, more",
            [&] {
                repaint_first({ yellow, black, violet });
            } },
        { "the second canvas, none", [&] { repaint_second({}); } },
        { "each canvas in a frame of its own",
            [&] {
                repaint_first({ grey });
                repaint_second({ red, yellow });
            } },
        { "both canvases in one frame",
            [&] {
                first = { black, light };
                second = { violet };
                app.repaint(view->id());
                app.repaint(other.id());
                window.draw();
            } },
        { "a box beside them, in a whole frame", [&] { whole(yellow); } },
        { "a whole frame, then a canvas",
            [&] {
                whole(grey);
                repaint_second({ black, black, red });
            } },
        { "a canvas, then a whole frame",
            [&] {
                repaint_first({ violet, red });
                whole(black);
            } },
        { "more frames than the window remembers",
            [&] {
                for (int i = 0; i < 12; ++i)
                    repaint_first({ i % 2 ? red : yellow, violet });
                repaint_second({ light });
            } },
    };
    for (float scale : { 1.f, 2.f }) {
        SCOPED_TRACE(scale);
        window.set_scale_factor(scale);
        window.draw();
        FrameImage partial(RepaintMode::Damage);
        partial.update(window);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            const QImage held = partial.image();
            const QImage held_pixels = held.copy();
            step.run();
            partial.update(window);
            EXPECT_EQ(partial.image().convertToFormat(QImage::Format_ARGB32),
                window.render_image().convertToFormat(QImage::Format_ARGB32));
            EXPECT_EQ(held, held_pixels) << "an image held from before the frame changed";
        }
        EXPECT_TRUE(partial.update(window).empty()) << "an unchanged frame paints nothing";
    }
}

// A terminal whose blank rows share one shaped line: a key's echo changes the first row and
// moves the cursor, and the blank rows, each still where it was, are no sign of a scroll. Taken
// for one (each blank row "moved" to another's place), the echo repainted the whole grid.
TEST(DamageOfRepeatedLines, ALineStillWhereItWasVotesForNoScroll)
{
    const Bounds grid { { 0, 0 }, { 180, 85 } };
    auto line = [](std::uint16_t column) { // a block at that column
        auto l = std::make_shared<GridLine>();
        l->cells.push_back({ 0, column, 1 });
        l->shapes.push_back({ column, 1, U'\u2588', Hsla { 0, 0, 1, 1 } });
        l->cell_width = 9, l->columns = 20, l->ascent = 12, l->descent = 4;
        return std::shared_ptr<const GridLine>(std::move(l));
    };
    const auto blank = line(19);
    auto frame = [&](std::uint16_t typed) {
        Scene scene;
        PaintQuad background;
        background.bounds = grid;
        background.background = Hsla { 0, 0, 0.1f, 1 };
        scene.push({ background, grid });
        scene.push({ PaintGrid { { 0, 0 }, 17, line(typed) }, grid });
        for (int row = 1; row < 5; ++row)
            scene.push({ PaintGrid { { 0, 17.f * float(row) }, 17, blank }, grid });
        PaintQuad cursor;
        cursor.bounds = { { 9.f * float(typed + 1), 0 }, { 9, 17 } };
        cursor.background = Hsla { 0, 0, 0.9f, 1 };
        scene.push({ cursor, grid });
        return scene;
    };
    const FrameDamage damage = scene_damage(frame(8), frame(9), 1, QSize(180, 85));
    EXPECT_TRUE(damage.copies.empty()) << "nothing scrolled";
    EXPECT_FALSE(damage.rects.empty());
    for (const QRect& r : damage.rects)
        EXPECT_LE(r.bottom(), 20) << "only the first row changed: " << r.y() << "+" << r.height();
}

// The window's pixels copied into a backing store's image: what QPainter's copy leaves there,
// translucent pixels included, in strips large enough to be shared among threads.
TEST(CopyPixels, LeavesWhatQPaintersCopyLeaves)
{
    QImage from(600, 400, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < from.height(); ++y)
        for (int x = 0; x < from.width(); ++x)
            from.setPixel(
                x, y, qPremultiply(qRgba(x % 256, y % 256, (x * y) % 256, (x + y) % 256)));
    const std::vector<QRect> rects { QRect(0, 0, 600, 400), QRect(550, 350, 100, 100),
        QRect(10, 20, 1, 1) };
    for (auto format : { QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32 }) {
        SCOPED_TRACE(int(format));
        for (const auto& r : rects) {
            QImage copied(600, 400, format), painted(600, 400, format);
            copied.fill(Qt::gray);
            painted.fill(Qt::gray);
            ASSERT_TRUE(copy_pixels(from, copied, { r }));
            QPainter p(&painted);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(r, from, r);
            p.end();
            EXPECT_EQ(copied, painted) << r.x() << "," << r.y();
        }
    }
    QImage other(600, 400, QImage::Format_RGB16);
    EXPECT_FALSE(copy_pixels(from, other, rects)) << "another format is left to QPainter";
}

} // namespace

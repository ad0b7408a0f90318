// The component builders in a headless window: their sizes follow the zoom, their colours the
// theme, and buttons, segments and dialog panels take or pass on presses and clicks.

#include "chrome_fixture.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/sessions/session_area_view.hpp"
#include "tarvo-ui/view/vault/devices/render.hpp"
#include "ui/testing/test_app.hpp"
#include "ui/ui.hpp"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <functional>

using namespace ui;
using namespace tarvo_ui::view::components;
namespace chrome = tarvo_ui::view::chrome;

namespace {

// The root view of the windows opened here. It keeps a closure instead of a finished element, so
// each render builds the tree again and reads the theme, the zoom and the test's locals as they
// stand then. Whatever a closure captures by reference has to be alive whenever the window
// renders.
struct Stage {
    std::function<AnyElement()> build;
    AnyElement render(Window&, Context<Stage>&) { return build(); }
};

// The first line of text drawn with exactly this content, single-line or wrapped.
struct Drawn {
    Point origin;
    float line_height = 0;
    ShapedLine line;
};
// Walks the scene's primitives in order and stops at the first match. The content must be equal,
// not merely contained. Wrapped text counts only when it came out as a single row, so a text
// broken over two rows gives nullopt.
std::optional<Drawn> text_prim(const Window& w, std::string_view text)
{
    for (const auto& p : w.scene().primitives()) {
        if (auto* t = std::get_if<PaintText>(&p.item); t && t->line.text() == text)
            return Drawn { t->origin, t->line_height, t->line };
        if (auto* t = std::get_if<PaintWrapped>(&p.item);
            t && t->text.rows().size() == 1 && t->text.rows()[0].line.text() == text)
            return Drawn { t->origin, t->line_height, t->text.rows()[0].line };
    }
    return std::nullopt;
}

// The last quad in scene order with these bounds, or null if there is none. Bounds are compared
// exactly, so pass what bounds_of returned, not figures worked out by hand. The pointer leads into
// the window's scene: look the quad up again after anything that may repaint.
const PaintQuad* quad_at(const Window& w, Bounds b)
{
    const PaintQuad* found = nullptr;
    for (const auto& p : w.scene().primitives())
        if (auto* q = std::get_if<PaintQuad>(&p.item); q && q->bounds == b)
            found = q;
    return found;
}

// Compares as RGBA, since unequal Hsla values can stand for one colour: a grey looks the same at
// every hue. The tolerance of 0.01 lets through two steps of an 8-bit channel (2/255 is about
// 0.008) but not three (about 0.012).
bool near(Hsla a, Hsla b)
{
    auto x = to_rgba(a), y = to_rgba(b);
    auto close = [](float u, float v) { return std::abs(u - v) < 0.01f; };
    return close(x.r, y.r) && close(x.g, y.g) && close(x.b, y.b) && close(x.a, y.a);
}

// GoogleTest builds a new fixture for each test, so the app, the themes and a changed percent
// don't carry over from one test to the next.
class Components : public testing::Test {
protected:
    /// The look of a theme at the test's zoom.
    Look look(const AppTheme& theme) const { return { theme, Zoom::of_percent(percent) }; }

    // Opens an 800 by 500 window on a Stage around the given closure. The factory borrows build by
    // reference and moves it into the Stage, so this relies on the factory running once, before
    // open_window returns.
    TestView<Stage> open(std::function<AnyElement()> build)
    {
        return t.open_window({ 800, 500 },
            [&](Window&, App& app) { return app.new_entity(Stage { std::move(build) }); });
    }

    TestApp t;
    AppTheme dark = tarvo_ui::theme::bundle(true, tarvo_ui::theme::SystemAppearance::Dark);
    AppTheme light = tarvo_ui::theme::bundle(false, tarvo_ui::theme::SystemAppearance::Light);
    // The zoom that look() hands to the builders. It is read whenever a closure calls look(), so
    // set it before opening the window that is to show it.
    std::uint32_t percent = 100;
};

} // namespace

TEST_F(Components, SizesFollowTheZoom)
{
    struct Case {
        std::uint32_t percent;
        float caption, icon, title, tile;
    };
    // The 100 row holds the unscaled sizes and the others are multiples of it: at 150 the caption
    // is 11.5 * 1.5 = 17.25 and the tile 26 * 1.5 = 39; at 80 they are 9.2 and 20.8.
    for (const auto& c : { Case { 100, 11.5f, 14, 20, 26 }, Case { 150, 17.25f, 21, 30, 39 },
             Case { 80, 9.2f, 11.2f, 16, 20.8f } }) {
        percent = c.percent;
        auto win = open([&] {
            // The icon and the tile are given their unscaled sizes, 14 and 26, and the builders
            // apply the zoom. Each sits in a div with an id, which gives bounds_of something to
            // measure; the texts are found by their content instead.
            return into_element(
                div()
                    .flex()
                    .flex_col()
                    .size_full()
                    .child(caption(look(dark), "Saved 3 hosts"))
                    .child(div()
                               .id("icon_box")
                               .flex()
                               .child(icon(
                                   look(dark), "icons/close.svg", dark.foreground.primary, 14)))
                    .child(div()
                               .id("tile_box")
                               .flex()
                               .child(tile(look(dark), "ub", "#ffffff", "#000000", "#333333", 26)))
                    .child(chrome::placeholder(look(dark), "Closed", "That session is gone.")));
        });
        const auto cap = text_prim(win.window(), "Saved 3 hosts");
        // ASSERT ends the test here when the text wasn't drawn; an EXPECT would go on and
        // dereference an empty optional.
        ASSERT_TRUE(cap);
        EXPECT_FLOAT_EQ(cap->line.font_size(), c.caption) << c.percent;
        EXPECT_FLOAT_EQ(win.bounds_of("icon_box").size.height, c.icon) << c.percent;
        // A fixed tolerance, wider than EXPECT_FLOAT_EQ's, leaves room for rounding in sizes such
        // as 26 * 0.8 = 20.8.
        EXPECT_NEAR(win.bounds_of("tile_box").size.height, c.tile, 1e-3) << c.percent;
        const auto title = text_prim(win.window(), "Closed");
        ASSERT_TRUE(title);
        EXPECT_FLOAT_EQ(title->line.font_size(), c.title) << c.percent;
        const auto body = text_prim(win.window(), "That session is gone.");
        ASSERT_TRUE(body);
        // The body has no column in the table; its size is 13 at full zoom, so 19.5 at 150 and
        // 10.4 at 80.
        EXPECT_FLOAT_EQ(body->line.font_size(), 13.f * c.percent / 100.f);
    }
}

// An empty second text must still take up its line. If it were dropped, the title would be centred
// alone and move down as soon as the text went from filled to empty.
TEST_F(Components, PlaceholderKeepsItsSecondLineWhenTheTextIsEmpty)
{
    auto win = open([&] {
        return into_element(
            div().flex().flex_col().size_full().child(div().id("ph").flex().flex_1().child(
                chrome::placeholder(look(dark), "Nothing here", ""))));
    });
    const auto title = text_prim(win.window(), "Nothing here");
    ASSERT_TRUE(title);
    // Title and the blank line are centred together: the title sits above the middle.
    const auto ph = win.bounds_of("ph");
    // Centred alone, the title would reach half its line height below the middle of the area. With
    // a blank line under it, its lower edge stays at the middle or above; the 1 allows for
    // rounding.
    EXPECT_LT(title->origin.y + title->line_height, ph.origin.y + ph.size.height / 2 + 1);
}

// The backdrop is an ancestor of both buttons, so its counters show which presses the buttons let
// through.
TEST_F(Components, ButtonTakesThePressAndCallsItsHandler)
{
    int clicks = 0, backdrop_downs = 0, backdrop_clicks = 0;
    auto win = open([&] {
        return into_element(
            div()
                .id("backdrop")
                .size_full()
                .on_mouse_down(MouseButton::Left,
                    [&](const MouseDownEvent&, Window&, App&) { ++backdrop_downs; })
                .on_click([&](const ClickEvent&, Window&, App&) { ++backdrop_clicks; })
                .child(div()
                           .flex()
                           .flex_row()
                           .gap(10)
                           .child(button(look(dark), "fwd_continue", "Continue", false,
                               [&](const ClickEvent&, Window&, App&) { ++clicks; }))
                           .child(div().id("inert").child(disabled_button(look(dark), "Skip")))));
    });
    win.click_on("fwd_continue");
    EXPECT_EQ(clicks, 1);
    // The live button keeps the press itself, not only the click that follows, so nothing behind
    // it reacts when the mouse goes down.
    EXPECT_EQ(backdrop_downs, 0);
    // The disabled button is built without an id, so the click goes to the div around it. Its
    // press does reach the backdrop, taking the count from 0 to 1.
    win.click_on("inert");
    EXPECT_EQ(backdrop_downs, 1);
    EXPECT_EQ(win.bounds_of("fwd_continue").size.height, 30);
}

TEST_F(Components, ButtonColoursFollowTheTheme)
{
    struct Case {
        const AppTheme* theme;
        const char* fill;
        const char* hover;
    };
    // The expected colours are written out instead of being read from the theme, so a change to
    // these theme colours has to be made here as well.
    for (const auto& c :
        { Case { &dark, "#1f5f8b", "#1e3e59" }, Case { &light, "#2283e8", "#1667c4" } }) {
        auto win = open([&] {
            return into_element(div().p(20).child(
                button(look(*c.theme), "b", "Save", false, [](auto&, auto&, auto&) {})));
        });
        const auto b = win.bounds_of("b");
        // The button's fill is the quad with the button's own bounds. Its background is optional,
        // so both the pointer and the colour are checked before use.
        const auto* q = quad_at(win.window(), b);
        ASSERT_TRUE(q && q->background);
        EXPECT_TRUE(near(*q->background, col(tarvo_ui::theme::hex(c.fill)))) << c.fill;
        // Five pixels in from the corner is inside the button. The hover colour shows only in a
        // later frame, so pending work has to run before the scene is read again.
        win.mouse_move({ b.origin.x + 5, b.origin.y + 5 });
        t.run_until_parked();
        // The earlier pointer belongs to the scene from before the hover, so the quad is fetched
        // again.
        q = quad_at(win.window(), b);
        ASSERT_TRUE(q && q->background);
        EXPECT_TRUE(near(*q->background, col(tarvo_ui::theme::hex(c.hover)))) << c.hover;
    }
}

TEST_F(Components, SegmentsReportEveryClickInListOrder)
{
    std::vector<int> chosen;
    auto win = open([&] {
        // Built inside the closure because segmented() is handed the vector by move; a list made
        // once outside would be used up by the first render. Each handler takes i by value and so
        // keeps its own index after the loop ends.
        std::vector<Segment> segs;
        for (int i = 0; i < 3; ++i)
            segs.push_back({ std::string("Opt ") + std::to_string(i),
                [&chosen, i](const ClickEvent&, Window&, App&) { chosen.push_back(i); }, i == 1 });
        // items_start keeps the column from stretching its children to full width. Without it the
        // empty control's width would be the column's, not its own.
        return into_element(div()
                                .p(10)
                                .flex()
                                .flex_col()
                                .items_start()
                                .gap(10)
                                .child(segmented(look(dark), "mode", std::move(segs)))
                                .child(segmented(look(dark), "empty", {})));
    });
    // A segment is addressed by the control's id, a slash and its index from zero. Segment 1 is
    // the one built with its flag set, and it is clicked twice: both clicks must be reported, not
    // just the first.
    win.click_on("mode/segment#2");
    win.click_on("mode/segment#1");
    win.click_on("mode/segment#1");
    EXPECT_EQ(chosen, (std::vector<int> { 2, 1, 1 }));
    EXPECT_EQ(win.bounds_of("mode/segment#0").size.height, 22);
    // An empty control is its padding and border alone.
    EXPECT_FLOAT_EQ(win.bounds_of("empty").size.height, 2 * 2 + 2);
    EXPECT_FLOAT_EQ(win.bounds_of("empty").size.width, 2 * 2 + 2);
}

TEST_F(Components, DialogPanelKeepsItsClicksFromTheBackdrop)
{
    int backdrop = 0, inside = 0;
    auto win = open([&] {
        return into_element(div()
                                .id("scrim")
                                .size_full()
                                .flex()
                                .items_center()
                                .justify_center()
                                .on_click([&](const ClickEvent&, Window&, App&) { ++backdrop; })
                                .child(dialog_surface(look(dark), 300)
                                           .h(120)
                                           .child(button(look(dark), "ok", "OK", true,
                                               [&](auto&, auto&, auto&) { ++inside; }))));
    });
    EXPECT_EQ(win.bounds_of("dialog_surface").size.width, 300);
    // Both the bare panel and the button in it are clicked, since either could let a click through
    // to the scrim around them.
    win.click_on("dialog_surface");
    win.click_on("ok");
    EXPECT_EQ(backdrop, 0);
    EXPECT_EQ(inside, 1);
    // The panel, 300 by 120 and centred in 800 by 500, spans x 250 to 550 and y 190 to 310, so (5,
    // 5) hits the scrim alone. This also proves that the scrim's handler works, without which the
    // zero above would mean nothing.
    win.click_at({ 5, 5 });
    EXPECT_EQ(backdrop, 1);
}

// An empty shortcut and a missing one are treated alike: neither leaves a dangling separator after
// the label.
TEST_F(Components, TooltipTextJoinsANonEmptyShortcut)
{
    EXPECT_EQ(tooltip_text("Split view", std::string("Ctrl+D")), "Split view \u00b7 Ctrl+D");
    EXPECT_EQ(tooltip_text("Split view", std::string()), "Split view");
    EXPECT_EQ(tooltip_text("Split view", std::nullopt), "Split view");
}

TEST_F(Components, TooltipShowsAfterTheHoverDelay)
{
    auto win = open([&] {
        return into_element(
            div().p(40).child(div()
                                  .id("split")
                                  .size(30)
                                  .bg(col(dark.surface.raised))
                                  .tooltip(tooltip(look(dark), "Split view", "Ctrl+D"))));
    });
    const auto b = win.bounds_of("split");
    win.mouse_move({ b.origin.x + 10, b.origin.y + 10 });
    // Checked before the clock moves, so a tooltip that appears at once fails the test.
    EXPECT_FALSE(win.find_text("Split view \u00b7 Ctrl+D"));
    // The test moves the app's clock by hand, so nothing really waits. The delay may be anything
    // above zero and up to 600 ms; run_until_parked then lets the due work finish before the text
    // is looked for.
    t.advance_clock(std::chrono::milliseconds(600));
    t.run_until_parked();
    EXPECT_TRUE(win.find_text("Split view \u00b7 Ctrl+D"));
}

TEST_F(Components, CodeBlockAndBordersAtTheSmallestZoom)
{
    percent = 80;
    auto win = open([&] {
        return into_element(
            div().p(10).child(div().id("code").child(code_block(look(dark), "SELECT 1;",
                col(dark.foreground.primary), col(dark.surface.raised), col(dark.stroke.subtle)))));
    });
    const auto text = text_prim(win.window(), "SELECT 1;");
    ASSERT_TRUE(text);
    // At 80 percent a font size of 12 becomes 9.6, a line height of 19 becomes 15.2 and a corner
    // radius of 7 becomes 5.6.
    EXPECT_FLOAT_EQ(text->line.font_size(), 9.6f);
    EXPECT_FLOAT_EQ(text->line_height, 15.2f);
    const auto box = win.bounds_of("code");
    EXPECT_NEAR(text->origin.x - box.origin.x, 9.6f + 1, 1e-3); // padding plus the 1 px border
    // The div with the id fits closely around the block, so its bounds also find the block's own
    // quad.
    const auto* q = quad_at(win.window(), box);
    ASSERT_NE(q, nullptr);
    // The border doesn't scale with the zoom: it stays a whole pixel here, not 0.8.
    EXPECT_FLOAT_EQ(q->border_widths.top, 1);
    EXPECT_NEAR(q->radii.top_left, 5.6f, 1e-4);
}

TEST_F(Components, SelectedCardAndIconButtonColours)
{
    const auto tints = tarvo_ui::theme::tints(dark);
    auto win = open([&] {
        return into_element(div()
                                .p(10)
                                .flex()
                                .gap(10)
                                .child(card(look(dark), ElementId("host_card", 0), true).size(60))
                                .child(card(look(dark), ElementId("host_card", 1), false).size(60))
                                .child(chrome::icon_button(look(dark), "db_panel_history",
                                    "icons/history.svg", true, [](auto&, auto&, auto&) {})));
    });
    // An ElementId made of a name and an index is looked up as name#index. The two cards differ in
    // their index and their last flag alone, so any difference in colour comes from the flag.
    const auto* sel = quad_at(win.window(), win.bounds_of("host_card#0"));
    const auto* plain = quad_at(win.window(), win.bounds_of("host_card#1"));
    ASSERT_TRUE(sel && plain && sel->background && plain->background);
    EXPECT_TRUE(near(*sel->background, col(tints.choice_fill)));
    EXPECT_TRUE(near(sel->border_color, col(tints.accent_outline)));
    EXPECT_TRUE(near(*plain->background, col(tints.card_fill)));
    EXPECT_EQ(win.bounds_of("db_panel_history").size.width, 28);
}

// A notice that quotes outside text (a server's error, a file's value) stays within two lines
// in its column, whatever the text; a long one is cut with its length said, on one line.
TEST_F(Components, NoticesAreTwoLinesAtMostAndSayHowLongACutTextWas)
{
    EXPECT_EQ(notice_text("Imported 1 vault: 3 added."), "Imported 1 vault: 3 added.");
    // The length is 15 for the prefix with its space, 200,000 for the run of x and 12 for the line
    // break and the second line: 200,027, the figure that the cut text must give.
    const std::string huge = "Access denied: " + std::string(200'000, 'x') + "\nsecond line";
    const std::string cut = notice_text(huge);
    EXPECT_TRUE(cut.starts_with("Access denied: xxx")) << cut.substr(0, 40);
    EXPECT_TRUE(cut.ends_with("\u2026 (200,027 characters)")) << cut.substr(cut.size() - 40);
    EXPECT_EQ(cut.find('\n'), std::string::npos);
    // The 40 leaves room for the ending. size() counts bytes: the ellipsis takes 3 in UTF-8 and
    // the rest of the ending 21, so 24 in all.
    EXPECT_LE(cut.size(), NOTICE_CHARS + 40);

    // A space to break at, then a word far wider than the column, then trailing spaces. Together
    // with the short and the huge text it tries different ways for the lines to exceed their two
    // rows.
    const std::string wrapping = "word " + std::string(4000, 'w') + std::string(200, ' ');
    for (const std::string& text : { std::string("short"), huge, wrapping }) {
        auto win = open([&] {
            return into_element(div().flex().flex_col().size_full().child(
                div()
                    .id("column")
                    .w(px(300))
                    .flex()
                    .flex_col()
                    .child(div().id("notice").child(notice_lines(look(dark), text, 12)))
                    .child(div().id("below").h(px(30)))));
        });
        const auto notice = win.bounds_of("notice");
        EXPECT_GT(notice.size.height, 0) << text.substr(0, 20);
        // Two rows of a 12 px font at 1.3 times its size make 31.2; the 0.01 is for rounding.
        EXPECT_LE(notice.size.height, 2 * 12 * 1.3F + 0.01F) << text.substr(0, 20);
        // The next element starts exactly where the notice ends, so the limit on its height holds
        // for the layout as well and leaves no gap or overlap.
        EXPECT_EQ(win.bounds_of("below").origin.y, notice.origin.y + notice.size.height);
    }
}

// The Devices dialog's panel is outlined in the control stroke, as its controls are.
TEST_F(Components, DevicesDialogFrameIsOutlinedInTheControlStroke)
{
    for (const AppTheme* theme : { &dark, &light }) {
        auto win = open([&] {
            return tarvo_ui::view::vault::devices::render_frame(look(*theme),
                { "Send to a phone", "Step 1 of 3", into_element(div().h(40)), 400, {} });
        });
        const auto* frame = quad_at(win.window(), win.bounds_of("devices_dialog"));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(near(frame->border_color, col(theme->stroke.control)));
        // Guards the check above: if a theme had the same colour for both strokes, a frame drawn
        // in the wrong one would pass unnoticed.
        EXPECT_FALSE(near(frame->border_color, col(theme->stroke.default_)));
    }
}

// The find bar's search icon is drawn in the chrome's muted text tint, not the field's text.
TEST_F(Components, TheFindBarsSearchIconTakesTheMutedTint)
{
    chrome_test::prepare(t.app());
    auto icons = chrome_test::assets();
    // The icon reaches the scene as an image, so the test supplies a drawing with strokes whose
    // pixels it can read. The assets are set before the first window opens, so that its render
    // finds them.
    icons->add("icons/search.svg",
        chrome_test::svg("<circle cx='7' cy='7' r='4.5'/><path d='M10.5 10.5 L14 14'/>"));
    t.app().set_assets(icons);
    for (const AppTheme* theme : { &dark, &light }) {
        // Created outside the closure, so that every render of the window shows the same input
        // instead of a new one.
        auto input = new_input(t.app(), *theme, "Find in terminal");
        auto win = open([&] {
            return tarvo_ui::view::sessions::render_find_bar(
                look(*theme), { input, "No matches", true }, {});
        });
        const auto field = win.bounds_of("find_query");
        std::optional<QColor> icon;
        // The icon has no id here, so it is picked out by its width, 13 at full zoom, and by a
        // left edge within the field's horizontal span. That span keeps out images of the same
        // width elsewhere in the bar.
        for (const auto& p : win.window().scene().primitives())
            if (auto* image = std::get_if<PaintImage>(&p.item); image && image->image
                && image->bounds.size.width == 13 * percent / 100.0F
                && image->bounds.origin.x >= field.origin.x
                && image->bounds.origin.x < field.origin.x + field.size.width) {
                // The glyph's most opaque pixel carries its colour.
                QColor best(0, 0, 0, 0);
                // Pixels along a smoothed edge are partly transparent and carry the colour less
                // exactly, so the pixel with the highest alpha is taken, the first one on a tie.
                for (int y = 0; y < image->image->height(); ++y)
                    for (int x = 0; x < image->image->width(); ++x)
                        if (const QColor c = image->image->pixelColor(x, y);
                            c.alpha() > best.alpha())
                            best = c;
                icon = best;
            }
        ASSERT_TRUE(icon) << "no search icon in the field";
        // The tolerance of 0.03 is about seven steps of an 8-bit channel, room for the rounding in
        // a drawn pixel. Alpha isn't compared, as it depends on how much of the pixel the stroke
        // covers.
        const auto want = to_rgba(col(tarvo_ui::theme::tints(*theme).muted_text));
        EXPECT_NEAR(icon->redF(), want.r, 0.03);
        EXPECT_NEAR(icon->greenF(), want.g, 0.03);
        EXPECT_NEAR(icon->blueF(), want.b, 0.03);
    }
}

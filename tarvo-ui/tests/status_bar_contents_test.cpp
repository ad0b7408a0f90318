// The status bar in a headless window: counts with their singular and plural, the status line,
// the locked and open vault, the activity toggle with its problem count, the zoom button.

#include "chrome_fixture.hpp"

#include "tarvo-ui/view/chrome/status_bar.hpp"
#include "ui/glyphs.hpp"
#include "ui/ui.hpp"

#include <gtest/gtest.h>

using namespace ui;
using namespace tarvo_ui::view::chrome;
namespace components = tarvo_ui::view::components;

namespace {

// Draws the status bar in a small host entity and checks the window by its texts, element ids,
// sizes and colours. BarHost owns the StatusBarData that the bar is drawn from, and its actions
// write back into that same data through a weak handle. A click therefore goes from the bar to the
// host, and the notify that follows draws the bar again from the changed data. bar() builds the
// starting data and StatusBar::open() puts it in a window. A test that changes the host later
// through win.update() has to call cx.notify() itself before it looks again.
struct BarHost {
    widget_kit::theme::AppTheme theme;
    std::uint32_t zoom = 100;
    StatusBarData data;
    int activity_clicks = 0;

    AnyElement render(Window&, Context<BarHost>& cx)
    {
        // The actions run later, on a click, so they hold a weak handle instead of this or a
        // reference, and do not keep the host alive.
        auto weak = cx.weak_entity();
        StatusBarActions a;
        a.toggle_activity = [weak](Window&, App& app) {
            weak.update(app, [](BarHost& h, Context<BarHost>& c) {
                ++h.activity_clicks;
                h.data.activity_open = !h.data.activity_open;
                c.notify();
            });
        };
        a.toggle_zoom_menu = [weak](Window&, App& app) {
            weak.update(app, [](BarHost& h, Context<BarHost>& c) {
                h.data.zoom_menu_open = !h.data.zoom_menu_open;
                c.notify();
            });
        };
        // The flex_1 filler takes the height that is left, which pushes the bar to the bottom edge
        // at its own height.
        return into_element(div()
                                .size_full()
                                .flex()
                                .flex_col()
                                .bg(components::col(theme.surface.canvas))
                                .child(div().flex_1())
                                .child(render_status_bar(chrome_test::look(theme, zoom), data, a)));
    }
};

// A vault of nullopt stands for the locked state. The status line, the open problems and the open
// flags keep their defaults, so a test that needs them sets them on the result.
StatusBarData bar(std::size_t sessions, std::size_t forwards, std::optional<std::string> vault,
    std::uint32_t zoom = 100)
{
    StatusBarData d;
    d.sessions = sessions;
    d.forwards_running = forwards;
    d.vault = std::move(vault);
    d.zoom_percent = zoom;
    return d;
}

class StatusBar : public testing::Test {
protected:
    StatusBar() { chrome_test::prepare(t.app()); }
    TestView<BarHost> open(StatusBarData data, bool dark = true, float width = 1100)
    {
        // Braced initialisers run left to right, so zoom_percent is read before data is moved
        // from. The values follow the member order of BarHost, and activity_clicks stays 0.
        BarHost h { chrome_test::theme(dark), data.zoom_percent, std::move(data) };
        return t.open_window(
            { width, 120 }, [&](Window&, App& app) { return app.new_entity(std::move(h)); });
    }
    TestApp t;
};

} // namespace

TEST(StatusBarTexts, CountsUseTheSingularForOne)
{
    // Zero takes the plural like 2 does; only 1 drops the s.
    EXPECT_EQ(sessions_text(0), "0 sessions");
    EXPECT_EQ(sessions_text(1), "1 session");
    EXPECT_EQ(sessions_text(2), "2 sessions");
    EXPECT_EQ(forwards_text(1), "1 forward running");
    EXPECT_EQ(forwards_text(3), "3 forwards running");
    EXPECT_EQ(vault_text(std::nullopt), "Locked");
    EXPECT_EQ(vault_text(std::string("Personal")), "Personal vault \u00b7 end-to-end encrypted");
}

TEST_F(StatusBar, LockedWindowShowsNoActivityToggle)
{
    auto win = open(bar(1, 0, std::nullopt));
    EXPECT_EQ(win.bounds_of("status_bar").size.height, 28);
    EXPECT_TRUE(win.find_text("1 session"));
    EXPECT_TRUE(win.find_text("0 forwards running"));
    EXPECT_TRUE(win.find_text("Locked"));
    EXPECT_TRUE(win.find_text("100%"));
    EXPECT_TRUE(win.find_text("Torvane 1.1.1"));
    EXPECT_FALSE(win.find("activity_btn"));
}

TEST_F(StatusBar, ErrorWinsOverNotice)
{
    // Both lines are set at once. Clearing the error then brings the notice up, which shows that
    // the error hid it and did not replace it.
    StatusBarData d = bar(0, 0, "Work");
    d.error = "Give the key a label first.";
    d.notice = "Sent a break.";
    auto win = open(d);
    EXPECT_TRUE(win.find_text("Give the key a label first."));
    EXPECT_FALSE(win.find_text("Sent a break."));
    win.update([](BarHost& h, Context<BarHost>& cx) {
        h.data.error.reset();
        cx.notify();
    });
    EXPECT_TRUE(win.find_text("Sent a break."));
}

// The line's colour says what it is: a failure in the danger colour, a refusal of what was
// asked ("Workspace is full") in the warning colour, a confirmation in the success colour.
TEST_F(StatusBar, TheLineIsColouredByWhatItSays)
{
    for (bool dark : { true, false }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto status = chrome_test::theme(dark).status;
        struct Case {
            std::optional<std::string> error, notice;
            bool refusal;
            widget_kit::theme::Color colour;
        };
        const Case cases[] = {
            { std::nullopt, "Sent a break.", false, status.success.foreground },
            { std::nullopt, "Workspace is full", true, status.warning.foreground },
            { "Give the key a label first.", std::nullopt, false, status.danger.foreground },
        };
        for (const auto& c : cases) {
            StatusBarData d = bar(0, 0, "Work");
            d.error = c.error;
            d.notice = c.notice;
            d.refusal = c.refusal;
            // Picks the text the same way the bar does, error before notice, so that the drawn
            // line can be found by its text below.
            const std::string line = c.error.value_or(c.notice.value_or(""));
            auto win = open(d, dark);
            // Stays empty if the line was never painted, and then the comparison below fails
            // instead of passing unnoticed.
            std::optional<Hsla> drawn;
            for (const auto& p : win.window().scene().primitives())
                if (auto* text = std::get_if<PaintText>(&p.item); text && text->line.text() == line
                    && text->line.data() && !text->line.data()->runs.empty())
                    drawn = text->line.data()->runs.front().color;
            EXPECT_EQ(drawn, components::col(c.colour)) << line;
        }
    }
}

// A line longer than the bar has room for is cut, and shown whole while hovered.
TEST_F(StatusBar, ALongStatusLineShowsWholeWhenHovered)
{
    StatusBarData d = bar(0, 0, "Work");
    d.notice = "Imported 42 hosts from ~/.ssh/config. web, db: IdentityFile is not imported: add "
               "the key in the Keychain and pick it on the host. "
        + std::string(60, 'x');
    auto win = open(d);
    EXPECT_FALSE(win.find_text(*d.notice)) << "cut by the bar's width";
    win.mouse_move(win.bounds_of("status_line").center());
    // The tooltip waits for a hover delay. Moving the test clock by 700 ms gets past it without
    // really waiting, and run_until_parked lets the work it started finish.
    t.advance_clock(std::chrono::milliseconds(700));
    t.run_until_parked();
    EXPECT_TRUE(win.find_text(*d.notice));
}

// In a bar of the window's smallest width, a status line that fits beside the buttons shows
// whole: the vault's label, the forwards and the product text give way to it, in that order.
TEST_F(StatusBar, TheFixedTextsGiveWayToTheStatusLine)
{
    StatusBarData d = bar(14, 0, "Personal");
    d.notice = "Saved a-rather-long-host-label-for-the-status-line.";
    // 960 is the minimum window width that main_window_options sets at 100% zoom.
    auto win = open(d, true, 960);
    EXPECT_TRUE(win.find_text(*d.notice));
    EXPECT_FALSE(win.find_text("Personal vault \u00b7 end-to-end encrypted")) << "cut first";
    EXPECT_TRUE(win.find_text("0 forwards running"));
    EXPECT_TRUE(win.find_text("14 sessions"));
    EXPECT_TRUE(win.find("zoom_btn"));
    win.save_png(chrome_test::output("status_bar_long_line.png"));
}

TEST_F(StatusBar, ActivityToggleShowsOpenProblemsAndFlips)
{
    auto win = open(bar(2, 3, "Personal"));
    EXPECT_TRUE(win.find_text("Activity"));
    EXPECT_FALSE(win.find("activity_problems"));
    win.update([](BarHost& h, Context<BarHost>& cx) {
        h.data.open_problems = 3;
        cx.notify();
    });
    EXPECT_TRUE(win.find("activity_problems"));
    EXPECT_TRUE(win.find_text("3"));
    win.click_on("activity_btn");
    EXPECT_TRUE(win.find_text("Hide activity"));
    win.save_png(chrome_test::output("status_bar_dark.png"));
    win.click_on("activity_btn");
    // The count and the flag are checked together: 2 clicks and a closed panel mean that each
    // press ran the action once, since a press handled twice would also leave the flag closed.
    win.read([](const BarHost& h) {
        EXPECT_EQ(h.activity_clicks, 2);
        EXPECT_FALSE(h.data.activity_open);
    });
}

TEST_F(StatusBar, ZoomButtonOpensAndClosesTheMenu)
{
    auto win = open(bar(0, 0, "Personal", 125), false);
    EXPECT_TRUE(win.find_text("125%"));
    win.click_on("zoom_btn");
    win.read([](const BarHost& h) { EXPECT_TRUE(h.data.zoom_menu_open); });
    win.click_on("zoom_btn");
    win.read([](const BarHost& h) { EXPECT_FALSE(h.data.zoom_menu_open); });
    win.save_png(chrome_test::output("status_bar_light.png"));
}

TEST_F(StatusBar, ScalesWithTheZoom)
{
    auto win = open(bar(0, 0, "Personal", 150));
    // The bar is 28 high at 100%, and 28 times 1.5 is 42. The font follows the same factor: 11
    // times 1.5 is 16.5.
    EXPECT_EQ(win.bounds_of("status_bar").size.height, 42);
    for (const auto& p : win.window().scene().primitives()) {
        if (auto* text = std::get_if<PaintText>(&p.item); text && text->line.text() == "150%") {
            EXPECT_FLOAT_EQ(text->line.font_size(), 16.5f);
        }
    }
    // The loop above checks nothing when no such text is painted, so this line makes that case
    // fail.
    EXPECT_TRUE(win.find_text("150%"));
}

// The footer of dialogs and inspector columns, and the list beside its inspector, in a headless
// window: where the buttons and the message go in each place, what an unavailable button still
// answers, and the inspector column's width at the window's zoom.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/components/list_inspector.hpp"
#include "ui/focus_shown.hpp"
#include "ui/testing/test_app.hpp"
#include "ui/ui.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace ui;
using namespace tarvo_ui::view::components;

namespace {

// Calls build on each render, so a footer's buttons and handlers are made anew every time and
// nothing may depend on their identity from one frame to the next.
struct Stage {
    std::function<AnyElement()> build;
    AnyElement render(Window&, Context<Stage>&) { return build(); }
};

/// The opacity a text was drawn with, single-line or wrapped.
std::optional<float> text_opacity(const Window& w, std::string_view text)
{
    // Opacity belongs to the primitive, not to the text in it, so both kinds of text return
    // p.opacity. The first exact match counts; a text wrapped into several rows isn't found.
    for (const auto& p : w.scene().primitives()) {
        if (auto* t = std::get_if<PaintText>(&p.item); t && t->line.text() == text)
            return p.opacity;
        if (auto* t = std::get_if<PaintWrapped>(&p.item);
            t && t->text.rows().size() == 1 && t->text.rows()[0].line.text() == text)
            return p.opacity;
    }
    return std::nullopt;
}

// look() reads the theme and percent at each call, so a test sets percent first and opens its
// window after.
class Footer : public testing::Test {
protected:
    Look look() const { return { theme, Zoom::of_percent(percent) }; }

    /// The footer at the bottom of a 600 by 300 column, as a dialog's panel holds it.
    TestView<Stage> open(std::function<DialogFooter()> footer)
    {
        // Both lambdas hold their own copy of footer, so the Stage can go on calling it after open
        // has returned. The flexible div above takes the spare height and pushes the footer to the
        // bottom; the id added to the result is what the tests measure.
        return t.open_window({ 600, 300 }, [this, footer](Window&, App& app) {
            return app.new_entity(Stage { [this, footer] {
                return into_element(div()
                                        .id("panel")
                                        .size_full()
                                        .flex()
                                        .flex_col()
                                        .child(div().flex_1())
                                        .child(dialog_footer(look(), footer()).id("footer")));
            } });
        });
    }

    // The handler keeps a reference to the counter, so the counter must live as long as the
    // handler can be called.
    ClickHandler count(int& n)
    {
        return [&n](const ClickEvent&, Window&, App&) { ++n; };
    }

    TestApp t;
    AppTheme theme = tarvo_ui::theme::bundle(true, tarvo_ui::theme::SystemAppearance::Dark);
    std::uint32_t percent = 100;
};

} // namespace

TEST_F(Footer, EachPlaceSetsItsHeightAndInsetAtTheZoom)
{
    struct Case {
        FooterPlace place;
        FooterButtonSize size;
        std::uint32_t percent;
        float height, inset, button;
    };
    // The row at 150 is the large dialog row times 1.5: 56 becomes 84, 16 becomes 24 and 32
    // becomes 48.
    for (const auto& c : {
             Case { FooterPlace::Dialog, FooterButtonSize::Regular, 100, 56, 16, 30 },
             Case { FooterPlace::Dialog, FooterButtonSize::Large, 100, 56, 16, 32 },
             Case { FooterPlace::Dialog, FooterButtonSize::Large, 150, 84, 24, 48 },
             Case { FooterPlace::WideDialog, FooterButtonSize::Regular, 100, 58, 20, 30 },
             // An inspector's footer is its button, the 14 around it and the rule above.
             Case { FooterPlace::Inspector, FooterButtonSize::Regular, 100, 59, 14, 30 },
         }) {
        percent = c.percent;
        int n = 0;
        auto win = open([&] {
            return DialogFooter { .buttons
                = { { .id = "ok", .label = "OK", .on_click = count(n) } },
                .place = c.place,
                .size = c.size };
        });
        const auto footer = win.bounds_of("footer");
        const auto ok = win.bounds_of("ok");
        // Cast to int so that a failing check can print which place it was on.
        const int place = static_cast<int>(c.place);
        // The height includes the rule on top. A regular dialog footer of 56 leaves 55 below it,
        // so a button of 30 has 12.5 above and below; at 150 the rule is still 1 and the space is
        // (84 - 1 - 48) / 2 = 17.5.
        EXPECT_FLOAT_EQ(footer.size.height, c.height) << place;
        EXPECT_FLOAT_EQ(ok.size.height, c.button) << place;
        EXPECT_FLOAT_EQ(
            footer.origin.x + footer.size.width - (ok.origin.x + ok.size.width), c.inset)
            << place;
        // Centred on the height below the 1-px rule.
        EXPECT_FLOAT_EQ(ok.origin.y - footer.origin.y - 1,
            footer.origin.y + footer.size.height - (ok.origin.y + ok.size.height))
            << place;
    }
}

TEST_F(Footer, ALongMessageGivesWayToTheButtons)
{
    // One unbroken run with no space to wrap at, so the footer has to limit its width by other
    // means.
    const std::string long_text(400, 'x');
    int cancel = 0, run = 0;
    auto win = open([&] {
        return DialogFooter {
            .buttons = { { .id = "cancel", .label = "Cancel", .on_click = count(cancel) },
                { .id = "run",
                    .label = "Run",
                    .kind = FooterButtonKind::Primary,
                    .on_click = count(run) } },
            .message = FooterMessage { .text = long_text,
                .colour = col(theme.foreground.secondary),
                .id = "message" },
        };
    });
    const auto footer = win.bounds_of("footer");
    const auto c = win.bounds_of("cancel");
    const auto r = win.bounds_of("run");
    // The buttons keep their order at the right end; the message ends before the first.
    EXPECT_LT(c.origin.x + c.size.width, r.origin.x);
    EXPECT_FLOAT_EQ(footer.origin.x + footer.size.width - (r.origin.x + r.size.width), 16);
    const auto message = win.bounds_of("message");
    EXPECT_FLOAT_EQ(message.origin.x, 16);
    // The message may touch the first button but not run under it. The clicks that follow confirm
    // that both buttons still get their input beside a message this long.
    EXPECT_LE(message.origin.x + message.size.width, c.origin.x);
    win.click_on("cancel");
    win.click_on("run");
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(run, 1);
}

TEST_F(Footer, ADimmedButtonStillAnswersAndADisabledOneDoesNot)
{
    int dimmed = 0, disabled = 0;
    auto win = open([&] {
        return DialogFooter { .buttons = {
                                  { .id = "dimmed",
                                      .label = "Import",
                                      .kind = FooterButtonKind::Primary,
                                      .on_click = count(dimmed),
                                      .availability = Availability::Dimmed },
                                  { .id = "disabled",
                                      .label = "Export",
                                      .on_click = count(disabled),
                                      .availability = Availability::Disabled },
                              } };
    });
    // Dimmed changes the look alone: the handler still runs, so it can, for instance, tell the
    // user why the action isn't ready.
    win.click_on("dimmed");
    EXPECT_EQ(dimmed, 1);
    EXPECT_EQ(text_opacity(win.window(), "Import"), 0.5F);
    // The inert look has no id to find and nothing that takes a click.
    EXPECT_FALSE(win.find("disabled"));
    // Found by its label, since there is no id to look up. The click lands 2 px inside the text,
    // on the button itself, so the zero count isn't the result of a miss.
    const auto inert = win.find_text("Export");
    ASSERT_TRUE(inert);
    win.click_at({ inert->origin.x + 2, inert->origin.y + 2 });
    EXPECT_EQ(disabled, 0);
    // The inert look doesn't come from opacity: its text is drawn at full strength, unlike the
    // dimmed button's 0.5.
    EXPECT_EQ(text_opacity(win.window(), "Export"), 1.0F);
}

// Tab stops at every button that can be pressed, a dimmed one too, and draws the focus ring
// there; an inert button is no stop.
TEST_F(Footer, TabStopsAtEveryButtonThatCanBePressed)
{
    std::vector<std::string> pressed;
    // Takes the name by value, so each handler has its own copy, while all of them append to the
    // one list in the order of the presses.
    auto press = [&pressed](std::string what) -> ClickHandler {
        return [&pressed, what](const ClickEvent&, Window&, App&) { pressed.push_back(what); };
    };
    auto win = open([&] {
        return DialogFooter { .buttons = {
                                  { .id = "a", .label = "A", .on_click = press("a") },
                                  { .id = "b",
                                      .label = "B",
                                      .on_click = press("b"),
                                      .availability = Availability::Dimmed },
                                  { .id = "c",
                                      .label = "C",
                                      .on_click = press("c"),
                                      .availability = Availability::Disabled },
                              } };
    });
    std::vector<std::string> rings;
    // Three moves over two stops: the third has to skip the inert button and come back round to
    // the first.
    for (int i = 0; i < 3; ++i) {
        win.window().focus_next();
        // Lets the focus change be drawn before focus_shown reports what the window shows.
        t.run_until_parked();
        const auto shown = ui::focus_shown(win.window());
        // Keeps the part of the id after the last slash. With no slash rfind gives npos, and npos
        // + 1 wraps to 0, so the whole id is kept.
        rings.push_back(shown.ring ? shown.id.substr(shown.id.rfind('/') + 1) : "no ring");
        // Enter presses whatever has the focus, so the list of presses checks the real focus
        // separately from the ring that is drawn.
        win.simulate_keystrokes("enter");
    }
    EXPECT_EQ(pressed, (std::vector<std::string> { "a", "b", "a" }));
    EXPECT_EQ(rings, (std::vector<std::string> { "a", "b", "a" }));
}

TEST_F(Footer, InspectorButtonsShareTheWidth)
{
    // The labels differ in length, so equal widths can't come from the content.
    auto win = open([&] {
        return DialogFooter {
            .buttons
            = { { .id = "save", .label = "Save changes", .kind = FooterButtonKind::Primary },
                { .id = "stop", .label = "Stop forwarding", .kind = FooterButtonKind::Danger } },
            .place = FooterPlace::Inspector,
        };
    });
    const auto save = win.bounds_of("save");
    const auto stop = win.bounds_of("stop");
    // Of the 600, 14 at each end and 8 between leave 564, or 282 for each button: save spans 14 to
    // 296 and stop 304 to 586.
    EXPECT_FLOAT_EQ(save.origin.x, 14);
    EXPECT_FLOAT_EQ(save.size.width, stop.size.width);
    EXPECT_FLOAT_EQ(stop.origin.x - (save.origin.x + save.size.width), 8);
    EXPECT_FLOAT_EQ(stop.origin.x + stop.size.width, 600 - 14);
}

// The inspector keeps its width at every zoom; the list has what is left.
TEST_F(Footer, ListTakesTheRoomTheInspectorLeaves)
{
    // At 125 the inspector is 356 * 1.25 = 445 wide and leaves the list 355; at 200 it is 712 and
    // leaves 88.
    for (const std::uint32_t zoom : { 100U, 125U, 200U }) {
        percent = zoom;
        for (const bool shown : { true, false }) {
            // Opened directly, because open() would put a footer column around the content.
            auto win = t.open_window({ 800, 400 }, [&](Window&, App& app) {
                return app.new_entity(Stage { [&] {
                    std::optional<AnyElement> inspector;
                    // Built anew in each render, since the element is moved into the layout. When
                    // it isn't shown the optional stays empty, and the list must then fill the
                    // whole 800.
                    if (shown)
                        inspector = into_element(inspector_column(look(), "inspector", 356));
                    return into_element(div().size_full().flex().child(list_beside_inspector(
                        "page", into_element(div().id("list").flex_1()), std::move(inspector))));
                } });
            });
            const float list = win.bounds_of("list").size.width;
            if (!shown) {
                EXPECT_FALSE(win.find("inspector"));
                EXPECT_FLOAT_EQ(list, 800);
                continue;
            }
            const auto column = win.bounds_of("inspector");
            EXPECT_FLOAT_EQ(column.size.width, 356.0F * static_cast<float>(zoom) / 100.0F);
            // The column has no content and is given no height here, yet it must fill the window
            // from top to bottom.
            EXPECT_FLOAT_EQ(column.size.height, 400);
            EXPECT_FLOAT_EQ(list + column.size.width, 800);
        }
    }
}

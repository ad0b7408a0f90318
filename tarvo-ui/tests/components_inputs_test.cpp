// Text inputs made by the component builders: each is registered once in the application's
// input list, a theme change through that list restyles inputs made earlier, gone inputs are
// pruned, and the input frame lays out its optional leading element and scales with the zoom.

#include "chrome_fixture.hpp"

#include "tarvo-ui/view/components/components.hpp"
#include "ui/ui.hpp"

#include <gtest/gtest.h>

using namespace ui;
using namespace tarvo_ui::view::components;

namespace {

struct Form {
    widget_kit::theme::AppTheme theme;
    Entity<TextInput> input;
    bool leading = false;
    std::uint32_t zoom = 100;
    Look look() const { return { theme, Zoom::of_percent(zoom) }; }
    AnyElement render(Window&, Context<Form>&)
    {
        std::optional<AnyElement> icon_el;
        if (leading)
            icon_el = into_element(div().id("lead").child(
                icon(look(), "icons/zoom.svg", theme.foreground.placeholder, 14)));
        return into_element(div().p(20).flex().flex_col().child(
            div().id("frame").w(300).child(input_frame(look(), input, std::move(icon_el)))));
    }
};

std::size_t listed(App& app)
{
    return app.default_global<tarvo_ui::theme::Inputs>().inputs.size();
}

} // namespace

TEST(ComponentsInputs, EveryInputIsListedOnceAndRestyledByTheList)
{
    TestApp t;
    chrome_test::prepare(t.app());
    const auto dark = chrome_test::theme(true), light = chrome_test::theme(false);
    auto first = t.app().update([&](App& app) { return new_input(app, dark, "Search hosts"); });
    auto second = t.app().update(
        [&](App& app) { return new_multiline_input(dark, "Paste a key", 4, app); });
    auto third = t.app().update(
        [&](App& app) { return new_multiline_input(dark, "Paste a key", 4, app); });
    EXPECT_EQ(listed(t.app()), 3u);
    EXPECT_NE(second.id(), third.id());
    EXPECT_EQ(
        first.read(t.app()).style, widget_kit::kit::text_input::TextInputStyle::from_theme(dark));

    // A dropped input leaves the list at the next restyle; the others take the new theme.
    {
        auto gone = std::move(third);
    }
    t.run_until_parked();
    t.app().update([&](App& app) { tarvo_ui::theme::restyle_inputs(app, light); });
    EXPECT_EQ(listed(t.app()), 2u);
    const auto light_style = widget_kit::kit::text_input::TextInputStyle::from_theme(light);
    EXPECT_EQ(first.read(t.app()).style, light_style);
    EXPECT_EQ(second.read(t.app()).style, light_style);
    EXPECT_TRUE(first.read(t.app()).text()->empty());
}

TEST(ComponentsInputs, FrameHoldsTheLeadingElementBeforeTheInput)
{
    for (const std::uint32_t percent : { 100u, 200u }) {
        const float s = percent / 100.f;
        TestApp t;
        chrome_test::prepare(t.app());
        const auto dark = chrome_test::theme(true);
        auto input = t.app().update([&](App& app) { return new_input(app, dark, "Search"); });
        auto win = t.open_window({ 600, 200 }, [&](Window&, App& app) {
            return app.new_entity(Form { dark, input, true, percent });
        });
        const auto frame = win.bounds_of("frame");
        EXPECT_GE(frame.size.height, 32 * s) << percent;
        const auto lead = win.bounds_of("lead");
        EXPECT_FLOAT_EQ(lead.origin.x - frame.origin.x, 1 + 10 * s)
            << percent; // border, then the padding
        EXPECT_TRUE(win.find_text("Search")) << percent; // the placeholder of the empty input
    }
}

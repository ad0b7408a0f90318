/*
 * Opens a headless window with a column of text inputs and lets a test reach them by index.
 * InputWindow registers fonts and key bindings, then opens a Form whose inputs are built from the
 * options records. Form::render lays them out and adds a scroller when a scroll handle is set.
 * Changes made through update run the app until it is parked, so a later read sees the settled
 * state. The bounds and click helpers work from what the window has laid out, so they need an
 * opened view.
 */
#pragma once

// A window with text inputs for the headless text input tests: the inputs sit in a column in
// the monospaced test font, so widths are whole cells and results do not depend on the
// machine's fonts.

#include "ui/testing/test_app.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/text_system.hpp"
#include "ui/ui.hpp"
#include "widget-kit/kit/text_input/actions.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace text_input_test {

using widget_kit::kit::text_input::TextInput;
using widget_kit::kit::text_input::TextInputOptions;

struct Form {
    std::vector<ui::Entity<TextInput>> inputs;
    // Null unless the window was opened with scrolling; render picks its root element by it.
    std::shared_ptr<ui::ScrollHandle> scroll;
    // Fits inside the default window width of 420.
    float width = 400;
    ui::AnyElement render(ui::Window&, ui::Context<Form>&)
    {
        auto col = ui::div()
                       .id("form")
                       .flex()
                       .flex_col()
                       .gap(ui::px(8))
                       .p(ui::px(10))
                       .w(ui::px(width))
                       .font_family(ui_test::mono_family)
                       .font_fallbacks({ ui_test::cjk_family, ui_test::emoji_family })
                       .line_height(ui::px(20));
        // The result of child() is dropped, so the loop relies on it adding to col in place.
        // std::move is just a cast here: col is used again by the next pass and by the return.
        for (auto& i : inputs)
            std::move(col).child(ui::AnyView(i));
        if (!scroll)
            return ui::into_element(std::move(col));
        return ui::into_element(ui::div()
                                    .id("scroller")
                                    .size_full()
                                    .overflow_y_scroll()
                                    .track_scroll(scroll)
                                    .child(std::move(col)));
    }
};

/// A window of `size` with one input per options record.
class InputWindow {
public:
    // The tweak runs on an input's state before the entity holds it, so a setting such as
    // read_only is in force from the first layout on.
    explicit InputWindow(std::vector<TextInputOptions> options, ui::Size size = { 420, 300 },
        std::function<void(TextInput&)> tweak = {}, bool scrolling = false)
        : view_(open(std::move(options), size, std::move(tweak), scrolling))
    {
    }

    ui::TestView<Form>& view() { return view_; }
    ui::Entity<TextInput> input(std::size_t i = 0)
    {
        // at() throws on an index past the last input. The handle is returned by value, so it
        // stays usable after the read ends.
        return view_.read([&](const Form& f) { return f.inputs.at(i); });
    }
    const TextInput& read(std::size_t i = 0) { return input(i).read(t_.app()); }
    template <class F> void update(std::size_t i, F&& f)
    {
        // The callback gets the live state and its context. Running the app afterwards lets
        // notifications and redraws finish before the test looks at the result.
        input(i).update(t_.app(), [&](TextInput& t, ui::Context<TextInput>& cx) { f(t, cx); });
        t_.run_until_parked();
    }
    std::string text(std::size_t i = 0) { return *read(i).text(); }
    ui::Bounds field(std::size_t i = 0)
    {
        // The element id includes the entity id, which keeps the fields of several inputs in one
        // window apart.
        auto id = ui::ElementId("text_input_field", input(i).id(), "").to_string();
        return view_.bounds_of(id);
    }
    /// The text element's painted bounds (where offsets are hit-tested).
    ui::Bounds text_bounds(std::size_t i = 0) { return *read(i).layout_state.last_bounds; }
    void click(std::size_t i = 0)
    {
        auto b = field(i);
        // Two pixels in from the right edge lies past the end of a text shorter than the field.
        view_.click_at({ b.origin.x + b.size.width - 2, b.origin.y + b.size.height / 2 });
    }
    ui::TestApp& app() { return t_; }

private:
    ui::TestView<Form> open(std::vector<TextInputOptions> options, ui::Size size,
        std::function<void(TextInput&)> tweak, bool scrolling)
    {
        // Fonts come before the window because render asks for their families by name in the first
        // layout.
        ui_test::register_test_fonts(t_.app().text_system());
        t_.app().bind_keys(widget_kit::kit::text_input::default_key_bindings());
        // The lambdas capture the parameters by reference, so they have to run before open
        // returns.
        return t_.open_window(size, [&](ui::Window&, ui::App& app) {
            return app.new_entity<Form>([&](ui::Context<Form>& cx) {
                Form f;
                for (auto& o : options)
                    f.inputs.push_back(cx.new_entity<TextInput>([&](ui::Context<TextInput>& icx) {
                        auto t = TextInput::from_options(o, icx);
                        // Calling an empty std::function throws, so a missing tweak is skipped.
                        if (tweak)
                            tweak(t);
                        return t;
                    }));
                if (scrolling)
                    f.scroll = ui::ScrollHandle::create();
                return f;
            });
        });
    }

    ui::TestApp t_; // before view_: the view is opened in it
    ui::TestView<Form> view_;
};

inline TextInputOptions single(std::string placeholder = "")
{
    TextInputOptions o;
    o.placeholder = std::move(placeholder);
    return o;
}
inline TextInputOptions multi(std::uint32_t rows, bool soft_wrap, std::string placeholder = "")
{
    TextInputOptions o;
    o.placeholder = std::move(placeholder);
    o.rows = rows;
    o.multiline = true;
    o.soft_wrap = soft_wrap;
    return o;
}

} // namespace text_input_test

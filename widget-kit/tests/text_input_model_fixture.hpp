/*
 * Holds one text input entity in a headless app without opening a window, so tests can call its
 * methods directly. The helpers go through with, which runs a callback on the live state inside an
 * app update; get, text and selection read the result back. An observer counts notifications from
 * after the input's creation.
 */
#pragma once

// A text input entity in a headless app, with a count of the notifications it sends.

#include "ui/testing/test_app.hpp"
#include "widget-kit/kit/text_input/actions.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <cstdlib>
#include <string>

namespace text_input_testing {

using namespace widget_kit::kit::text_input;

// Filled by position, so the values have to follow the field order of TextInputOptions.
inline TextInputOptions single_line()
{
    return { "", 0, false, false, true, false };
}
inline TextInputOptions multi_line()
{
    return { "", 4, true, false, true, true };
}

/// Copies write a diagnostic file under the state directory: keep it inside the build tree.
inline void use_test_state_dir()
{
    setenv("XDG_STATE_HOME", WIDGET_KIT_TEST_OUTPUT_DIR "/text_input_state", 1);
}

// The observer captures this, so the fixture has to stay where it was built.
struct InputFixture {
    explicit InputFixture(TextInputOptions options = single_line())
        : state_dir((use_test_state_dir(), 0))
        , input(t.app().new_entity<TextInput>(
              [&](ui::Context<TextInput>& cx) { return TextInput::from_options(options, cx); }))
        , watch(t.app().observe_raw(input.id(), [this](ui::App&) { ++notifies; }))
    {
    }

    // decltype(auto) passes on whatever the callback returns, references included.
    template <class F> decltype(auto) with(F&& f)
    {
        return input.update(t.app(),
            [&](TextInput& ti, ui::Context<TextInput>& cx) -> decltype(auto) { return f(ti, cx); });
    }
    const TextInput& get() { return input.read(t.app()); }
    std::string text() { return *get().text(); }
    ByteRange selection() { return get().selected_range; }

    void set_text(std::string s)
    {
        with([&](TextInput& ti, auto& cx) { ti.set_text(std::move(s), cx); });
    }
    void select(std::size_t a, std::size_t b)
    {
        with([&](TextInput& ti, auto& cx) { ti.set_selected_range(a, b, false, cx); });
    }
    void type(std::string_view s)
    {
        with([&](TextInput& ti, auto& cx) { ti.replace_text_in_range(std::nullopt, s, cx); });
    }
    // Takes a pointer to a member function whose one argument is the context.
    template <class M> void act(M method)
    {
        with([&](TextInput& ti, auto& cx) { (ti.*method)(cx); });
    }

    ui::TestApp t;
    // Holds no information: its initialiser sets the environment variable, and its place before
    // input makes that happen before the input is created.
    int state_dir;
    ui::Entity<TextInput> input;
    // Declared before watch, so it is set to 0 before the observer can count.
    int notifies = 0;
    ui::Subscription watch;
};

} // namespace text_input_testing

/*
 * Creates text inputs, keeps a weak handle to each in the application global Inputs, and offers
 * helpers that read or change one input through its entity. The creators go through make, which
 * themes the input and registers it; restyle_inputs and the two focus queries then walk that list.
 * Because the handles are weak, the list keeps no input alive, and entries of dropped inputs stay
 * until the next restyle_inputs, so each walk has to check for them.
 */
#include "tarvo-ui/view/components/inputs.hpp"

#include "tarvo-ui/view/components/controls.hpp"
#include "ui/view.hpp"

#include <memory>

namespace tarvo_ui::theme {

void restyle_inputs(ui::App& app, const widget_kit::theme::AppTheme& theme)
{
    auto& list = app.default_global<Inputs>().inputs;
    // Taken out while the inputs restyle, so that their updates cannot touch the list.
    auto taken = std::move(list);
    // A moved-from vector is only promised to be valid, not empty; clearing it gives inputs made
    // during the updates a clean list to join.
    list.clear();
    std::erase_if(taken, [](const auto& weak) { return !weak.is_alive(); });
    for (const auto& weak : taken)
        weak.update(app,
            [&](widget_kit::kit::text_input::TextInput& input,
                ui::Context<widget_kit::kit::text_input::TextInput>& cx) {
                input.set_theme(theme, cx);
            });
    // The global is looked up afresh and whatever was registered during the updates is appended,
    // so no new input is lost. With three live inputs taken and one made meanwhile, the list ends
    // with four.
    auto& now = app.default_global<Inputs>().inputs;
    taken.insert(
        taken.end(), std::make_move_iterator(now.begin()), std::make_move_iterator(now.end()));
    now = std::move(taken);
}

} // namespace tarvo_ui::theme

namespace tarvo_ui::view::components {

namespace {

    // Shared by both creators: `multiline` also decides soft wrapping, and single-line inputs pass
    // 0 rows.
    ui::Entity<TextInput> make(ui::App& app, const AppTheme& theme, std::string_view placeholder,
        std::uint32_t rows, bool multiline)
    {
        widget_kit::kit::text_input::TextInputOptions options;
        options.placeholder = std::string(placeholder);
        options.rows = rows;
        options.multiline = multiline;
        options.read_only = false;
        options.soft_wrap = multiline;
        options.bare = true;
        auto input = app.new_entity<TextInput>([&](ui::Context<TextInput>& cx) {
            TextInput built = TextInput::from_options(options, cx);
            // Themed while being built, so the input does not wait for the next restyling pass to
            // get its colours.
            built.set_theme(theme, cx);
            return built;
        });
        // Registration is what lets a later theme change and the focus queries find this input;
        // one created elsewhere would be missed by them.
        app.default_global<tarvo_ui::theme::Inputs>().inputs.push_back(input.downgrade());
        return input;
    }

} // namespace

ui::Entity<TextInput> new_input(ui::App& app, const AppTheme& theme, std::string_view placeholder)
{
    return make(app, theme, placeholder, 0, false);
}

ui::Entity<TextInput> new_multiline_input(
    const AppTheme& theme, std::string_view placeholder, std::uint32_t rows, ui::App& app)
{
    return make(app, theme, placeholder, rows, true);
}

std::string input_text(ui::App& app, const ui::Entity<TextInput>& input)
{
    // An input that reports no text reads as an empty string, so callers cannot tell the two
    // apart.
    auto text = input.read(app).text();
    return text ? *text : std::string();
}

void set_input_text(ui::App& app, const ui::Entity<TextInput>& input, std::string text)
{
    input.update(
        app, [&](TextInput& in, ui::Context<TextInput>& cx) { in.set_text(std::move(text), cx); });
}

void set_input_masked(ui::App& app, const ui::Entity<TextInput>& input, bool masked)
{
    input.update(
        app, [&](TextInput& in, ui::Context<TextInput>& cx) { in.set_masked(masked, cx); });
}

// Clears only Enter and Escape; Up and Down stay set for a later take_input_signals. The two
// functions share the first two flags, so whichever runs first consumes them.
InputKeys take_input_keys(ui::App& app, const ui::Entity<TextInput>& input)
{
    return input.update(app, [](TextInput& in, ui::Context<TextInput>&) {
        InputKeys keys { in.submitted, in.escape_pressed };
        in.submitted = in.escape_pressed = false;
        return keys;
    });
}

InputSignals take_input_signals(ui::App& app, const ui::Entity<TextInput>& input)
{
    // Copying and clearing happen in one update, so a key press is reported to one caller once: a
    // second call straight after returns all false.
    return input.update(app, [](TextInput& in, ui::Context<TextInput>&) {
        InputSignals s { in.submitted, in.escape_pressed, in.up_pressed, in.down_pressed };
        in.submitted = in.escape_pressed = in.up_pressed = in.down_pressed = false;
        return s;
    });
}

ui::FocusHandle input_focus(ui::App& app, const ui::Entity<TextInput>& input)
{
    return input.read(app).focus_handle;
}

bool masked_input_focused(ui::App& app, const ui::Window& window)
{
    // The upgraded handle holds the input alive while its state is read; entries already gone are
    // skipped.
    for (const auto& weak : app.default_global<tarvo_ui::theme::Inputs>().inputs)
        if (auto input = weak.upgrade()) {
            const auto& state = input->read(app);
            if (state.masked && window.is_focused(state.focus_handle))
                return true;
        }
    return false;
}

std::optional<ui::Entity<TextInput>> focused_input(ui::App& app, const ui::Window& window)
{
    for (const auto& weak : app.default_global<tarvo_ui::theme::Inputs>().inputs)
        if (auto input = weak.upgrade())
            if (window.is_focused(input->read(app).focus_handle))
                return input;
    return std::nullopt;
}

// The height is a minimum, so a multi-line input can make the box taller. The text part takes the
// width left by the leading element and may shrink below its content.
ui::Div input_frame(
    const Look& look, const ui::Entity<TextInput>& input, std::optional<ui::AnyElement> leading)
{
    const auto& [theme, sz] = look;
    auto frame = ui::div()
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(sz(8))
                     .min_h(sz(32))
                     .px(sz(10))
                     .rounded(sz(8))
                     .bg(col(theme.surface.input))
                     .border(1)
                     .border_color(col(theme.stroke.control))
                     .text_size(sz(13))
                     .focus_when(
                         [input](const ui::Window& w, const ui::App& app) {
                             return w.is_focused(input.read(app).focus_handle);
                         },
                         focus_ring(theme));
    if (leading)
        frame.child(std::move(*leading));
    return std::move(frame).child(ui::div().flex_1().min_w(0).child(ui::AnyView(input)));
}

} // namespace tarvo_ui::view::components

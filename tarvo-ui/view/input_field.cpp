#include "tarvo-ui/view/input_field.hpp"

#include "ui/view.hpp"

namespace tarvo_ui::view {

Input make_input(ui::App& app, const widget_kit::theme::AppTheme& theme, std::string placeholder)
{
    return app.new_entity<TextInput>([&](ui::Context<TextInput>& cx) {
        widget_kit::kit::text_input::TextInputOptions options;
        options.placeholder = std::move(placeholder);
        options.bare = true;
        TextInput in = TextInput::from_options(options, cx);
        in.style = widget_kit::kit::text_input::TextInputStyle::from_theme(theme);
        return in;
    });
}

std::string input_text(ui::App& app, const Input& input)
{
    auto text = input.read(app).text();
    return text ? *text : std::string();
}

void set_input_text(ui::App& app, const Input& input, std::string text)
{
    input.update(
        app, [&](TextInput& in, ui::Context<TextInput>& cx) { in.set_text(std::move(text), cx); });
}

void set_input_masked(ui::App& app, const Input& input, bool masked)
{
    input.update(
        app, [&](TextInput& in, ui::Context<TextInput>& cx) { in.set_masked(masked, cx); });
}

void set_input_theme(ui::App& app, const Input& input, const widget_kit::theme::AppTheme& theme)
{
    input.update(app, [&](TextInput& in, ui::Context<TextInput>& cx) { in.set_theme(theme, cx); });
}

InputKeys take_input_keys(ui::App& app, const Input& input)
{
    return input.update(app, [](TextInput& in, ui::Context<TextInput>&) {
        InputKeys keys { in.submitted, in.escape_pressed };
        in.submitted = in.escape_pressed = false;
        return keys;
    });
}

ui::FocusHandle input_focus(ui::App& app, const Input& input)
{
    return input.read(app).focus_handle;
}

ui::AnyElement input_element(const Input& input)
{
    return ui::into_element(ui::AnyView(input));
}

} // namespace tarvo_ui::view

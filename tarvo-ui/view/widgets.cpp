/*
 * Builds the small elements of the main view, partly by handing over to the shared components and
 * partly from plain divs. Colours come from the theme passed in, and lengths sent through `px`
 * follow the zoom. Callers give a ClickFn, which has no click event, so the clickable builders
 * wrap it in a handler of the signature the element expects. No state is kept here: an element is
 * built, returned by value and finished by the caller.
 */
#include "tarvo-ui/view/widgets.hpp"

#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "ui/image_element.hpp"

namespace tarvo_ui::view::widgets {

using scale::px;

ui::Div caption(const AppTheme& t, std::string text)
{
    return components::caption(t, text);
}

ui::AnyElement icon(std::string path, ui::Hsla color, float size)
{
    return ui::into_element(components::icon(path, color, size));
}

ui::Div field_label(const AppTheme& t, std::string text)
{
    return components::field_label(t, text);
}

ui::Div input_frame(const AppTheme& t, const Input& input, std::optional<ui::AnyElement> leading)
{
    // `px` applies the zoom, so the minimum height of 32 becomes 48 at 150 %. The border is a bare
    // 1 and is not scaled here.
    auto frame = ui::div()
                     .flex()
                     .flex_row()
                     .items_center()
                     .min_h(px(32))
                     .rounded(px(8))
                     .px(px(10))
                     .gap(px(8))
                     .text_size(px(13))
                     .bg(col(t.surface.input))
                     .border(1)
                     .border_color(col(t.stroke.control));
    // Added before the input, because children are laid out in the order they are added.
    if (leading)
        frame.child(std::move(*leading));
    // A flex child does not normally shrink below its content; min_w(0) lifts that, so long text
    // stays inside the frame instead of widening it.
    return std::move(frame).child(ui::div().flex_1().min_w(0).child(input_element(input)));
}

ui::Div disabled_button(const AppTheme& t, std::string label)
{
    return components::disabled_button(t, label);
}

ui::Div button_base(std::string id, std::string label, ClickFn on_click)
{
    // No colours are set here; filled() adds them. The press stops at the button so that elements
    // behind it don't react to it as well.
    return ui::div()
        .id(std::move(id))
        .flex()
        .flex_row()
        .items_center()
        .justify_center()
        .gap(px(6))
        .h(px(30))
        .px(px(12))
        .rounded(px(8))
        .border(1)
        .cursor_pointer()
        .text_size(px(12.5F))
        .font_weight(500)
        .on_mouse_down(ui::MouseButton::Left,
            [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) { app.stop_propagation(); })
        .on_click([f = std::move(on_click)](
                      const ui::ClickEvent&, ui::Window& w, ui::App& app) { f(w, app); })
        .child(std::move(label));
}

namespace {

    ui::Div filled(std::string id, std::string label, ClickFn f, theme::Color fill,
        theme::Color text, theme::Color border, theme::Color hover)
    {
        // The hover colour is converted once and captured by value, because the style function
        // runs after this call's arguments are gone. Hovering changes the fill alone.
        return button_base(std::move(id), std::move(label), std::move(f))
            .bg(col(fill))
            .text_color(col(text))
            .border_color(col(border))
            .hover([h = col(hover)](ui::Style& s) { s.bg(h); });
    }

} // namespace

namespace {
    components::ClickHandler on_click_of(ClickFn f)
    {
        return
            [f = std::move(f)](const ui::ClickEvent&, ui::Window& w, ui::App& app) { f(w, app); };
    }
} // namespace

ui::Div primary_button(const AppTheme& t, std::string id, std::string label, ClickFn on_click)
{
    return components::button(t, std::move(id), label, false, on_click_of(std::move(on_click)));
}

ui::Div danger_button(const AppTheme& t, std::string id, std::string label, ClickFn on_click)
{
    auto k = theme::tints(t);
    return filled(std::move(id), std::move(label), std::move(on_click), k.danger_fill,
        k.danger_text, k.danger_border, k.danger_hover);
}

ui::Div cancel_button(const AppTheme& t, std::string id, ClickFn on_click)
{
    // `true` selects the quiet form, which primary_button() turns off with `false`.
    return components::button(t, std::move(id), "Cancel", true, on_click_of(std::move(on_click)));
}

ui::Div dialog_surface(const AppTheme& t, float width)
{
    return components::dialog_surface(t, width);
}

ui::Div menu_surface(const AppTheme& t)
{
    return components::menu_surface(t);
}

ui::Div scrim(std::string id, ClickFn on_click)
{
    // Absolute with inset 0, it covers its parent, and the flex centring places the dialog. The
    // panel from dialog_surface() keeps its own clicks, so a click inside the dialog does not run
    // `on_click`.
    return ui::div()
        .id(std::move(id))
        .absolute()
        .inset(0)
        .flex()
        .items_center()
        .justify_center()
        .bg(ui::rgba(0x0d0f12aa))
        .on_mouse_down(ui::MouseButton::Left,
            [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) { app.stop_propagation(); })
        .on_click([f = std::move(on_click)](
                      const ui::ClickEvent&, ui::Window& w, ui::App& app) { f(w, app); });
}

} // namespace tarvo_ui::view::widgets

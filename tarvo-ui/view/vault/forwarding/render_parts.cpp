/*
 * Provides the small elements and adapters that the forwarding page's builders put together. The
 * functions are stateless: sizes go through the scale in Look, colours end up as ui::Hsla, and
 * text handed in as a view is copied into the element where it is drawn directly. The interactive
 * pieces pass their action through one adapter, which drops the click details and tolerates an
 * empty action.
 */
#include "tarvo-ui/view/vault/forwarding/render_parts.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/controls.hpp"

namespace tarvo_ui::view::vault::forwarding::parts {

using components::col;

ClickHandler on(Action action)
{
    return [action = std::move(action)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
        if (action)
            action(app);
    };
}

// The text is parsed by the theme's function of the same name, and col turns the result into the
// colour type the elements take.
ui::Hsla hex(std::string_view text)
{
    return col(tarvo_ui::theme::hex(text));
}

// Works on its own copy, so the caller's colour keeps its alpha. The value is stored as given,
// without clamping.
ui::Hsla with_alpha(ui::Hsla c, float a)
{
    c.a = a;
    return c;
}

ui::Div dot(const Look& look, float side, ui::Hsla fill)
{
    // Equal sides with full rounding make the circle, and flex_none keeps a crowded row from
    // squeezing it into an oval.
    return ui::div().w(look.sz(side)).h(look.sz(side)).flex_none().rounded_full().bg(fill);
}

ui::Div mono_text(const Look& look, std::string_view text, float size, ui::Hsla color)
{
    return ui::div()
        .font_family(components::MONO_FAMILY)
        .text_size(look.sz(size))
        .text_color(color)
        .child(std::string(text));
}

// Draws the state it is given and does not flip it: the action has to change the state behind
// on_state, and the next drawing then moves the knob. Pass an index when several switches share
// id_name, so that their ids differ.
ui::Div toggle_switch(const Look& look, std::string_view id_name, std::optional<std::int64_t> index,
    bool on_state, Action action)
{
    const auto& [theme, sz] = look;
    const auto tints = tarvo_ui::theme::tints(theme);
    ui::ElementId id
        = index ? ui::ElementId(std::string(id_name), *index) : ui::ElementId(std::string(id_name));
    return ui::div()
        .id(std::move(id))
        .flex()
        .flex_row()
        .items_center()
        .w(sz(34))
        .h(sz(18))
        .p(sz(2))
        .flex_none()
        .rounded_full()
        .cursor_pointer()
        // Tab reaches it, and Space or Return turns it, as any other control.
        .tab_stop()
        .focus(components::focus_ring(theme))
        .bg(on_state ? col(tints.toggle_fill) : col(theme.stroke.control))
        .when(on_state, [](ui::Div d) { return std::move(d).justify_end(); })
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(on(std::move(action)))
        .child(ui::div().w(sz(14)).h(sz(14)).rounded_full().bg(
            on_state ? col(tints.toggle_knob) : col(theme.foreground.secondary)));
}

ui::Div labelled(const Look& look, std::string_view caption, ui::AnyElement control)
{
    return ui::div()
        .flex()
        .flex_col()
        .gap(look.sz(5))
        .child(components::caption(look, caption))
        .child(std::move(control));
}

ui::Div square_button(const Look& look, std::string id, std::string_view icon, Action action)
{
    const auto& [theme, sz] = look;
    // The id is what tells two of these buttons apart, so it must be unique among the elements
    // beside it.
    return ui::div()
        .id(std::move(id))
        .w(sz(28))
        .h(sz(28))
        .flex()
        .items_center()
        .justify_center()
        .rounded(sz(7))
        .cursor_pointer()
        .flex_none()
        .text_color(col(theme.foreground.secondary))
        .hover([h = col(theme.interaction.hover_background), p = col(theme.foreground.primary)](
                   ui::Style& s) {
            s.bg(h);
            s.text_color(p);
        })
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(on(std::move(action)))
        .child(components::icon(look, icon, col(theme.foreground.secondary), 14));
}

} // namespace tarvo_ui::view::vault::forwarding::parts

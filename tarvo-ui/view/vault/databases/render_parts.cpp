// The small pieces the Databases page's list, engine picker and inspector draw with.

#include "tarvo-ui/view/vault/databases/render_parts.hpp"

#include "tarvo-ui/theme/window_theme.hpp"

#include <cmath>

namespace tarvo_ui::view::vault::databases::parts {

using components::col;

// Adapts an action that takes only the app to the click handler signature, dropping the event and
// the window. The handler owns the action by move, so it stays valid after the builder that passed
// it has returned. The template overload in the header does the same for actions that also take a
// value.
components::ClickHandler on(Action action)
{
    return [action = std::move(action)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
        // An empty action makes the click do nothing, so builders can pass one on without testing
        // it first.
        if (action)
            action(app);
    };
}

ui::Hsla hex(std::string_view text)
{
    // The inner call has to stay qualified: a bare `hex` here would resolve to this very function
    // and not to the theme's parser.
    return col(tarvo_ui::theme::hex(text));
}

// Replaces the alpha and does not scale it: a colour at 0.5 given 0.2 comes back at 0.2, not 0.1.
// The colour is taken by value, so the caller's own copy is untouched.
ui::Hsla with_alpha(ui::Hsla c, float a)
{
    c.a = a;
    return c;
}

// `size` is the unscaled design size; `look.sz` applies the scale here, so callers must not scale
// it themselves. The text is copied into the element, so the view only has to live through the
// call. Unlike `line`, it does not truncate.
ui::Div mono_text(const Look& look, std::string_view text, float size, ui::Hsla color)
{
    return ui::div()
        .font_family(components::MONO_FAMILY)
        .text_size(look.sz(size))
        .text_color(color)
        .child(std::string(text));
}

ui::Div line(const Look& look, std::string_view text, float size, ui::Hsla color)
{
    // A flex item does not shrink below its content's width by default; `min_w(0)` lifts that
    // limit, and without it long text would push its neighbours away before being truncated.
    return ui::div()
        .min_w(0)
        .text_size(look.sz(size))
        .text_color(color)
        .truncate()
        .child(std::string(text));
}

/// The engine's square badge: its letters in its colour on a faint fill of that colour.
ui::Div engine_badge(const Look& look, DbEngine engine, float side)
{
    // The corner radius follows the side, so badges of different sizes keep one shape: a side of
    // 34 gives 0.26 * 34 = 8.84 before scaling.
    return components::engine_tile(look, engine, side).rounded(look.sz(0.26F * side));
}

ui::Div square_button(const Look& look, std::string id, std::string_view icon, bool active,
    float icon_size, Action action)
{
    const auto& [theme, sz] = look;
    // An active button permanently wears the fill that others get only on hover, so hovering it
    // changes nothing; the stronger icon colour also marks it. `flex_none` keeps the square from
    // being squeezed in a narrow row.
    return ui::div()
        .id(std::move(id))
        .w(sz(28))
        .h(sz(28))
        .flex()
        .flex_none()
        .items_center()
        .justify_center()
        .rounded(sz(7))
        .cursor_pointer()
        .when(active,
            [bg = col(theme.interaction.hover_background)](
                ui::Div d) { return std::move(d).bg(bg); })
        .hover([h = col(theme.interaction.hover_background)](ui::Style& s) { s.bg(h); })
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(on(std::move(action)))
        .child(components::icon(look, icon,
            active ? col(theme.foreground.primary) : col(theme.foreground.secondary), icon_size));
}

ui::Div swatch(const Look& look, float side, float radius, ui::Hsla fill)
{
    return ui::div()
        .w(look.sz(side))
        .h(look.sz(side))
        .flex_none()
        .rounded(look.sz(radius))
        .bg(fill);
}

/// The line above a section: fold chevron, colour swatch, title, count and a rule.
ui::Div section_heading(const Look& look, std::string_view color, std::string_view title,
    std::size_t count, std::optional<bool> folded)
{
    const auto& [theme, sz] = look;
    const auto tints = tarvo_ui::theme::tints(theme);
    auto d = ui::div().flex().flex_row().items_center().gap(sz(9)).h(sz(24));
    // Tests whether a fold state was given, not its value: no value draws no chevron, false draws
    // the one pointing down, true the one pointing right.
    if (folded)
        d.child(
            components::icon(look, *folded ? "icons/chevron_right.svg" : "icons/chevron_down.svg",
                col(theme.foreground.placeholder), 10));
    // The last child is the rule: it takes whatever width the others leave and can shrink to
    // nothing. Its height of 1 is not scaled, so it stays a thin line at larger sizes.
    return std::move(d)
        .child(swatch(look, 9, 3, hex(color)))
        .child(ui::div()
                   .text_size(sz(13))
                   .font_weight(600)
                   .text_color(col(theme.foreground.primary))
                   .child(std::string(title)))
        .child(mono_text(look, std::to_string(count), 11, col(tints.muted_text)))
        .child(ui::div().flex_1().min_w(0).h(1).bg(col(theme.stroke.default_)));
}

/// Tiles in equal columns: 3 before the first measurement, else as many 240-wide tiles as
/// fit; the last line is padded so its tiles keep the column width.
ui::Div tile_grid(const Look& look, std::vector<ui::Div> tiles, float width)
{
    const auto& sz = look.sz;
    // The loop below advances by this number, so it must be at least 1 for the loop to end.
    const std::size_t columns = dbs::tile_columns(width, sz.factor);
    auto grid = ui::div().flex().flex_col().gap(sz(8));
    // Each pass builds one row. With 7 tiles and 3 columns the rows start at 0, 3 and 6, and the
    // last holds one tile and two empty cells. No tiles give a grid without rows.
    for (std::size_t at = 0; at < tiles.size(); at += columns) {
        auto row = ui::div().flex().flex_row().gap(sz(8));
        for (std::size_t i = at; i < at + columns; ++i) {
            // A zero basis with equal growth shares the row evenly whatever the tiles contain;
            // `min_w(0)` stops a long name from widening its column.
            auto cell = ui::div().flex_1().flex_basis(0).min_w(0);
            if (i < tiles.size())
                cell.child(std::move(tiles[i]));
            row.child(std::move(cell));
        }
        grid.child(std::move(row));
    }
    return grid;
}

/// Writes the laid-out width of its child into the cell and redraws when it moved.
ui::Div measured(const std::shared_ptr<float>& cell, ui::Div child)
{
    return ui::div()
        .w_full()
        .child(std::move(child))
        .on_children_prepainted(
            [cell](std::span<const ui::Bounds> bounds, ui::Window& window, ui::App&) {
                // The callback holds its own reference to the cell, so the cell outlives the
                // builder's data. Without a cell nothing is measured and the child is just drawn.
                if (bounds.empty() || !cell)
                    return;
                // The half-unit tolerance keeps rounding noise from causing redraw after redraw: 0
                // to 800 is stored, 800 to 800.3 is ignored.
                if (std::fabs(bounds.front().size.width - *cell) > 0.5F) {
                    *cell = bounds.front().size.width;
                    // The current frame was already built from the old width, so only another
                    // frame can lay out with the new one.
                    window.refresh();
                }
            });
}

ui::Div empty_card(const Look& look, std::string_view title, std::string_view text)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .flex()
        .flex_col()
        .items_center()
        .gap(sz(8))
        .py(sz(56))
        .rounded(sz(10))
        .border(1)
        .border_color(col(theme.stroke.default_))
        .child(ui::div()
                   .text_size(sz(14))
                   .font_weight(500)
                   .text_color(col(theme.foreground.primary))
                   .child(std::string(title)))
        .child(ui::div()
                   .text_size(sz(12.5F))
                   .text_color(col(theme.foreground.secondary))
                   .child(std::string(text)));
}

ui::Div search_field(const Look& look, const ui::Entity<TextInput>* input, std::string_view count,
    std::string_view badge)
{
    const auto& [theme, sz] = look;
    const auto tints = tarvo_ui::theme::tints(theme);
    // Without an input there is nothing to frame, so an empty element is returned and the caller
    // needs no test of its own.
    if (!input)
        return ui::div();
    auto frame = components::input_frame(look, *input,
        ui::into_element(
            components::icon(look, "icons/search.svg", col(theme.foreground.placeholder), 15)))
                     .h(sz(40))
                     .rounded(sz(9))
                     .pl(sz(14))
                     .pr(sz(12))
                     .gap(sz(10))
                     .text_size(sz(13.5F));
    // Count and badge are each left out when empty, so no blank box or stray gap appears. Both are
    // `flex_none`, which keeps them at full width.
    if (!count.empty())
        frame.child(mono_text(look, count, 11.5F, col(tints.muted_text)).flex_none());
    if (!badge.empty())
        frame.child(ui::div()
                        .flex()
                        .flex_none()
                        .items_center()
                        .h(sz(20))
                        .px(sz(6))
                        .rounded(sz(5))
                        .border(1)
                        .border_color(col(theme.stroke.control))
                        .child(mono_text(look, badge, 11, col(theme.foreground.secondary))));
    return frame;
}

/// The 30 by 18 on/off switch; the row it sits in takes the click.
ui::Div switch_look(const Look& look, bool on_state)
{
    const auto& [theme, sz] = look;
    const auto tints = tarvo_ui::theme::tints(theme);
    // The padding of 2 on each side leaves 26 by 14 inside, so the knob of 14 fills the height and
    // has 12 to travel. The position comes from justification alone: the start when off, the end
    // when on.
    return ui::div()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .w(sz(30))
        .h(sz(18))
        .p(sz(2))
        .rounded_full()
        .bg(on_state ? col(tints.toggle_fill) : col(theme.stroke.control))
        .when(on_state, [](ui::Div d) { return std::move(d).justify_end(); })
        .child(ui::div().w(sz(14)).h(sz(14)).rounded_full().bg(
            on_state ? col(tints.toggle_knob) : col(theme.foreground.secondary)));
}

ui::Div switch_row(const Look& look, std::string id, std::string_view title,
    std::string_view caption, float line_gap, bool on_state, Action toggle)
{
    const auto& [theme, sz] = look;
    // The border is there from the start but transparent, so giving it a colour later changes no
    // sizes. The row keeps no state: it draws `on_state`, and `toggle` has to change the value
    // behind it.
    return ui::div()
        .id(std::move(id))
        .tab_stop()
        .flex()
        .flex_row()
        .items_center()
        .gap(sz(10))
        .rounded(sz(7))
        .border(1)
        .border_color(ui::transparent_black())
        .focus(components::focus_ring(theme))
        .cursor_pointer()
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(on(std::move(toggle)))
        .child(ui::div()
                   .flex_1()
                   .min_w(0)
                   .flex()
                   .flex_col()
                   .gap(sz(line_gap))
                   .child(ui::div()
                              .text_size(sz(13))
                              .text_color(col(theme.foreground.primary))
                              .child(std::string(title)))
                   .child(ui::div()
                              .text_size(sz(11.5F))
                              .line_height(sz(16))
                              .text_color(col(theme.foreground.secondary))
                              .child(std::string(caption))))
        .child(switch_look(look, on_state));
}

} // namespace tarvo_ui::view::vault::databases::parts

/*
 * Turns footer data into a row of elements in one of two layouts: an inspector row whose buttons
 * may share the width, or a dialog row with a message slot ahead of the buttons. dialog_footer
 * hands each button to footer_button, which returns either the inert look or a pressable button
 * coloured by its kind. Both take their data by value and move the strings and handlers out of it,
 * so nothing may read a button or message after it has been handed on.
 */
#include "tarvo-ui/view/components/footer.hpp"

#include "tarvo-ui/theme/window_theme.hpp"

namespace tarvo_ui::view::components {

namespace {

    struct Colours {
        ui::Hsla background;
        ui::Hsla text;
        ui::Hsla border;
        ui::Hsla hover;
    };

    // Secondary has no fill until hovered and reads the theme directly; the other two kinds use
    // the tints derived from it.
    Colours colours_of(const AppTheme& theme, FooterButtonKind kind)
    {
        const auto tints = tarvo_ui::theme::tints(theme);
        switch (kind) {
        case FooterButtonKind::Secondary:
            return { ui::transparent_black(), col(theme.foreground.primary),
                col(theme.stroke.control), col(theme.interaction.hover_background) };
        case FooterButtonKind::Primary:
            return { col(tints.primary_fill), col(tints.primary_text), col(tints.primary_border),
                col(tints.primary_hover) };
        case FooterButtonKind::Danger:
            return { col(tints.danger_fill), col(tints.danger_text), col(tints.danger_border),
                col(tints.danger_hover) };
        }
        // Reached only by a value outside the enumerators, since every case returns.
        return {};
    }

} // namespace

ui::Div footer_button(const Look& look, FooterButton button, FooterButtonSize size)
{
    const auto& [theme, sz] = look;
    const bool large = size == FooterButtonSize::Large;
    // Leaves before the id, listeners and tab stop are set, so the handler and hint of a disabled
    // button are dropped. disabled_button is not told the size, hence the large measures set here.
    if (button.availability == Availability::Disabled) {
        auto inert = disabled_button(look, button.label);
        if (large)
            inert.h(sz(32)).px(sz(14));
        return inert;
    }
    const Colours c = colours_of(theme, button.kind);
    auto b = ui::div()
                 .id(std::move(button.id))
                 .flex()
                 .flex_row()
                 .items_center()
                 .justify_center()
                 .gap(sz(6))
                 .h(sz(large ? 32 : 30))
                 .px(sz(large ? 14 : 12))
                 .rounded(sz(8))
                 .cursor_pointer()
                 .text_size(sz(12.5F))
                 .font_weight(500)
                 .bg(c.background)
                 .text_color(c.text)
                 .border(1)
                 .border_color(c.border)
                 .hover([h = c.hover](ui::Style& s) { s.bg(h); })
                 .on_mouse_down(ui::MouseButton::Left,
                     [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                         // Keeps the press from also reaching mouse listeners on the elements
                         // around the button.
                         app.stop_propagation();
                     })
                 .child(std::move(button.label));
    if (button.on_click)
        b.on_click(std::move(button.on_click));
    b.tab_stop().focus(focus_ring(theme));
    // Only the opacity changes: the click handler and tab stop set above stay in force.
    if (button.availability == Availability::Dimmed)
        b.opacity(0.5F);
    if (!button.hint.empty())
        b.child(ui::div().text_size(sz(10.5F)).opacity(0.7F).text_color(c.text).child(
            std::move(button.hint)));
    return b;
}

ui::Div dialog_footer(const Look& look, DialogFooter footer)
{
    const auto& [theme, sz] = look;
    auto row = ui::div().flex().flex_row().flex_none();
    if (footer.divider)
        row.border_t(1).border_color(col(theme.stroke.default_));
    if (footer.place == FooterPlace::Inspector) {
        row.gap(sz(8)).p(sz(14));
        for (auto& b : footer.buttons) {
            // Read before the button is moved into footer_button.
            const bool grows = b.grows;
            auto button = footer_button(look, std::move(b), footer.size);
            if (grows)
                button.flex_1().min_w(0);
            else
                button.flex_none();
            row.child(std::move(button));
        }
        return row;
    }
    const bool wide = footer.place == FooterPlace::WideDialog;
    row.items_center().gap(sz(wide ? 10 : 8)).h(sz(wide ? 58 : 56)).px(sz(wide ? 20 : 16));
    // Added even without a message: as the only growing child it pushes the buttons to the right
    // end.
    auto left = ui::div().flex_1();
    if (footer.message) {
        auto& m = *footer.message;
        if (!m.id.empty())
            left.id(std::move(m.id));
        left.min_w(0).overflow_hidden();
        // At size 12.5 and 100 % zoom a line is 16.5 px high and the box at most 33 px, exactly
        // two lines.
        if (m.wrap)
            left.line_height(ui::px(sz(m.size + 4))).max_h(sz(2 * (m.size + 4)));
        else
            left.whitespace_nowrap().text_ellipsis();
        left.text_size(sz(m.size)).text_color(m.colour).child(std::move(m.text));
    }
    row.child(std::move(left));
    for (auto& b : footer.buttons)
        row.child(footer_button(look, std::move(b), footer.size));
    return row;
}

} // namespace tarvo_ui::view::components

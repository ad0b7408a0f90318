/*
 * Builds the raised and floating surfaces of the window: pills, menus, dialogs with their
 * backdrop, cards, a scrolling column and tooltips. Most functions return a styled, still open Div
 * to which the caller adds children. Lengths go through the zoom, while borders and shadows keep
 * their pixel size. Tooltips take a longer path: tooltip joins the text and returns a builder, and
 * each run of that builder makes a Tooltip entity whose render draws the box.
 */
#include "tarvo-ui/view/components/surfaces.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"

namespace tarvo_ui::view::components {

// Two layers of black at a tenth opacity; without a Look there is no zoom here, so they look the
// same at 100 % and 150 %.
std::vector<ui::BoxShadow> large_shadow()
{
    const ui::Hsla shade = ui::black().alpha(0.1F);
    return { { { 0, 10 }, 15, -3, shade }, { { 0, 4 }, 6, -4, shade } };
}

std::vector<ui::BoxShadow> medium_shadow()
{
    const ui::Hsla shade = ui::black().alpha(0.1F);
    return { { { 0, 4 }, 6, -1, shade }, { { 0, 2 }, 4, -2, shade } };
}

ui::Div drag_pill(const Look& look, std::string label)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(sz(8))
        .h(sz(30))
        .px(sz(10))
        .rounded(sz(8))
        .bg(col(theme.surface.raised))
        .border(1)
        .border_color(col(theme.accent.solid))
        .shadow(large_shadow())
        .font_family("IBM Plex Sans")
        .text_size(sz(12.5F))
        .text_color(col(theme.foreground.emphasis))
        .whitespace_nowrap()
        .child(icon(look, "icons/columns.svg", col(theme.accent.foreground), 13))
        .child(std::move(label));
}

// Holds no content of its own; the caller picks the height as a design length and adds the
// children.
ui::Div drop_pill(const Look& look, float height)
{
    const auto& [theme, sz] = look;
    const auto t = tarvo_ui::theme::tints(theme);
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(sz(9))
        .h(sz(height))
        .px(sz(14))
        .rounded(sz(8))
        .bg(col(t.card_fill))
        .border(1)
        .border_color(col(t.pill_border))
        .font_family("IBM Plex Sans")
        .text_size(sz(12.5F))
        .text_color(col(theme.foreground.primary))
        .whitespace_nowrap();
}

ui::Div menu_surface(const Look& look)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .flex()
        .flex_col()
        .gap(sz(2))
        .p(sz(4))
        .rounded(sz(9))
        .bg(col(theme.surface.raised))
        .border(1)
        .border_color(col(theme.stroke.control))
        .shadow(large_shadow())
        .menu({});
}

// The panel plus a focus scope with the theme's ring; call dialog_panel directly where that scope
// is not wanted.
ui::Div dialog_surface(const Look& look, float width)
{
    return dialog_panel(look, width).focus_scope(focus_ring(look.theme));
}

// The id is fixed, so two panels under the same parent would share it. The panel handles the left
// press and the click itself, because a scrim around it listens for the same two events and runs
// its own action on the click.
ui::Div dialog_panel(const Look& look, float width)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .id("dialog_surface")
        .w(sz(width))
        .flex()
        .flex_col()
        .rounded(sz(12))
        .bg(col(theme.surface.panel))
        .border(1)
        .border_color(col(theme.stroke.control))
        .shadow(large_shadow())
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(stop_click);
}

// Covers its containing element and centres its child, so a dialog passed as the child needs no
// position of its own.
ui::Div scrim(std::string id, ClickHandler on_click)
{
    return ui::div()
        .id(std::move(id))
        .absolute()
        .inset(0)
        .flex()
        .items_center()
        .justify_center()
        .bg(ui::rgba(0x0d0f12aa))
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(std::move(on_click));
}

ui::Div card(const Look& look, ui::ElementId id, bool selected)
{
    const auto& [theme, sz] = look;
    const auto tints = tarvo_ui::theme::tints(theme);
    // Copied out as a plain colour so that the hover closure does not refer to the theme. Hovering
    // replaces only the fill; the border still tells a selected card from the others.
    const ui::Hsla hover = col(theme.interaction.selected_background);
    return ui::div()
        .id(std::move(id))
        .rounded(sz(9))
        .cursor_pointer()
        .border(1)
        .bg(col(selected ? tints.choice_fill : tints.card_fill))
        .border_color(selected ? col(tints.accent_outline) : col(theme.stroke.default_))
        .hover([hover](ui::Style& s) { s.bg(hover); });
}

// Without the zero minimum height the column would grow to its content's height and have nothing
// to scroll.
ui::Div scroll_column(ui::ElementId id)
{
    return ui::div().id(std::move(id)).flex_1().min_h(0).overflow_y_scroll();
}

ui::AnyElement Tooltip::render(ui::Window&, ui::Context<Tooltip>&)
{
    // A long text (an error, a note naming files) wraps in a box that fits the window.
    if (text.size() > TOOLTIP_ONE_LINE_BYTES)
        return ui::into_element(ui::div()
                                    .w(sz(TOOLTIP_WRAP_WIDTH))
                                    .px(sz(9))
                                    .py(sz(5))
                                    .rounded(sz(6))
                                    .bg(col(theme.tooltip.background))
                                    .border(1)
                                    .border_color(col(theme.stroke.control))
                                    .shadow(medium_shadow())
                                    .text_size(sz(11.5F))
                                    .text_color(col(theme.tooltip.foreground))
                                    .child(text));
    return ui::into_element(ui::div()
                                .px(sz(9))
                                .py(sz(5))
                                .rounded(sz(6))
                                .bg(col(theme.tooltip.background))
                                .border(1)
                                .border_color(col(theme.stroke.control))
                                .shadow(medium_shadow())
                                .text_size(sz(11.5F))
                                .text_color(col(theme.tooltip.foreground))
                                .whitespace_nowrap()
                                .child(text));
}

std::string tooltip_text(std::string_view text, const std::optional<std::string>& shortcut)
{
    std::string out(text);
    // "Copy" with "Ctrl+C" gives "Copy · Ctrl+C"; a missing or empty shortcut leaves the text
    // alone, with no trailing dot.
    if (shortcut && !shortcut->empty()) {
        out += " \u00b7 ";
        out += *shortcut;
    }
    return out;
}

TooltipBuilder tooltip(const Look& look, std::string_view text, std::optional<std::string> shortcut)
{
    // The builder runs after this call has returned, so it keeps its own copy of the theme, the
    // zoom and the finished label instead of referring to `look` or `text`. The copies are fixed
    // at this point: a later theme or zoom change shows only in a builder made after it.
    return [theme = look.theme, sz = look.sz, label = tooltip_text(text, shortcut)](
               ui::Window&, ui::App& app) -> ui::AnyView {
        return app.new_entity<Tooltip>(Tooltip { theme, sz, label });
    };
}

} // namespace tarvo_ui::view::components

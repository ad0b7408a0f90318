/*
 * Builds the toolbar of the forwarding view: a button for new rules, a filter button with a
 * drop-down group picker, one chip per listed group, a clear button, the grouping switch and the
 * inspector toggle. Nothing is stored here; what is drawn comes from FiltersData, and clicks leave
 * through the callbacks in FiltersActions. A group's chip and its picker row call the same toggle
 * with the same kind of id, so both are views of one selection. A click changes the bar only once
 * the caller renders it again with new data.
 */
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/forwarding/render.hpp"
#include "tarvo-ui/view/vault/forwarding/render_parts.hpp"
#include "ui/overlay.hpp"

namespace tarvo_ui::view::vault::forwarding {

using components::col;
using namespace parts;

namespace {

    // Adds styling only and passes the element through by value, so the caller sets the id and tab
    // stop before the call and attaches the click handling after it.
    ui::Div outline_look(const Look& look, ui::Div d)
    {
        const auto& [theme, sz] = look;
        return std::move(d)
            .flex()
            .flex_row()
            .items_center()
            .justify_center()
            .gap(sz(6))
            .h(sz(30))
            .px(sz(12))
            .rounded(sz(8))
            .cursor_pointer()
            .text_size(sz(12.5F))
            .font_weight(500)
            .text_color(col(theme.foreground.primary))
            .border(1)
            .border_color(col(theme.stroke.control))
            .hover([h = col(theme.interaction.hover_background)](ui::Style& s) { s.bg(h); });
    }

    // Returns just the menu surface; where it sits on screen is decided by the caller. Its
    // children are added from top to bottom: search box, rows or an empty message, then the key
    // hints.
    ui::Div render_picker(const Look& look, const FiltersData& d, const FiltersActions& a)
    {
        const auto& [theme, sz] = look;
        // The dismiss callback is copied into the handler, which outlives this call, and is tested
        // before use, so a caller may leave it unset. The same pattern is used for the other
        // callbacks here.
        auto surface
            = components::menu_surface(look)
                  .id("fwd_picker")
                  .w(sz(280))
                  .on_mouse_down_out([dismiss = a.dismiss_picker](
                                         const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                      if (dismiss)
                          dismiss(app);
                  });
        // The search box is optional. Without a query input the rows simply start at the top of
        // the menu.
        if (d.group_query)
            surface.child(components::input_frame(look, *d.group_query,
                ui::into_element(components::icon(
                    look, "icons/search.svg", col(theme.foreground.placeholder), 13)))
                              .min_h(sz(30))
                              .mb(sz(4)));
        // The highlight is a position in picker_rows, not a group id, so whoever changes the rows
        // has to keep it in step. If it matches no index, no row is marked. Element ids are
        // positional too, but the click handler carries a copy of the group's own id, so a click
        // reports the group that was drawn in that row.
        for (std::size_t i = 0; i < d.picker_rows.size(); ++i) {
            const auto& g = d.picker_rows[i];
            auto row = ui::div()
                           .id(ui::ElementId("fwd_picker_row", static_cast<std::int64_t>(i)))
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(sz(10))
                           .h(sz(32))
                           .px(sz(10))
                           .rounded(sz(6))
                           .cursor_pointer()
                           .text_size(sz(13))
                           .text_color(col(theme.foreground.primary))
                           .when(d.highlight == i,
                               [bg = col(theme.interaction.selected_background)](
                                   ui::Div r) { return std::move(r).bg(bg); })
                           .hover([bg = col(theme.interaction.selected_background)](
                                      ui::Style& s) { s.bg(bg); })
                           .on_mouse_down(ui::MouseButton::Left, stop_press)
                           .on_click([toggle = a.toggle_group, id = g.id](
                                         const ui::ClickEvent&, ui::Window&, ui::App& app) {
                               if (toggle)
                                   toggle(app, id);
                           })
                           .child(dot(look, 8, hex(g.color)))
                           .child(ui::div().flex_1().min_w(0).truncate().child(g.name))
                           .child(chrome::mono(look, std::to_string(g.count)));
            // The check mark is appended after the count and no space is reserved for it, so the
            // count of a chosen row sits further left than that of an unchosen one.
            if (g.chosen)
                row.child(
                    components::icon(look, "icons/check.svg", col(theme.accent.foreground), 13));
            surface.child(std::move(row));
        }
        // An empty list has two causes, told apart by vault_has_rules: with rules present the
        // groups were narrowed down to nothing, otherwise there is nothing to group yet.
        if (d.picker_rows.empty())
            surface.child(ui::div().px(sz(10)).py(sz(6)).child(components::caption(
                look, d.vault_has_rules ? "No groups match." : "No rules yet.")));
        // The hints show up, down, return and escape as plain text, and this function binds no
        // keys. If the picker's keys change elsewhere, this string has to be changed by hand.
        surface.child(
            ui::div()
                .px(sz(10))
                .py(sz(6))
                .border_t(1)
                .border_color(col(theme.stroke.default_))
                .child(chrome::mono(look, "\u2191\u2193 move   \u21b5 toggle   esc close")));
        return surface;
    }

} // namespace

// The order of the child calls is the order from left to right. Everything before the flexible
// spacer is packed to the left, and what follows it ends up at the right edge.
ui::Div render_filters(const Look& look, const FiltersData& d, const FiltersActions& a)
{
    const auto& [theme, sz] = look;
    auto bar = ui::div()
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(sz(8))
                   .h(sz(44))
                   .px(sz(14))
                   .flex_none()
                   .border_b(1)
                   .border_color(col(theme.stroke.default_));
    // The buttons keep their width; the hint gives way to them with an ellipsis.
    bar.child(
        components::button(look, "fwd_new", "New forwarding", false, on(a.new_rule)).flex_none());
    auto filter = outline_look(look, ui::div().id("fwd_filter").tab_stop())
                      .on_mouse_down(ui::MouseButton::Left, stop_press)
                      .on_click(on(a.toggle_picker))
                      .child("Filter")
                      .child(components::icon(
                          look, "icons/filter.svg", col(theme.foreground.secondary), 12));
    // The shortcut hint is left out when no chord is given, so the button shrinks to its text and
    // icon.
    if (!d.filter_chord.empty())
        filter.child(chrome::mono(look, d.filter_chord));
    // The relative wrapper gives the picker a parent that sits exactly around the filter button,
    // so the menu follows the button wherever the bar places it.
    auto wrapper = ui::div().relative().flex_none().child(std::move(filter));
    // The offset of 34 is the button height of 30 plus a gap of 4; a change to the height in
    // outline_look must be repeated here. Deferred drawing paints the menu after the normal
    // content, so it is not covered by elements that come later in the tree, and the fit mode
    // keeps it inside the window near an edge.
    if (d.picker_open)
        wrapper.child(ui::deferred(ui::anchored()
                                       .offset({ 0, sz(34) })
                                       .fit(ui::Fit::SnapToWindowWithMargin)
                                       .child(render_picker(look, d, a)))
                          .priority(2));
    // The wrapper is moved into the bar, so the picker has to be attached before this point.
    bar.child(std::move(wrapper));
    // Chips and picker rows come from separate lists, so a group may be in one and not in the
    // other. Here too the id is positional while the handler keeps a copy of the group's id.
    for (std::size_t i = 0; i < d.chips.size(); ++i) {
        const auto& g = d.chips[i];
        // The group's colour is used for the dot in either state; a chosen chip also takes it for
        // the border and, at 12% alpha, for the background.
        const ui::Hsla c = hex(g.color);
        bar.child(
            ui::div()
                .id(ui::ElementId("fwd_chip", static_cast<std::int64_t>(i)))
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(6))
                .h(sz(24))
                .px(sz(9))
                .rounded(sz(7))
                .cursor_pointer()
                .text_size(sz(12))
                .border(1)
                .text_color(
                    g.chosen ? col(theme.foreground.emphasis) : col(theme.foreground.secondary))
                .border_color(g.chosen ? c : col(theme.stroke.control))
                .when(g.chosen,
                    [c](ui::Div chip) { return std::move(chip).bg(with_alpha(c, 0.12F)); })
                .hover([e = col(theme.foreground.emphasis)](ui::Style& s) { s.text_color(e); })
                .on_mouse_down(ui::MouseButton::Left, stop_press)
                .on_click([toggle = a.toggle_group, id = g.id](
                              const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (toggle)
                        toggle(app, id);
                })
                .child(dot(look, 7, c))
                .child(fmt::format("{} {}", g.name, g.count)));
    }
    // The hint takes the place of the chips, so the bar never shows both.
    if (d.chips.empty())
        bar.child(components::caption(look, "Rules take their group from the host they go through.")
                      .min_w(0)
                      .truncate());
    // This button exists only while some filter is active. Height, padding and the border width of
    // 1 match outline_look, so it lines up with the filter button even though its border colour is
    // a default-made value.
    if (d.any_filter)
        bar.child(
            ui::div()
                .id("fwd_filter_clear")
                .flex()
                .flex_row()
                .items_center()
                .justify_center()
                .gap(sz(6))
                .h(sz(30))
                .px(sz(12))
                .rounded(sz(8))
                .cursor_pointer()
                .text_size(sz(12.5F))
                .font_weight(500)
                .text_color(col(theme.foreground.secondary))
                .border(1)
                .border_color(ui::Hsla {})
                .hover([h = col(theme.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                .on_mouse_down(ui::MouseButton::Left, stop_press)
                .on_click(on(a.clear))
                .child("Clear"));
    // An empty element that takes all the spare width and so pushes the remaining controls to the
    // right.
    bar.child(ui::div().flex_1().min_w(0));
    // Each segment's handler captures its own copy of the callback. The boolean passed is the
    // wanted value of by_direction: false for vault groups, true for direction. Both selected
    // flags derive from that one field, so exactly one segment is marked.
    auto by = a.group_by;
    bar.child(ui::div()
                  .flex()
                  .flex_row()
                  .items_center()
                  .flex_none()
                  .whitespace_nowrap()
                  .gap(sz(8))
                  .child(components::caption(look, "Group by"))
                  .child(components::segmented(look, "fwd_grouping",
                      { { "Vault group",
                            [by](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                                if (by)
                                    by(app, false);
                            },
                            !d.by_direction },
                          { "Direction",
                              [by](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                                  if (by)
                                      by(app, true);
                              },
                              d.by_direction } })));
    const auto primary = col(theme.foreground.primary);
    // The id and the hover group share a name but do different jobs. The group lets the icon
    // change colour when the pointer is anywhere on the 28 by 28 button, not just over the icon
    // itself. While the inspector is open, the button keeps the background and icon colour that it
    // otherwise has only on hover.
    bar.child(ui::div()
                  .id("fwd_inspector")
                  .group("fwd_inspector")
                  .w(sz(28))
                  .h(sz(28))
                  .flex()
                  .items_center()
                  .justify_center()
                  .rounded(sz(7))
                  .cursor_pointer()
                  .flex_none()
                  .when(d.inspector_open,
                      [bg = col(theme.interaction.hover_background)](
                          ui::Div b) { return std::move(b).bg(bg); })
                  .hover([bg = col(theme.interaction.hover_background)](ui::Style& s) { s.bg(bg); })
                  .on_mouse_down(ui::MouseButton::Left, stop_press)
                  .on_click(on(a.toggle_inspector))
                  .child(components::icon(look, "icons/panel_right.svg",
                      d.inspector_open ? primary : col(theme.foreground.secondary), 15)
                             .group_hover("fwd_inspector",
                                 [primary](ui::Style& s) { s.text_color(primary); })));
    return bar;
}

} // namespace tarvo_ui::view::vault::forwarding

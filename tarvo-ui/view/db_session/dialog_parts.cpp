// The dialog pieces of the database tab.

#include "tarvo-ui/view/db_session/dialog_parts.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"

namespace tarvo_ui::view::db_session {

using components::col;
using components::Look;

// Builds the visual pieces of the database tab's dialogs and keeps no state of its own: each
// function reads colours from the look and returns an element for the caller to place.
// dialog_frame makes the standard header and passes it with the body and footer to dialog_shell,
// which stacks the three in a panel and puts the panel inside a scrim. One close handler serves
// both the header's button and the scrim, so the panel stops the clicks made inside it before they
// can reach the scrim.
ui::Div section_caps(const Look& look, std::string_view text)
{
    const auto& [t, sz] = look;
    return ui::div()
        .text_size(sz(11))
        .font_weight(600)
        .text_color(col(t.foreground.placeholder))
        .child(std::string(text));
}

ui::Div check_box(const Look& look, const char* id, std::string_view label, bool checked,
    bool enabled, components::ClickHandler on_click)
{
    const auto& [t, sz] = look;
    const auto tints = theme::tints(t);
    // flex_none keeps the square at its full size when a long label squeezes the row.
    auto box
        = ui::div().flex().flex_none().items_center().justify_center().size(sz(16)).rounded(sz(4));
    // The two states differ in shape as well as colour: a ticked box is filled and has no border,
    // an unticked one is only a border.
    if (checked)
        box.bg(col(t.accent.foreground))
            .child(components::icon(look, "icons/check.svg", col(tints.on_accent), 11));
    else
        box.border(1).border_color(col(t.stroke.control));
    // A box that cannot be changed (while its dialog works) still shows whether it is ticked:
    // only its label is dimmed, as a faded tick on a faded fill read as an empty box.
    auto row = ui::div().id(id).flex().flex_row().items_center().gap(sz(10)).child(std::move(box));
    // A disabled box gets no handler at all, so callers need not test for it in on_click; the
    // handler passed in is simply dropped.
    if (enabled)
        row.cursor_pointer().on_click(std::move(on_click));
    // An empty label adds no child, which leaves the bare box. The text is copied into a string so
    // that the element does not depend on the caller's view.
    if (!label.empty())
        row.child(ui::div()
                      .text_size(sz(12.5F))
                      .text_color(col(t.foreground.primary))
                      .opacity(enabled ? 1.0F : 0.4F)
                      .child(std::string(label)));
    return row;
}

ui::AnyElement dialog_frame(const Look& look, const std::string& prefix, std::string title,
    std::string summary, float max_w, float max_h, ui::Div body, ui::Div footer,
    components::ClickHandler close)
{
    const auto& [t, sz] = look;
    // The header keeps its height because it may not shrink. The text column needs min_w(0):
    // without it the column would be as wide as the unwrapped summary, pushing the close button
    // out instead of ending the summary in an ellipsis. The button takes a copy of close, since
    // the handler is needed once more below.
    auto header
        = ui::div()
              .flex()
              .flex_row()
              .flex_none()
              .items_center()
              .gap(sz(10))
              .h(sz(46))
              .pl(sz(16))
              .pr(sz(10))
              .border_b(1)
              .border_color(col(t.stroke.default_))
              .child(ui::div()
                         .flex()
                         .flex_col()
                         .flex_1()
                         .min_w(0)
                         .child(ui::div()
                                    .text_size(sz(14))
                                    .font_weight(600)
                                    .text_color(col(t.foreground.primary))
                                    .child(std::move(title)))
                         .child(ui::div()
                                    .text_size(sz(12))
                                    .overflow_hidden()
                                    .whitespace_nowrap()
                                    .text_ellipsis()
                                    .text_color(col(t.foreground.secondary))
                                    .child(std::move(summary))))
              .child(
                  ui::div()
                      .id(prefix + "_close")
                      .flex()
                      .flex_none()
                      .items_center()
                      .justify_center()
                      .size(sz(28))
                      .rounded(sz(7))
                      .cursor_pointer()
                      .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                      .on_click(close)
                      .child(components::icon(
                          look, "icons/close.svg", col(t.foreground.secondary), 12)));
    // The handler is moved only here, after the button has its copy; moving it earlier would leave
    // the button with an emptied one.
    return dialog_shell(look, prefix, max_w, max_h, std::move(header), std::move(body),
        std::move(footer), std::move(close));
}

ui::AnyElement dialog_shell(const Look& look, const std::string& prefix, float max_w, float max_h,
    ui::Div header, ui::Div body, ui::Div footer, components::ClickHandler close)
{
    const auto& [t, sz] = look;
    // Full width and height with upper limits make the panel fill the room it gets up to max_w by
    // max_h, and shrink with a small window. The body's min_h(0) lets it become shorter than its
    // content, so the footer stays in view, and overflow_hidden clips the children to the rounded
    // corners.
    auto panel = ui::div()
                     .id("dialog_panel")
                     .focus_scope(components::focus_ring(t))
                     .flex()
                     .flex_col()
                     .w_full()
                     .max_w(sz(max_w))
                     .h_full()
                     .max_h(sz(max_h))
                     .rounded(sz(12))
                     .bg(col(t.surface.panel))
                     .border(1)
                     .border_color(col(t.stroke.control))
                     .shadow(components::large_shadow())
                     .overflow_hidden()
                     .on_mouse_down(ui::MouseButton::Left, components::stop_press)
                     .on_click([](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                         // Without this a click on the panel would go on to the scrim around it
                         // and close the dialog.
                         app.stop_propagation();
                     })
                     .on_scroll_wheel([](const ui::ScrollWheelEvent&, ui::Window&, ui::App& app) {
                         // Keeps a wheel turn over the panel from scrolling what lies behind the
                         // dialog.
                         app.stop_propagation();
                     })
                     .child(std::move(header))
                     .child(std::move(body).flex_1().min_h(0))
                     .child(std::move(footer));
    // The padding keeps a margin around the panel even when the window is smaller than its limits.
    // The scrim stops wheel turns too, which covers the area beside the panel.
    return ui::into_element(components::scrim(prefix + "_scrim", std::move(close))
                                .p(sz(28))
                                .on_scroll_wheel([](const ui::ScrollWheelEvent&, ui::Window&,
                                                     ui::App& app) { app.stop_propagation(); })
                                .child(std::move(panel)));
}

} // namespace tarvo_ui::view::db_session

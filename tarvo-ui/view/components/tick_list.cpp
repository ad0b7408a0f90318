/*
 * Builds the parts of a popup of choices to tick; the caller puts them together and owns which
 * choices are ticked. The list calls the caller's `row` for the indices in view, and its height
 * assumes rows as high as the tick row built here. A changed tick shows when the row is built
 * again.
 */
#include "tarvo-ui/view/components/tick_list.hpp"

#include "tarvo-ui/theme/window_theme.hpp"

#include <algorithm>

namespace tarvo_ui::view::components {

ui::Div tick_row(const Look& look, ui::ElementId id, bool ticked, std::string label,
    ui::Hsla label_colour, ui::Hsla hover)
{
    const auto& [t, sz] = look;
    auto box
        = ui::div().flex().flex_none().items_center().justify_center().size(sz(15)).rounded(sz(4));
    // Both branches change `box` in place and drop the returned value; the same `box` becomes the
    // row's first child below.
    if (ticked)
        std::move(box)
            .bg(col(t.accent.foreground))
            .child(icon(look, "icons/check.svg",
                col(tarvo_ui::theme::hex(t.dark ? "#0d0f12" : "#ffffff")), 10));
    else
        std::move(box).border(1).border_color(col(t.stroke.control));
    // The label takes the width left over, and its `min_w(0)` lets it shrink below the text's
    // width; without that a long label would widen the row instead of ending in an ellipsis.
    return ui::div()
        .id(std::move(id))
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(sz(10))
        .h(sz(28))
        .px(sz(8))
        .rounded(sz(6))
        .cursor_pointer()
        .hover([hover](ui::Style& s) { s.bg(hover); })
        .child(std::move(box))
        .child(ui::div()
                   .flex_1()
                   .min_w(0)
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .text_ellipsis()
                   .font_family(MONO_FAMILY)
                   .text_size(sz(12))
                   .text_color(label_colour)
                   .child(std::move(label)));
}

ui::UniformList tick_list(const Look& look, ui::ElementId id, std::size_t count,
    std::function<ui::AnyElement(std::size_t)> row)
{
    // The closure owns `row` and calls it after this function has returned, so whatever `row`
    // captures must live as long as the list. The height is 28 per row up to 320: 5 rows give 140,
    // 11 give 308, and 12 would need 336, so they scroll. Change the 28 together with the height
    // in `tick_row`.
    return ui::uniform_list(std::move(id), count,
        [row = std::move(row)](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
            // `end` is exclusive: first 3 and end 6 build rows 3, 4 and 5.
            std::vector<ui::AnyElement> out;
            out.reserve(end - first);
            for (std::size_t i = first; i < end; ++i)
                out.push_back(row(i));
            return out;
        })
        .h(look.sz(std::min(320.0F, 28.0F * static_cast<float>(count))))
        .px(look.sz(2));
}

ui::Div tick_footer(const Look& look)
{
    const auto& [t, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(sz(8))
        .px(sz(10))
        .pt(sz(6))
        .pb(sz(4))
        .border_t(1)
        .border_color(col(t.stroke.default_));
}

ui::Div tick_footer_link(
    const Look& look, ui::ElementId id, std::string_view label, ClickHandler on_click)
{
    const auto& [t, sz] = look;
    // The click is not stopped here; if an element around the link also takes clicks, `on_click`
    // has to stop it.
    return ui::div()
        .id(std::move(id))
        .text_size(sz(11.5F))
        .text_color(col(tarvo_ui::theme::hex(t.dark ? "#6cb6e8" : "#1f7ae0")))
        .cursor_pointer()
        .on_click(std::move(on_click))
        .child(std::string(label));
}

} // namespace tarvo_ui::view::components

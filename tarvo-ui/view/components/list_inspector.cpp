/*
 * Builds the inspector's fixed-width column and the row that sets it beside a list.
 */
#include "tarvo-ui/view/components/list_inspector.hpp"

namespace tarvo_ui::view::components {

ui::Div inspector_column(const Look& look, std::string id, float width)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .id(std::move(id))
        .w(sz(width))
        .flex_none()
        .min_h(0)
        .flex()
        .flex_col()
        .bg(col(theme.surface.panel))
        .border_l(1)
        .border_color(col(theme.stroke.default_));
}

ui::Div list_beside_inspector(
    std::string id, ui::AnyElement list, std::optional<ui::AnyElement> inspector)
{
    // The zero minimum sizes let the row shrink below its content, so a long list cannot push it
    // past its parent; an empty id leaves it unnamed.
    auto row = ui::div().flex_1().min_w(0).min_h(0).flex().flex_row().child(std::move(list));
    if (!id.empty())
        row.id(std::move(id));
    if (inspector)
        row.child(std::move(*inspector));
    return row;
}

} // namespace tarvo_ui::view::components

#include "tarvo-ui/view/vault/forwarding/render.hpp"

#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/components/list_inspector.hpp"
#include "tarvo-ui/view/vault/forwarding/render_parts.hpp"

namespace tarvo_ui::view::vault::forwarding {

using components::col;
using namespace parts;

ui::AnyElement render_page(const Look& look, const PageData& d, const PageActions& a)
{
    const auto& [theme, sz] = look;
    std::optional<ui::AnyElement> leading = ui::into_element(
        components::icon(look, "icons/search.svg", col(theme.foreground.placeholder), 14));
    auto search
        = d.search ? components::input_frame(look, *d.search, std::move(leading)) : ui::div();
    search = std::move(search).flex_1().h(sz(32)).child(chrome::mono(look, d.count));
    if (!d.find_hint.empty())
        search = std::move(search).child(chrome::mono(look, d.find_hint));
    std::optional<ui::AnyElement> inspector;
    if (d.inspector)
        inspector = ui::into_element(render_inspector(look, *d.inspector, a.inspector));
    auto body = components::list_beside_inspector(
        "", render_list(look, d.list, a.list), std::move(inspector));
    return ui::into_element(ui::div()
                                .id("fwd_page")
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_w(0)
                                .min_h(0)
                                .child(ui::div()
                                           .flex()
                                           .flex_row()
                                           .items_center()
                                           .gap(sz(10))
                                           .h(sz(44))
                                           .px(sz(14))
                                           .flex_none()
                                           .border_b(1)
                                           .border_color(col(theme.stroke.default_))
                                           .child(std::move(search)))
                                .child(render_filters(look, d.filters, a.filters))
                                .child(std::move(body)));
}

} // namespace tarvo_ui::view::vault::forwarding

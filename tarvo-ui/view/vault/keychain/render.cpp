/*
 * Stacks the search row and the actions row over a body that holds the list and, if given, the
 * inspector beside it. It keeps no state: clicks go out through the actions passed in.
 */
#include "tarvo-ui/view/vault/keychain/render.hpp"

#include "ui/overlay.hpp"

namespace tarvo_ui::view::vault::keychain {

ui::AnyElement render_page(const Look& look, const PageData& data, const PageActions& actions,
    ui::Div list, std::optional<ui::AnyElement> inspector)
{
    // The zero minimums let the list shrink below its content's size, leaving room for the
    // inspector.
    auto body = ui::div().flex_1().min_h(0).flex().flex_row().child(
        ui::div().flex_1().min_w(0).min_h(0).flex().flex_col().child(std::move(list)));
    if (inspector)
        body.child(std::move(*inspector));
    auto root = ui::div()
                    .id("keychain_page")
                    .flex_1()
                    .min_w(0)
                    .min_h(0)
                    .flex()
                    .flex_col()
                    .relative()
                    .child(render_search_row(look, data.search))
                    .child(render_actions_row(look, data.actions_row, actions.actions_row))
                    .child(std::move(body));
    // Covers the whole page, which is why the root is `relative`; being deferred, it is painted
    // after the page's ordinary content.
    if (data.popover_open)
        root.child(ui::deferred(ui::div()
                                    .id("keychain_popover_catcher")
                                    .absolute()
                                    .inset(0)
                                    .on_click(components::click(actions.dismiss_popover)))
                       .priority(1));
    return ui::into_element(std::move(root));
}

} // namespace tarvo_ui::view::vault::keychain

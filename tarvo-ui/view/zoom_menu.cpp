// The zoom preset menu's builder.

#include "tarvo-ui/view/zoom_menu.hpp"

#include "tarvo-ui/view/components/components.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view {

namespace {

    using components::col;

} // namespace

// The count is part of the return type, so a ninth preset means changing the type here, on the
// array and in the header as well.
const std::array<std::uint32_t, 8>& zoom_presets()
{
    // Static storage keeps the returned reference valid after the call; a plain local array would
    // be gone by the time the loop in zoom_menu reads it.
    static constexpr std::array<std::uint32_t, 8> PRESETS { 80, 90, 100, 110, 125, 150, 175, 200 };
    return PRESETS;
}

// Builds the heading and one row per preset, then nests that menu in a catcher element whose click
// handler closes it. The handlers capture copies of the two callbacks, so `actions` need not
// outlive this call. Both callbacks must hold a callable, because neither is tested before it is
// invoked.
ui::AnyElement zoom_menu(
    const components::Look& look, std::uint32_t current_percent, const ZoomMenuActions& actions)
{
    const auto& [t, px] = look;
    auto menu
        = components::menu_surface(look).w(px(150)).child(ui::div()
                                                              .pt(px(6))
                                                              .pb(px(6))
                                                              .px(px(12))
                                                              .mb(px(2))
                                                              .border_b(1)
                                                              .border_color(col(t.stroke.default_))
                                                              .text_size(px(12.5F))
                                                              .text_color(col(t.foreground.primary))
                                                              .child("Zoom"));
    for (std::uint32_t preset : zoom_presets()) {
        // The match is exact: at 125 the fifth row is marked, while at 120 no row is, since
        // nothing rounds to the nearest preset.
        bool current = preset == current_percent;
        // The box keeps its width when it holds no check icon, so the labels of marked and
        // unmarked rows line up.
        auto mark = ui::div().w(px(14)).flex_none().flex().items_center();
        if (current)
            mark.child(components::icon(look, "icons/check.svg", col(t.accent.foreground), 12));
        auto row = ui::div()
                       .id(ui::ElementId("zoom_preset", static_cast<std::int64_t>(preset)))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(px(8))
                       .h(px(28))
                       .px(px(10))
                       .rounded(px(6))
                       .cursor_pointer()
                       .text_size(px(12.5F))
                       .when(current,
                           [&](ui::Div d) {
                               return std::move(d).bg(col(t.interaction.selected_background));
                           })
                       .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                       .on_click([choose = actions.choose, preset](
                                     const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                           // The row sits inside the catcher, so without this the same click would
                           // go on to the catcher and run `close` on top of `choose`.
                           app.stop_propagation();
                           choose(w, app, preset);
                       })
                       .child(std::move(mark))
                       .child(ui::div()
                                  .text_color(col(t.foreground.primary))
                                  .child(fmt::format("{}%", preset)));
        menu.child(std::move(row));
    }
    // The catcher is stretched over its container to receive clicks beside the menu, and the menu
    // is placed from its bottom right corner, so it grows upwards as rows are added.
    return ui::into_element(
        ui::div()
            .id("zoom_menu_catcher")
            .absolute()
            .inset(0)
            .on_click([close = actions.close](
                          const ui::ClickEvent&, ui::Window&, ui::App& app) { close(app); })
            .child(ui::div().absolute().bottom(px(34)).right(px(150)).child(std::move(menu))));
}

} // namespace tarvo_ui::view

// The pieces of the database tab's menus.

#include "tarvo-ui/view/db_session/menu_parts.hpp"

#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "ui/overlay.hpp"

namespace tarvo_ui::view::db_session {

using components::col;
using components::Look;

ui::AnyElement popover(ui::Div surface, ui::Point at)
{
    return ui::into_element(ui::deferred(ui::anchored()
                                             .position(at)
                                             .fit(ui::Fit::SnapToWindowWithMargin)
                                             .snap_margin(8)
                                             .child(std::move(surface)))
                                .priority(2));
}

ui::Div menu_header(const Look& look, std::string text)
{
    const auto& [t, sz] = look;
    return ui::div()
        .pt(sz(6))
        .pb(sz(4))
        .px(sz(10))
        .overflow_hidden()
        .whitespace_nowrap()
        .text_ellipsis()
        .font_family(components::MONO_FAMILY)
        .text_size(sz(11))
        .text_color(col(t.foreground.placeholder))
        .child(std::move(text));
}

ui::Div menu_row(
    const Look& look, ui::ElementId id, std::string label, std::function<void(ui::App&)> action)
{
    const auto& [t, sz] = look;
    return ui::div()
        .id(std::move(id))
        .flex()
        .flex_row()
        .items_center()
        .gap(sz(12))
        .h(sz(30))
        .px(sz(12))
        .rounded(sz(6))
        .cursor_pointer()
        .text_size(sz(12.5F))
        .text_color(col(t.foreground.primary))
        .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
        .on_mouse_down(ui::MouseButton::Left,
            [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) { app.stop_propagation(); })
        .on_click([action = std::move(action)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            app.stop_propagation();
            action(app);
        })
        .child(
            ui::div().flex_1().min_w(0).overflow_hidden().whitespace_nowrap().text_ellipsis().child(
                std::move(label)));
}

ui::Div tree_menu_surface(DbWindow& w, float width, std::function<void(DbTab&)> close, TabId id)
{
    const auto look = w.look();
    return components::menu_surface(look)
        .w(look.sz(width))
        .on_mouse_down(ui::MouseButton::Left,
            [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) { app.stop_propagation(); })
        .on_mouse_down_out([f = later(w, [id, close](DbWindow& again) {
            if (DbTab* tab = again.db_tab(id)) {
                close(*tab);
                again.redraw();
            }
        })](const ui::MouseDownEvent&, ui::Window&, ui::App& app) { f(app); });
}

} // namespace tarvo_ui::view::db_session

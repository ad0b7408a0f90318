// The pieces of the database tab's menus.

#include "tarvo-ui/view/db_session/menu_parts.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "ui/overlay.hpp"

namespace tarvo_ui::view::db_session {

using components::col;
using components::Look;

// Wraps the surface in a deferred, anchored element, so the menu is placed by the window point and
// not by the layout of its parent. The margin of 8 is passed as it is, without the scaling that
// `sz` gives the other measures.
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

// The action is called without a test for an empty function, so callers must pass one that can be
// called; menu_lines does so by wrapping its `pick`. The press and the click are both stopped
// here, so neither carries on to what lies beneath the row.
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
        .on_mouse_down(ui::MouseButton::Left, components::stop_press)
        .on_click([action = std::move(action)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            app.stop_propagation();
            action(app);
        })
        .child(
            ui::div().flex_1().min_w(0).overflow_hidden().whitespace_nowrap().text_ellipsis().child(
                std::move(label)));
}

// `close` may be empty, and both handlers test for that. The first handler takes a copy and the
// last one moves the original, so a handler added after it could no longer capture `close`.
ui::Div menu_box(const Look& look, float width, std::function<void(ui::App&)> close)
{
    return components::menu_surface(look)
        .w(look.sz(width))
        .menu([close](ui::Window&, ui::App& app) {
            if (close)
                close(app);
        })
        .on_mouse_down(ui::MouseButton::Left, components::stop_press)
        .on_mouse_down_out(
            [close = std::move(close)](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                if (close)
                    close(app);
            });
}

// Holds the tab's id and not a pointer, and looks the tab up at each call: if the tab has gone by
// then, `close` is not run and nothing is redrawn.
std::function<void(ui::App&)> close_on_tab(DbWindow& w, TabId id, std::function<void(DbTab&)> close)
{
    return later(w, [id, close = std::move(close)](DbWindow& again) {
        if (DbTab* tab = again.db_tab(id)) {
            close(*tab);
            again.redraw();
        }
    });
}

// Appends to `into`, after whatever it already holds. Rules do not count as lines: with a rule
// before the third line, a click on that line still gives `pick` the position 2. An empty `pick`
// makes the clicks do nothing.
void menu_lines(const Look& look, const std::vector<MenuLine>& lines, float rule_margin,
    const std::function<void(ui::App&, std::size_t)>& pick, ui::Div& into)
{
    const auto& [t, sz] = look;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (line.rule_before)
            into.child(ui::div().h(1).my(sz(rule_margin)).bg(col(t.stroke.default_)));
        // `pick` is copied into each row, since the row's handler runs after the caller's
        // reference may have ended.
        auto row = menu_row(look, line.id, line.label, [pick, i](ui::App& app) {
            if (pick)
                pick(app, i);
        });
        // The preview and then the hint follow the label, which takes the free space and so pushes
        // them to the row's end. The text is cut to 200 characters before it is made printable, so
        // a very long value costs little here.
        if (line.preview)
            row.child(ui::div()
                          .flex_shrink()
                          .min_w(0)
                          .max_w(sz(110))
                          .overflow_hidden()
                          .whitespace_nowrap()
                          .text_ellipsis()
                          .text_size(sz(11))
                          .text_color(col(t.foreground.secondary))
                          .child(tarvo_base::text::printable(
                              std::string(tarvo_base::text::first_chars(*line.preview, 200)))));
        if (line.hint)
            row.child(ui::div()
                          .flex_none()
                          .text_size(sz(11))
                          .text_color(col(t.foreground.placeholder))
                          .child(*line.hint));
        into.child(std::move(row));
    }
}

// The header goes in before the lines because children stand in the order they are added, and the
// surface is moved into the popover last, once it is complete.
ui::AnyElement menu(const Look& look, const MenuData& data, const MenuActions& actions)
{
    auto surface = menu_box(look, data.width, actions.close);
    if (data.header)
        surface.child(menu_header(look, *data.header));
    menu_lines(look, data.lines, data.rule_margin, actions.pick, surface);
    return popover(std::move(surface), data.at);
}

} // namespace tarvo_ui::view::db_session

#include "tarvo-ui/view/db_session/client/panels.hpp"

#include "tarvo-state/text.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/panel/panel.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::db_session::client {

namespace {

    using components::col;
    using components::Look;
    namespace databases = tarvo_state::databases;

    ui::Div page_body(const Look& look)
    {
        return ui::div()
            .flex()
            .flex_col()
            .flex_1()
            .min_h(0)
            .gap(look.sz(6))
            .p(look.sz(12))
            .overflow_y_scroll()
            .text_size(look.sz(12));
    }

    ui::Div line(const Look& look, std::string text, bool mono, ui::Hsla colour)
    {
        auto d = ui::div()
                     .overflow_hidden()
                     .whitespace_nowrap()
                     .text_ellipsis()
                     .text_color(colour)
                     .child(std::string(tarvo_state::text::first_chars(text, 300)));
        if (mono)
            std::move(d).font_family(components::MONO_FAMILY);
        (void)look;
        return d;
    }

    ui::AnyElement grid_look(DbWindow& w)
    {
        const Look look = w.look();
        const auto& t = look.theme;
        auto body = page_body(look).child(
            line(look, "Grid and console theme", false, col(t.foreground.secondary)));
        const auto current = w.session().grid_look.theme;
        auto row = ui::div().flex().flex_row().gap(look.sz(6));
        for (auto theme : { databases::GridTheme::Marro, databases::GridTheme::Midnight,
                 databases::GridTheme::Graphite, databases::GridTheme::Paper }) {
            const bool on = theme == current;
            row.child(ui::div()
                          .id(ui::ElementId("db_look_theme", static_cast<std::int64_t>(theme)))
                          .flex()
                          .items_center()
                          .h(look.sz(26))
                          .px(look.sz(9))
                          .rounded(look.sz(6))
                          .border(1)
                          .border_color(col(t.stroke.control))
                          .cursor_pointer()
                          .when(on,
                              [&](ui::Div d) {
                                  return std::move(d).bg(col(t.interaction.selected_background));
                              })
                          .on_click([f = later(w,
                                         [theme](DbWindow& again) {
                                             again.session().grid_look.theme = theme;
                                             again.persist_session();
                                             rehighlight_all(again);
                                             again.redraw();
                                         })](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                              f(app);
                          })
                          .child(databases::grid_theme_json(theme)));
        }
        body.child(std::move(row));
        return ui::into_element(std::move(body));
    }

} // namespace

ui::AnyElement render_panel_page(DbWindow& w, TabId id, std::uint8_t page)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return ui::into_element(ui::div());
    const Look look = w.look();
    (void)look;
    switch (page) {
    case 1:
        return panel::render_db_queries(w, id);
    case 2:
        return panel::render_db_history(w, id);
    case 3:
        return grid_look(w);
    default:
        return panel::render_db_structure(w, id);
    }
}

} // namespace tarvo_ui::view::db_session::client

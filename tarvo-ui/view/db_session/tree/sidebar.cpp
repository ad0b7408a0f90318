#include "tarvo-ui/view/db_session/tree/sidebar.hpp"

#include "tarvo-state/text.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

namespace tarvo_ui::view::db_session::tree {

namespace {
    using components::col;
}

ui::AnyElement render_db_sidebar(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    const auto look = w.look();
    const auto& [t, sz] = look;
    auto side = ui::div()
                    .id(ui::ElementId("db_sidebar", static_cast<std::int64_t>(id)))
                    .flex()
                    .flex_col()
                    .flex_none()
                    .min_h(0)
                    .w(sz(w.session().db_sidebar_width))
                    .bg(col(t.surface.panel))
                    .text_size(sz(12.5F));
    if (!tab)
        return ui::into_element(std::move(side));
    side.child(ui::div()
                   .flex_none()
                   .p(sz(10))
                   .border_b(1)
                   .border_color(col(t.stroke.default_))
                   .child(components::input_frame(look, tab->tree_filter)));
    const std::string needle = tarvo_state::text::needle(*tab->tree_filter.read(w.app()).text());
    auto list = ui::div()
                    .id(ui::ElementId("db_tree_rows", static_cast<std::int64_t>(id)))
                    .flex()
                    .flex_col()
                    .flex_1()
                    .min_h(0)
                    .overflow_y_scroll()
                    .track_scroll(tab->tree_scroll)
                    .py(sz(4));
    if (tab->objects_loading && tab->objects.empty())
        list.child(ui::div()
                       .px(sz(12))
                       .py(sz(6))
                       .text_color(col(t.foreground.secondary))
                       .child("Loading\u2026"));
    if (tab->objects_error)
        list.child(ui::div()
                       .px(sz(12))
                       .py(sz(6))
                       .text_color(col(t.status.danger.foreground))
                       .child(*tab->objects_error));
    for (std::size_t i = 0; i < tab->objects.size(); ++i) {
        const auto& o = tab->objects[i];
        if (!tarvo_state::text::contains_lower(o.name, needle))
            continue;
        list.child(
            ui::div()
                .id(ui::ElementId("db_tree_row", static_cast<std::int64_t>(i)))
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(7))
                .h(sz(26))
                .px(sz(12))
                .cursor_pointer()
                .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                .on_click(
                    [f = later(w, [id, o](DbWindow& again) { db_open_object(again, id, o); })](
                        const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app); })
                .child(
                    components::icon(look, "icons/db_table.svg", col(t.foreground.secondary), 12))
                .child(ui::div()
                           .flex_1()
                           .min_w(0)
                           .overflow_hidden()
                           .whitespace_nowrap()
                           .text_ellipsis()
                           .font_family(components::MONO_FAMILY)
                           .text_color(col(t.foreground.primary))
                           .child(std::string(tarvo_state::text::first_chars(o.name, 200)))));
    }
    side.child(std::move(list));
    return ui::into_element(std::move(side));
}

} // namespace tarvo_ui::view::db_session::tree

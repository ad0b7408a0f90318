// The copy menu of the tree's keys and indexes, opened above the window.

#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/db_session/menu_parts.hpp"
#include "tarvo-ui/view/db_session/tree/tree.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

namespace tarvo_ui::view::db_session::tree {

using components::col;

std::optional<ui::AnyElement> render_db_copy_menu(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->copy_menu)
        return std::nullopt;
    const auto look = w.look();
    const auto& [t, sz] = look;
    const CopyMenu& menu = *tab->copy_menu;
    auto surface = tree_menu_surface(
        w, 228, [](DbTab& tb) { tb.copy_menu.reset(); }, id)
                       .child(menu_header(look, menu.title));
    for (std::size_t i = 0; i < menu.entries.size(); ++i) {
        const auto& [label, text] = menu.entries[i];
        auto row = menu_row(look, ui::ElementId("db_copy_menu_item", static_cast<std::int64_t>(i)),
            label, later(w, [id, text](DbWindow& again) {
                if (DbTab* tb = again.db_tab(id))
                    tb->copy_menu.reset();
                widget_kit::clipboard::write_text(
                    text, widget_kit::clipboard::CopySource::ContextMenu);
                db_toast(again, id, "Copied " + text, ToastKind::Success);
                again.redraw();
            }));
        if (i == 0)
            row.child(ui::div()
                          .flex_none()
                          .text_size(sz(11))
                          .text_color(col(t.foreground.placeholder))
                          .child("Ctrl+C"));
        surface.child(std::move(row));
    }
    return popover(std::move(surface), ui::Point { menu.x, menu.y });
}

} // namespace tarvo_ui::view::db_session::tree

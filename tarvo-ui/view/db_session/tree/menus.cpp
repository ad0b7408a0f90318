// The copy menu of the tree's keys and indexes, opened above the window.

#include "tarvo-ui/view/db_session/menu_parts.hpp"
#include "tarvo-ui/view/db_session/tree/tree.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

namespace tarvo_ui::view::db_session::tree {

// Gives nullopt while no copy menu is open. Otherwise the stored entries become menu lines, where
// the first of each pair is the label and the second the text that is copied.
std::optional<ui::AnyElement> render_db_copy_menu(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->copy_menu)
        return std::nullopt;
    const CopyMenu& shown = *tab->copy_menu;
    MenuData d;
    d.width = 228;
    d.at = ui::Point { shown.x, shown.y };
    d.header = shown.title;
    // Only the first line shows the Ctrl+C hint. The line's index is also what `pick` receives, so
    // lines and entries must stay in the same order.
    for (std::size_t i = 0; i < shown.entries.size(); ++i)
        d.lines.push_back({ ui::ElementId("db_copy_menu_item", static_cast<std::int64_t>(i)),
            shown.entries[i].first, i == 0 ? std::optional<std::string>("Ctrl+C") : std::nullopt,
            false, shown.entries[i].second });
    MenuActions a;
    a.close = close_on_tab(w, id, [](DbTab& tb) { tb.copy_menu.reset(); });
    // The entries are captured by value: the reset in the handler destroys the tab's copy before
    // the picked text is read.
    a.pick = [ref = w.weak(), id, entries = shown.entries](ui::App& app, std::size_t i) {
        ref(app, [&](DbWindow& again) {
            if (DbTab* tb = again.db_tab(id))
                tb->copy_menu.reset();
            const std::string& text = entries[i].second;
            widget_kit::clipboard::write_text(text, widget_kit::clipboard::CopySource::ContextMenu);
            db_toast(again, id, "Copied " + text, ToastKind::Success);
            again.redraw();
        });
    };
    return menu(w.look(), d, a);
}

} // namespace tarvo_ui::view::db_session::tree

// Everything that floats over the window, collected on every render in one fixed order
// (first bottom-most): the zoom menu, the connect prompt, the text prompt, the palette, the
// session switcher, the vault menu, the confirmation, the results grid's menus, the database
// dialogs, the object tree's menus, the pairing prompt and the devices dialog. Slots whose
// owner draws nothing are skipped.

#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/client/client.hpp"
#include "tarvo-ui/view/db_session/client/tree_menus.hpp"
#include "tarvo-ui/view/db_session/export/export.hpp"
#include "tarvo-ui/view/db_session/fts/fts.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"
#include "tarvo-ui/view/db_session/modify/modify.hpp"
#include "tarvo-ui/view/db_session/tree/tree.hpp"
#include "tarvo-ui/view/db_window.hpp"
#include "tarvo-ui/view/dialogs.hpp"
#include "tarvo-ui/view/link_prompt/link_prompt.hpp"
#include "tarvo-ui/view/overlay_window.hpp"
#include "tarvo-ui/view/palette/palette.hpp"
#include "tarvo-ui/view/session_switcher/session_switcher.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/ssh_session/prompt_view.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/devices/page.hpp"
#include "tarvo-ui/view/vault_menu/vault_menu.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "tarvo-ui/view/zoom_menu.hpp"

namespace tarvo_ui::view {

std::optional<ui::AnyElement> render_zoom_menu(TarvoView& v, ui::Context<TarvoView>& cx)
{
    if (!v.zoom_menu_open)
        return std::nullopt;
    ZoomMenuActions actions;
    actions.choose = [weak = cx.weak_entity()](ui::Window& w, ui::App& app, std::uint32_t percent) {
        weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
            view.zoom_menu_open = false;
            view.set_zoom(percent, w, vcx);
        });
    };
    actions.close = [weak = cx.weak_entity()](ui::App& app) {
        weak.update(app, [](TarvoView& view, ui::Context<TarvoView>& vcx) {
            view.zoom_menu_open = false;
            vcx.notify();
        });
    };
    return zoom_menu(v.look(), v.zoom_percent(), actions);
}

std::vector<ui::AnyElement> TarvoView::render_overlays(ui::Context<TarvoView>& cx)
{
    std::vector<ui::AnyElement> list;
    auto add = [&](std::optional<ui::AnyElement> e) {
        if (e)
            list.push_back(std::move(*e));
    };
    add(render_zoom_menu(*this, cx)); // 1
    // A locked window draws nothing that belongs to its sessions: a connection's question, the
    // session switcher and a database tab's menus and dialogs wait for the unlock.
    const bool open = window && vault;
    if (open) { // 2
        ViewWindow sw(*this, *window, cx);
        add(ssh_session::render_prompt(sw));
    }
    add(render_text_prompt_dialog(*this, cx)); // 3
    if (window) // 4
        add(with_overlays(*this, *window, cx, [](ViewOverlays& o) { return palette::render(o); }));
    if (open) // 5
        add(with_overlays(
            *this, *window, cx, [](ViewOverlays& o) { return session_switcher::render(o); }));
    if (window) // 6
        add(with_overlays(
            *this, *window, cx, [](ViewOverlays& o) { return vault_menu::render(o); }));
    add(render_confirm_dialog(*this, cx)); // 7
    if (open) { // 8-10: the results grid's column menu, page-size menu and value filter
        ViewWindow sw(*this, *window, cx);
        if (const auto* t = sw.active_tab(); t && t->kind.is_database()) {
            ViewDb db(*this, *window, cx);
            add(db_session::grid::render_db_column_menu(db, t->id));
            add(db_session::grid::render_db_page_menu(db, t->id));
            add(db_session::grid::render_db_filter_menu(db, t->id));
            add(db_session::client::render_db_source_picker(db, t->id));
        }
    }
    if (open) { // 11-20: the shown database tab's dialogs, then its tree menus
        ViewWindow sw(*this, *window, cx);
        if (auto* shown = sw.active_tab(); shown && shown->kind.is_database()) {
            ViewDb db(*this, *window, cx);
            add(db_session::export_::render_db_export_dialog(db, shown->id)); // 11
            add(db_session::fts::render_db_fts_dialog(db, shown->id)); // 12
            add(db_session::modify::render_db_modify_dialog(db, shown->id)); // 13
            add(db_session::admin::render_db_drop_dialog(db, shown->id)); // 14
            add(db_session::admin::render_db_import_dialog(db, shown->id)); // 15
            add(db_session::admin::render_db_tool_dialog(db, shown->id)); // 16
            add(db_session::client::render_db_transfer_menu(db, shown->id)); // 17
            add(db_session::client::render_db_new_menu(db, shown->id)); // 18
            add(db_session::client::render_db_tree_menu(db, shown->id)); // 19
            add(db_session::tree::render_db_copy_menu(db, shown->id)); // 20
        }
    }
    if (window) // 21
        add(with_overlays(
            *this, *window, cx, [](ViewOverlays& o) { return link_prompt::render(o); }));
    if (window) { // 22
        ViewVault vw(*this, *window, cx);
        add(vault::devices::render_devices_dialog(vw));
    }
    return list;
}

} // namespace tarvo_ui::view

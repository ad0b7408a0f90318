// The render dispatch of the main view and the window root that spans the window.

#include "tarvo-base/text.hpp"
#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/view/chrome_frames.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/workspaces/page.hpp"
#include "tarvo-ui/view/window_root.hpp"
#include "tarvo-ui/view/workspace_window.hpp"

#include <cmath>

namespace tarvo_ui::view {

namespace {

    // "Backup.TVVAULT" qualifies; ".tvvault" and names without an extension do not.
    bool is_transfer_file(const std::filesystem::path& p)
    {
        std::string name = p.filename().string();
        auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || name == "..")
            return false;
        return tarvo_base::text::iequals_ascii(std::string_view(name).substr(dot + 1), "tvvault");
    }

    void remember_primary_size(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
    {
        if (!v.primary)
            return;
        ui::Size size = w.viewport_size();
        if (std::fabs(size.width - v.session.window_width) > 1.0F
            || std::fabs(size.height - v.session.window_height) > 1.0F) {
            v.session.window_width = size.width;
            v.session.window_height = size.height;
            v.persist_session(cx);
        }
    }

    ui::AnyElement content(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
    {
        if (!v.vault)
            return v.render_unlock(w, cx);
        switch (v.view.kind) {
        case MainView::Kind::Vault:
            return v.render_vault(w, cx);
        case MainView::Kind::Files:
            return chrome_frames::render_sftp(v, cx);
        case MainView::Kind::Session:
            return chrome_frames::render_session(v, v.view.id, w, cx);
        case MainView::Kind::Workspace:
            return chrome_frames::render_workspace(v, v.view.id, w, cx);
        }
        return ui::into_element(ui::div());
    }

} // namespace

ui::AnyElement TarvoView::render(ui::Window& w, ui::Context<TarvoView>& cx)
{
    remember_primary_size(*this, w, cx);
    // A secret field keeps no focus across a change of page: keys typed after it would go on
    // into a password that is no longer in view.
    if (const std::pair place { view, vault_page }; place != shown_place) {
        shown_place = place;
        // The unlock card's own password field keeps its focus.
        if (vault && !unlock && components::masked_input_focused(cx.app(), w))
            w.focus(focus);
    }
    schedule_lock_timer(cx);
    schedule_save_retry(cx);
    auto problems = chrome_frames::frame_bookkeeping(*this, cx.app().now());
    std::size_t open_problems = tarvo_state::activity::open_problems(activity, problems).size();
    ui::AnyElement middle = content(*this, w, cx);
    std::optional<ui::AnyElement> panel = chrome_frames::render_activity(*this, problems, cx);
    std::vector<ui::AnyElement> overlays = render_overlays(cx);

    auto weak = cx.weak_entity();
    WindowRootActions actions;
    actions.used = [weak](ui::App& app) {
        weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>&) { v.last_input = app.now(); });
    };
    actions.control = [weak](ui::App& app, bool control) {
        weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& vcx) {
            if (v.ctrl_held == control)
                return;
            v.ctrl_held = control;
            vcx.notify();
        });
    };
    actions.dropped = [weak](ui::App& app, const std::vector<std::filesystem::path>& paths) {
        weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& vcx) {
            if (v.view.kind != MainView::Kind::Vault)
                return;
            for (const auto& p : paths) {
                if (!is_transfer_file(p))
                    continue;
                if (v.vault)
                    chrome_frames::open_import_dialog(v, p, vcx);
                return;
            }
        });
    };
    auto root = window_root(
        theme, focus, actions, chrome_frames::render_title_strip(*this, w, cx), std::move(middle));
    root = vault::workspaces::tear_off_source(
        adapter_ref<ViewWorkspaces, vault::workspaces::WorkspaceWindow>(weak), std::move(root));
    if (panel)
        root.child(std::move(*panel));
    root.child(chrome_frames::render_status_bar(*this, open_problems, cx));
    if (auto toast = chrome_frames::render_update_toast(*this, cx))
        root.child(std::move(*toast));
    return ui::into_element(std::move(root).children(std::move(overlays)));
}

} // namespace tarvo_ui::view

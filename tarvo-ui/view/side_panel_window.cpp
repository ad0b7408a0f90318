// The side panel's adapter over the main view, the observers of its inputs and its keys.

#include "tarvo-ui/view/side_panel_window.hpp"

#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/side_panel/panel.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"

namespace tarvo_ui::view {

side_panel::SidePanelState& ViewPanel::panel()
{
    return v_.side_panel;
}

components::Look ViewPanel::look() const
{
    return v_.look();
}

tarvo_state::app_state::OpenVault* ViewPanel::vault()
{
    return v_.vault ? &*v_.vault : nullptr;
}

const tarvo_state::session::UiSession& ViewPanel::session() const
{
    return v_.session;
}

void ViewPanel::set_autocomplete_preference(bool on)
{
    v_.session.terminal_autocomplete = on;
    v_.persist_session(cx_);
}

void ViewPanel::host_saved()
{
    v_.reload_vault_data(cx_);
    v_.vault_views.vault_changed();
}

void ViewPanel::set_error(std::string text)
{
    v_.vault_views.error = std::move(text);
}

ViewPanel::PanelRef ViewPanel::weak()
{
    return adapter_ref<ViewPanel, side_panel::PanelWindow>(cx_.weak_entity());
}

void TarvoView::build_side_panel(ui::Context<TarvoView>& cx)
{
    auto& p = side_panel;
    p.snippet_filter = components::new_input(cx, theme, "Search snippets");
    p.history_filter = components::new_input(cx, theme, "Search history");
    sessions::FindInput field;
    field.placeholder = "Search terminal  " + shortcuts::chord_label(cx, "find");
    field.focus = ui::FocusHandle::create();
    p.find_input = cx.app().new_entity<sessions::FindInput>(std::move(field));
    // The observers run on the view only while it has its window.
    auto on_view = [](void (*changed)(side_panel::PanelWindow&)) {
        return [changed](TarvoView& v, ui::Context<TarvoView>& vcx) {
            if (!v.window)
                return;
            ViewPanel panel(v, *v.window, vcx);
            changed(panel);
        };
    };
    p.subscriptions.push_back(cx.observe(p.snippet_filter,
        [f = on_view(side_panel::snippet_filter_changed)](TarvoView& v,
            const ui::Entity<components::TextInput>&, ui::Context<TarvoView>& vcx) { f(v, vcx); }));
    p.subscriptions.push_back(cx.observe(p.history_filter,
        [f = on_view(side_panel::history_filter_changed)](TarvoView& v,
            const ui::Entity<components::TextInput>&, ui::Context<TarvoView>& vcx) { f(v, vcx); }));
    p.subscriptions.push_back(cx.app().observe_raw(p.find_input.id(),
        [weak = cx.weak_entity(), f = on_view(side_panel::find_input_changed)](
            ui::App& app) { weak.update(app, f); }));
}

void TarvoView::save_recorded_history()
{
    side_panel::save_recorded_history(
        side_panel, vault && vault->vault ? vault->vault.get() : nullptr);
}

void add_side_panel_keys(sessions::KeyChain& chain)
{
    using sessions::KeyResult;
    using sessions::SessionWindow;
    chain.add(sessions::KeySlot::SidePanel, [](SessionWindow& sw, const ui::Keystroke& k) {
        ViewPanel panel(ViewWindow::of(sw));
        return side_panel::field_key(panel, k);
    });
    chain.add(sessions::KeySlot::Terminal, [](SessionWindow& sw, const ui::Keystroke& k) {
        ViewPanel panel(ViewWindow::of(sw));
        return side_panel::terminal_key(panel, k);
    });
    chain.add_shortcuts([](SessionWindow& sw, std::string_view id) {
        ViewPanel panel(ViewWindow::of(sw));
        return side_panel::shortcut(panel, id);
    });
}

} // namespace tarvo_ui::view

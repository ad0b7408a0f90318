// The side panel's adapters over the main view (its window, and its builder's observers), the
// saving of its recorded commands and its keys.

#include "tarvo-ui/view/side_panel_window.hpp"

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

// Null while no vault is open, which callers must test. The pointer leads into the view's own
// field, so it must not be kept beyond the current update.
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

// Reloads the data first, so that the vault's views are told of the change when the new rows are
// already in place.
void ViewPanel::host_saved()
{
    v_.reload_vault_data(cx_);
    v_.vault_views.vault_changed();
}

// Only stores the text; the caller asks for the redraw that shows it.
void ViewPanel::set_error(std::string text)
{
    v_.vault_views.error = std::move(text);
}

// Handlers keep this instead of the adapter, which lives for one update. Being built on a weak
// entity, it does not keep the view alive.
ViewPanel::PanelRef ViewPanel::weak()
{
    return adapter_ref<ViewPanel, side_panel::PanelWindow>(cx_.weak_entity());
}

namespace {

    /// Runs `observer` on the view, seen as the panel's window, while it has its window.
    void on_panel(TarvoView& v, ui::Context<TarvoView>& cx,
        const std::function<void(side_panel::PanelWindow&)>& observer)
    {
        // The adapter needs a window to refer to, so a change that comes before there is one is
        // dropped, not queued.
        if (!v.window)
            return;
        ViewPanel panel(v, *v.window, cx);
        observer(panel);
    }

} // namespace

ui::Subscription ViewPanelBuilder::observe_input(const ui::Entity<components::TextInput>& input,
    std::function<void(side_panel::PanelWindow&)> observer)
{
    return cx_.observe(input,
        [observer = std::move(observer)](TarvoView& v, const ui::Entity<components::TextInput>&,
            ui::Context<TarvoView>& vcx) { on_panel(v, vcx, observer); });
}

void save_recorded_history(TarvoView& v)
{
    // Passes null both when no vault is open and when the open one holds no handle.
    side_panel::save_recorded_history(
        v.side_panel, v.vault && v.vault->vault ? v.vault->vault.get() : nullptr);
}

// The handlers capture nothing: each builds its adapter anew from the session window it is given,
// so none outlives the update that handles the key.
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

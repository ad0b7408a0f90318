/*
 * Lets the palette, the session switcher, the vault menu and the pairing prompt read and change
 * the main view through their own interfaces. The calls work on the view's fields by reference, so
 * a change lands in the view at once and the adapter keeps no copy that could go stale. Code that
 * runs in a later update cannot keep the adapter: input observers get a new one for each
 * notification, and the weak_ methods give out references made from the view's weak entity.
 */
#include "tarvo-ui/view/overlay_window.hpp"

#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/forwarding/forwarding_page.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/settings/page.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "tarvo-ui/view/window_services.hpp"

namespace tarvo_ui::view {

namespace {

    /// Runs `observer` on the view, seen as the overlay interface I, after each notification of
    /// the input while the window is open.
    template <class I>
    ui::Subscription observe_as(ui::Context<TarvoView>& cx,
        const ui::Entity<components::TextInput>& input, std::function<void(I&)> observer)
    {
        return cx.observe(input,
            [observer = std::move(observer)](TarvoView& v, const ui::Entity<components::TextInput>&,
                ui::Context<TarvoView>& vcx) {
                if (!v.window)
                    return;
                // Made anew each time because the adapter holds references to the view, window and
                // context of a single update; the `cx` used to subscribe is no longer usable here.
                ViewOverlays overlays(v, *v.window, vcx);
                observer(overlays);
            });
    }

} // namespace

std::optional<palette::PaletteState>& ViewOverlays::palette()
{
    return v_.palette;
}

// Leaves the palette's own slot alone: toggle calls this just before it fills that slot.
void ViewOverlays::close_other_overlays()
{
    v_.vault_menu.reset();
    v_.session_switcher.reset();
}

std::optional<ui::FocusHandle> ViewOverlays::focused_tab()
{
    // Finding no tab is a normal answer, which return_focus later turns into the main view's own
    // focus handle.
    for (const auto& tab : v_.tabs)
        if (w_.is_focused(tab.focus))
            return tab.focus;
    return std::nullopt;
}

void ViewOverlays::return_focus(const std::optional<ui::FocusHandle>& handle)
{
    if (v_.window)
        v_.window->focus(handle ? *handle : v_.focus);
}

// A set, so two tabs on one host give one entry; tabs without a saved host add nothing.
std::set<tarvo_core::model::HostId> ViewOverlays::connected_hosts() const
{
    std::set<tarvo_core::model::HostId> out;
    for (const auto& tab : v_.tabs) {
        if (const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>()) {
            if (ssh->host && ssh->state.connected())
                out.insert(*ssh->host);
        } else if (const auto* serial = tab.kind.as<sessions::TabKind::Serial>()) {
            // Serial tabs have no connected() test here: one counts for as long as it reports no
            // problem.
            if (serial->serial.host && !serial->serial.problem())
                out.insert(*serial->serial.host);
        }
    }
    return out;
}

std::set<tarvo_core::model::ForwardId> ViewOverlays::running_forwards() const
{
    return tarvo_state::forwarding::live_set(v_.vault_views.forwarding.page, v_.tunnel_statuses);
}

// The interface named in the std::function selects the overload and becomes observe_as's I, so the
// same adapter reaches the observer as a PaletteWindow here and as a SwitcherWindow in the other
// overload.
ui::Subscription ViewOverlays::observe_filter(const ui::Entity<components::TextInput>& input,
    std::function<void(palette::PaletteWindow&)> observer)
{
    return observe_as(cx_, input, std::move(observer));
}

palette::PaletteWindow::Ref ViewOverlays::weak_palette()
{
    return adapter_ref<ViewOverlays, palette::PaletteWindow>(cx_.weak_entity());
}

std::optional<session_switcher::SwitcherState>& ViewOverlays::switcher()
{
    return v_.session_switcher;
}

components::Look ViewOverlays::look() const
{
    return v_.look();
}

void ViewOverlays::close_vault_menu()
{
    v_.vault_menu.reset();
}

ui::Subscription ViewOverlays::observe_filter(const ui::Entity<components::TextInput>& input,
    std::function<void(session_switcher::SwitcherWindow&)> observer)
{
    return observe_as(cx_, input, std::move(observer));
}

session_switcher::SwitcherWindow::Ref ViewOverlays::weak_switcher()
{
    return adapter_ref<ViewOverlays, session_switcher::SwitcherWindow>(cx_.weak_entity());
}

std::optional<vault_menu::VaultMenuState>& ViewOverlays::vault_menu()
{
    return v_.vault_menu;
}

std::optional<std::string> ViewOverlays::open_profile() const
{
    if (!v_.vault)
        return std::nullopt;
    return v_.vault->profile;
}

std::size_t ViewOverlays::host_count() const
{
    return v_.vault ? v_.vault->data.hosts.size() : 0;
}

// A failed listing comes back as an empty list, the same as having no profiles.
std::vector<std::string> ViewOverlays::list_profiles() const
{
    if (auto listed = tarvo_core::vault::list_profiles(v_.launch.data_dir))
        return std::move(*listed);
    return {};
}

ViewOverlays::LiveWork ViewOverlays::live_work()
{
    // Counts each SSH tab whether or not it is connected, unlike connected_hosts.
    auto ssh_tabs = [](const TarvoView& view) {
        std::size_t n = 0;
        for (const auto& tab : view.tabs)
            n += tab.kind.as<sessions::TabKind::Ssh>() != nullptr;
        return n;
    };
    LiveWork live { ssh_tabs(v_), sessions_.live_forward_count() };
    for (auto& [other, weak] : window_services(cx_).views(cx_)) {
        // This window is already in `live`. With 2 SSH tabs and 1 forward here, and 1 tab and 3
        // forwards in another window, the result is 3 sessions and 4 forwards.
        if (other == v_.window)
            continue;
        auto entity = weak.upgrade();
        if (!entity)
            continue;
        const TarvoView& o = entity->read(cx_);
        live.sessions += ssh_tabs(o);
        live.forwards
            += tarvo_state::forwarding::live_set(o.vault_views.forwarding.page, o.tunnel_statuses)
                   .size();
    }
    return live;
}

// Only stores the question, replacing a confirmation already in the slot; the vault is left when
// the dialog runs the closure. That happens in a later update, so the closure owns `target` and
// uses the window and context it is handed, not w_ and cx_.
void ViewOverlays::ask_to_leave(
    tarvo_state::vault_menu::SwitchQuestion question, std::optional<std::string> target)
{
    v_.confirm = Confirm { std::move(question.title), std::move(question.message),
        std::move(question.button),
        [target = std::move(target)](TarvoView& v, ui::Window& win, ui::Context<TarvoView>& vcx) {
            v.leave_vault(target, win, vcx);
        } };
    cx_.notify();
}

void ViewOverlays::leave_vault(std::optional<std::string> target)
{
    v_.leave_vault(std::move(target), w_, cx_);
}

void ViewOverlays::lock_vault()
{
    // The lock is addressed by profile name, and without an open vault there is nothing to name.
    if (v_.vault)
        v_.lock_vault_for(LockTarget { LockTarget::Profile { v_.vault->profile } }, cx_);
}

void ViewOverlays::show_security()
{
    ViewVault pages(v_, w_, cx_);
    vault::settings::show_settings_page(
        pages,
        [](vault::VaultWindow& w) -> vault::settings::SettingsState& { return w.views().settings; },
        vault::settings::SettingsPage::Security);
}

vault_menu::VaultMenuWindow::Ref ViewOverlays::weak_vault_menu()
{
    return adapter_ref<ViewOverlays, vault_menu::VaultMenuWindow>(cx_.weak_entity());
}

std::filesystem::path ViewOverlays::data_dir() const
{
    return v_.launch.data_dir;
}

void ViewOverlays::set_notice(std::string text)
{
    v_.vault_views.notice = std::move(text);
    // Drops what an earlier notice left here, so that it cannot bear on the new text.
    v_.vault_views.notice_holds = nullptr;
}

void ViewOverlays::links_changed()
{
    v_.link_changed(w_, cx_);
}

link_prompt::LinkPromptWindow::Ref ViewOverlays::weak_link_prompt()
{
    return adapter_ref<ViewOverlays, link_prompt::LinkPromptWindow>(cx_.weak_entity());
}

} // namespace tarvo_ui::view

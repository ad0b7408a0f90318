#include "tarvo-ui/view/vault_window.hpp"

#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_window.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/frame.hpp"

#include <algorithm>

namespace tarvo_ui::view {

vault::VaultViewsState& ViewVault::views()
{
    return v_.vault_views;
}
const tarvo_state::app_state::VaultData* ViewVault::vault_data() const
{
    return v_.vault ? &v_.vault->data : nullptr;
}
const widget_kit::theme::AppTheme& ViewVault::theme() const
{
    return v_.theme;
}
components::Look ViewVault::look() const
{
    return v_.look();
}
bool ViewVault::ctrl_held() const
{
    return v_.ctrl_held;
}
bool ViewVault::list_has_keys()
{
    const ui::FocusId focused = w_.focused_id();
    if (focused == 0 || focused == v_.focus.id())
        return true;
    // A focus left on an element the last frame no longer drew counts as none.
    const auto& nodes = w_.frame_dispatch().nodes;
    return std::none_of(
        nodes.begin(), nodes.end(), [&](const ui::DispatchNode& n) { return n.focus == focused; });
}
vault::VaultPage ViewVault::page() const
{
    return v_.vault_page;
}
void ViewVault::show_page(vault::VaultPage page)
{
    v_.view = MainView::vault();
    v_.vault_page = page;
}
void ViewVault::reload_vault_data()
{
    v_.reload_vault_data(cx_);
    v_.vault_views.vault_changed();
}
std::string ViewVault::chord_badge(std::string_view command) const
{
    return shortcuts::chord_badge(cx_, command);
}
void ViewVault::set_error(std::optional<std::string> text)
{
    v_.vault_views.status_error = std::move(text);
}
void ViewVault::set_notice(std::optional<std::string> text)
{
    v_.vault_views.status_notice = std::move(text);
}

void ViewVault::open_database_tab(const tarvo_core::model::DatabaseId& id)
{
    ViewDb db(v_, w_, cx_);
    db_session::open_database_tab(db, id);
}

std::shared_ptr<tarvo_core::ssh::SshManager> ViewVault::manager()
{
    return v_.core ? v_.core->manager : nullptr;
}
std::shared_ptr<tarvo_core::ssh::EventSink> ViewVault::sink()
{
    return v_.core ? v_.core->sink : nullptr;
}
tarvo_core::vault::Vault* ViewVault::vault()
{
    return v_.vault ? v_.vault->vault.get() : nullptr;
}
std::map<tarvo_core::tunnel::TunnelId, tarvo_core::tunnel::TunnelStatus>&
ViewVault::tunnel_statuses()
{
    return v_.tunnel_statuses;
}
std::vector<tarvo_state::forwarding::SshTab> ViewVault::ssh_tabs() const
{
    using tarvo_state::activity::SshState;
    std::vector<tarvo_state::forwarding::SshTab> out;
    for (const auto& tab : v_.tabs)
        if (const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>()) {
            SshState state = SshState::Connecting;
            std::visit(
                [&](const auto& s) {
                    using S = std::decay_t<decltype(s)>;
                    if constexpr (std::is_same_v<S, sessions::SshState::Connected>)
                        state = SshState::Connected;
                    else if constexpr (std::is_same_v<S, sessions::SshState::Reconnecting>)
                        state = SshState::Reconnecting;
                    else if constexpr (std::is_same_v<S, sessions::SshState::Failed>)
                        state = SshState::Failed;
                    else if constexpr (std::is_same_v<S, sessions::SshState::Ended>)
                        state = SshState::Ended;
                },
                ssh->state.value);
            out.push_back({ ssh->host, ssh->session, state });
        }
    return out;
}
void ViewVault::confirm(std::string title, std::string message, std::string confirm_label,
    std::function<void(vault::VaultWindow&)> action)
{
    v_.vault_views.confirm = vault::Confirm { std::move(title), std::move(message),
        std::move(confirm_label),
        [action = std::move(action)](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx) {
            ViewVault again(v, w, cx);
            action(again);
        } };
}

ViewVault::Ref ViewVault::weak()
{
    return adapter_ref<ViewVault, vault::VaultWindow>(cx_.weak_entity());
}

sessions::KeyResult vault_page_key(
    TarvoView& v, const ui::Keystroke& key, ui::Window& w, ui::Context<TarvoView>& cx)
{
    if (!v.vault || v.view.kind != MainView::Kind::Vault)
        return sessions::KeyResult::Pass;
    ViewVault vw(v, w, cx);
    return vault::page_key(vw, vault::pages(cx), key) ? sessions::KeyResult::Consumed
                                                      : sessions::KeyResult::Pass;
}

bool vault_page_shortcut(
    TarvoView& v, std::string_view id, ui::Window& w, ui::Context<TarvoView>& cx)
{
    if (!v.vault || v.view.kind != MainView::Kind::Vault)
        return false;
    ViewVault vw(v, w, cx);
    return vault::page_shortcut(vw, vault::pages(cx), id);
}

ui::AnyElement TarvoView::render_vault(ui::Window& w, ui::Context<TarvoView>& cx)
{
    ViewVault vw(*this, w, cx);
    return vault::render_frame(vw, vault::pages(cx));
}

} // namespace tarvo_ui::view

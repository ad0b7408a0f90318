#include "tarvo-ui/view/vault_window.hpp"

#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_window.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/frame.hpp"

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

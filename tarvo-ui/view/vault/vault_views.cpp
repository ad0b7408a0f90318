#include "tarvo-ui/view/vault/vault_views.hpp"

namespace tarvo_ui::view::vault {

VaultViewsState VaultViewsState::create(const widget_kit::theme::AppTheme&)
{
    return {};
}

bool VaultViewsState::dismiss_overlays()
{
    bool closed = std::exchange(confirm, std::nullopt).has_value();
    closed = databases::dismiss(databases) || closed;
    closed = workspaces::dismiss(workspaces) || closed;
    closed = forwarding::dismiss(forwarding, ui::Instant::clock::now()) || closed;
    return closed;
}

} // namespace tarvo_ui::view::vault

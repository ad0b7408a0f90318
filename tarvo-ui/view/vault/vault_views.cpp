#include "tarvo-ui/view/vault/vault_views.hpp"

namespace tarvo_ui::view::vault {

VaultViewsState VaultViewsState::create(
    const widget_kit::theme::AppTheme& theme, PageBuilder& builder)
{
    VaultViewsState v;
    v.hosts = hosts::HostsState::create(
        builder, theme, [](VaultWindow& w) -> hosts::HostsState& { return w.views().hosts; });
    v.known_logs = known_logs::KnownLogsState::create(builder, theme);
    return v;
}

bool VaultViewsState::dismiss_overlays()
{
    bool closed = std::exchange(confirm, std::nullopt).has_value();
    closed = hosts.dismiss() || closed;
    closed = databases::dismiss(databases) || closed;
    closed = workspaces::dismiss(workspaces) || closed;
    closed = forwarding::dismiss(forwarding, ui::Instant::clock::now()) || closed;
    return closed;
}

void VaultViewsState::vault_changed()
{
    ++vault_revision;
    hosts.vault_changed();
    databases.popover = false;
}

} // namespace tarvo_ui::view::vault

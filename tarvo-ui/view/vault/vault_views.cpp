/*
 * Builds the page states of one window and passes Escape and vault changes on to them. A page that
 * must find its own state later gets a function that looks it up from the window, so its callbacks
 * need no reference to a state that is still being put together here. Where a page offers no
 * method for an event, its fields are set directly.
 */
#include "tarvo-ui/view/vault/vault_views.hpp"

#include "tarvo-ui/view/vault/databases/page.hpp"
#include "tarvo-ui/view/vault/settings/page.hpp"

namespace tarvo_ui::view::vault {

VaultViewsState VaultViewsState::create(
    const widget_kit::theme::AppTheme& theme, PageBuilder& builder)
{
    VaultViewsState v;
    v.hosts = hosts::HostsState::create(
        builder, theme, [](VaultWindow& w) -> hosts::HostsState& { return w.views().hosts; });
    v.databases.group_picker = databases::make_group_picker(builder, theme,
        [](VaultWindow& w) -> databases::DatabasesState& { return w.views().databases; });
    v.keychain = keychain::KeychainState::create(builder, theme,
        [](VaultWindow& w) -> keychain::KeychainState& { return w.views().keychain; });
    v.forwarding = forwarding::ForwardingState::create(builder, theme,
        [](VaultWindow& w) -> forwarding::ForwardingState& { return w.views().forwarding; });
    v.snippets = snippets::SnippetsState::create(builder, theme,
        [](VaultWindow& w) -> snippets::SnippetsState& { return w.views().snippets; });
    v.known_logs = known_logs::KnownLogsState::create(builder, theme);
    v.settings = settings::SettingsState::create(builder, theme);
    return v;
}

bool VaultViewsState::dismiss_overlays()
{
    // The page's call stands left of the ||, so it runs even when an earlier page has closed
    // something; the other way round, the short circuit would leave later popovers open. A page
    // may still close in steps: with the snippets category menu and history dialog both open, this
    // Escape takes the menu and the next one the dialog.
    bool closed = hosts.dismiss();
    closed = keychain.dismiss() || closed;
    closed = snippets.dismiss() || closed;
    closed = databases::dismiss(databases) || closed;
    closed = workspaces::dismiss(workspaces) || closed;
    closed = forwarding::dismiss(forwarding, ui::Instant::clock::now()) || closed;
    // Settings: the font popover and a shortcut being recorded.
    if (settings.font_menu_open || settings.shortcuts.recording) {
        settings.font_menu_open = false;
        settings.shortcuts.recording.reset();
        closed = true;
    }
    closed = sftp::dismiss(sftp) || closed;
    return closed;
}

void VaultViewsState::vault_changed()
{
    ++vault_revision;
    hosts.vault_changed();
    keychain.vault_changed();
    snippets.vault_changed();
    databases.filter_open = false;
    databases.group_picker.open = false;
    // The place pickers list the old vault's hosts and connections.
    for (auto& p : sftp.panes) {
        p.s.picker_open = false;
        p.picker_query.clear();
        p.highlighted = 0;
        p.s.header.reset();
    }
}

} // namespace tarvo_ui::view::vault

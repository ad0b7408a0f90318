#pragma once

// The state of the vault pages of one window: the pages' error and notice lines and each page's
// state. Built with the window's main view and kept while it lives
// (locking, unlocking and switching vaults keep it). The pages that are still to come add their
// state here, in their place.
// Threading: UI thread only.

#include "tarvo-state/app/status_line.hpp"
#include "tarvo-ui/view/vault/databases/state.hpp"
#include "tarvo-ui/view/vault/forwarding/state.hpp"
#include "tarvo-ui/view/vault/hosts/state.hpp"
#include "tarvo-ui/view/vault/keychain/state.hpp"
#include "tarvo-ui/view/vault/known_logs/state.hpp"
#include "tarvo-ui/view/vault/settings/state.hpp"
#include "tarvo-ui/view/vault/sftp/state.hpp"
#include "tarvo-ui/view/vault/snippets/state.hpp"
#include "tarvo-ui/view/vault/workspaces/state.hpp"
#include "widget-kit/theme/app_theme.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarvo_ui::view::vault {

struct VaultViewsState {
    /// The last failure of a page action; the status bar shows it over the notice.
    std::optional<std::string> error;
    /// The last confirmation of a page action ("Saved web.").
    std::optional<std::string> notice;
    /// What keeps the notice true; it goes once this fails for the vault snapshot.
    std::function<bool(const tarvo_core::model::VaultData&)> notice_holds;
    /// The notice's text when it refused what was asked ("Workspace is full"): the status bar
    /// draws that notice in the warning colour. A notice of another text written later is a
    /// confirmation again, however it was written.
    std::optional<std::string> notice_refusal;
    /// Whether the notice shown is such a refusal.
    bool notice_refuses() const { return notice && notice == notice_refusal; }
    /// Where each of the two lines was raised: the status bar shows a line only on its view
    /// (tarvo-state/status_line.hpp).
    std::optional<tarvo_state::status_line::Stamp> error_stamp, notice_stamp;
    hosts::HostsState hosts;
    databases::DatabasesState databases;
    keychain::KeychainState keychain;
    forwarding::ForwardingState forwarding;
    snippets::SnippetsState snippets;
    known_logs::KnownLogsState known_logs;
    workspaces::WorkspacesState workspaces;
    settings::SettingsState settings;
    /// The Files view: its two panes, dialog and page-owned sessions.
    sftp::SftpState sftp;
    /// Bumped by every vault change, so page caches know they are stale.
    std::uint64_t vault_revision = 0;

    /// Every page state with its inputs, observers and pickers.
    static VaultViewsState create(const widget_kit::theme::AppTheme& theme, PageBuilder& builder);
    /// Escape: closes every page's popovers, menus and dialogs; true when anything was open. The
    /// caller redraws.
    bool dismiss_overlays();
    /// Tells every vault page that the vault's content changed: the popovers whose rows came
    /// from the old snapshot close.
    void vault_changed();
};

} // namespace tarvo_ui::view::vault

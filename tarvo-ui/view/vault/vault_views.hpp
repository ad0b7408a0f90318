#pragma once

// The state of the vault pages of one window: the pages' error and notice lines, each page's
// state and the pending confirmation. Built with the window's main view and kept while it lives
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

namespace ui {
class Window;
template <class T> class Context;
} // namespace ui

namespace tarvo_ui::view {
struct TarvoView;
}

namespace tarvo_ui::view::vault {

/// A confirmation of a vault-page action; at most one is pending.
struct Confirm {
    std::string title;
    std::string message;
    std::string confirm_label;
    /// Runs once, when the user confirms.
    std::function<void(TarvoView&, ui::Window&, ui::Context<TarvoView>&)> action;
};

struct VaultViewsState {
    /// The last failure of a page action; the status bar shows it over the notice.
    std::optional<std::string> error;
    /// The last confirmation of a page action ("Saved web.").
    std::optional<std::string> notice;
    /// Where and when each of the two lines was raised: the status bar shows a line only on its
    /// view, for a while (tarvo-state/status_line.hpp).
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
    std::optional<Confirm> confirm;
    /// Bumped by every vault change, so page caches know they are stale.
    std::uint64_t vault_revision = 0;

    /// Every page state with its inputs, observers and pickers.
    static VaultViewsState create(const widget_kit::theme::AppTheme& theme, PageBuilder& builder);
    /// Escape: drops the pending confirmation unrun and closes every page's popovers, menus and
    /// dialogs; true when anything was open. The caller redraws.
    bool dismiss_overlays();
    /// Tells every vault page that the vault's content changed: the popovers whose rows came
    /// from the old snapshot close.
    void vault_changed();
};

} // namespace tarvo_ui::view::vault

#pragma once

// Opening SSH terminal tabs: a saved host (a serial host goes to its serial tab, a mosh host
// becomes a local tab running the mosh client), a typed target, the common builder of an SSH
// tab with its terminal, transport, session-log row, connection and reconnect registration,
// and "Connect again".
// Threading: UI thread only.

#include "tarvo-core/model/host.hpp"
#include "tarvo-core/ssh/connect_spec.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/view/ssh_session/ssh_window.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_ui::view::ssh_session {

/// A tab for a saved host of the window's vault; nothing without a vault or such a host.
void open_ssh_tab(SshWindow& window, const tarvo_core::model::HostId& host);
/// An SSH tab for a typed target (password login, asked when needed).
void open_adhoc_tab(SshWindow& window, tarvo_state::hosts::AdHocTarget target);
/// Builds, shows and connects an SSH tab; nothing while the window has no core.
void open_ssh_session(SshWindow& window, std::string title, std::string label,
    std::optional<tarvo_core::model::HostId> host, tarvo_core::ssh::ConnectSpec spec,
    std::optional<std::string> run_on_connect, std::optional<std::string> theme);
/// Connects the tab's session again with its kept description; nothing for other tabs.
void connect_again(SshWindow& window, TabId tab);

/// "{user}@{address}:{port}", "?" standing for an empty user.
std::string ssh_label(std::string_view user, std::string_view address, std::uint16_t port);
/// The host's run-on-connect text and its startup snippet, each without trailing white space,
/// joined by a line feed; none when both are empty.
std::optional<std::string> run_on_connect_text(
    const tarvo_core::model::Host& host, const tarvo_state::app_state::VaultData& data);
/// The mosh client: "mosh" in the entries of `path_env`, then in /opt/homebrew/bin and
/// /usr/local/bin; the first regular file (links followed).
std::optional<std::filesystem::path> find_mosh(std::string_view path_env);
/// Writes a key for mosh into `dir` (made when missing) as a new "<32 hex>.key", exclusively
/// and with mode 0600, ending in a line feed. A file that was made is removed on failure.
tarvo_base::Result<std::filesystem::path, std::string> write_mosh_key(
    const std::filesystem::path& dir, std::string_view key);

} // namespace tarvo_ui::view::ssh_session

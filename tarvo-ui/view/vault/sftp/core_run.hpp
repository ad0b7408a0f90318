#pragma once

// The runner of the Files page's remote work: a body the Files service runs on the core runtime,
// whose steps recover a lost connection once (its Recovery), a notice to the page while they do,
// and the result applied on the UI thread through the window's weak reference.
// Threading: `run` starts on the UI thread; bodies run on the core runtime; the apply step and
// the notices run on the UI thread.

#include "tarvo-core/sftp/files_service.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/sftp/state.hpp"
#include "tarvo-ui/view/vault/sftp/window.hpp"

#include <asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <vector>

namespace tarvo_ui::view::vault::sftp {

namespace files = tarvo_core::sftp::files;
using tarvo_core::ssh::SshManager;
using tarvo_core::ssh::error::Error;
using Apply = std::function<void(VaultWindow&)>;

using files::Recovery;
using Body = std::function<asio::awaitable<Apply>(Recovery&)>;

/// What the engine needs to dial a page-owned session again; none for a session a terminal
/// tab owns (the tab brings it back) or one of a host no longer in the vault.
std::optional<tarvo_core::ssh::SftpReconnect> redial(VaultWindow& w, const SessionId& session);

/// Starts the body on the core runtime; its apply step runs on the window later. Nothing runs
/// without a core.
void run(VaultWindow& w, std::vector<SessionId> sessions, Body body);

} // namespace tarvo_ui::view::vault::sftp

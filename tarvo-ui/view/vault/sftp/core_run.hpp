#pragma once

// The runner of the Files page's remote work: a body on the core runtime that may try each
// of its steps once more after bringing a lost connection back, a notice to the page while it
// does, and the result applied on the UI thread through the window's weak reference.
// Threading: `run` starts on the UI thread; bodies run on the core runtime; the apply step and
// the notices run on the UI thread.

#include "tarvo-base/result.hpp"
#include "tarvo-core/sftp/recovery.hpp"
#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/sftp/state.hpp"
#include "tarvo-ui/view/vault/sftp/window.hpp"

#include <asio/awaitable.hpp>
#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarvo_ui::view::vault::sftp {

using tarvo_core::ssh::SshManager;
using tarvo_core::ssh::error::Error;
using Apply = std::function<void(VaultWindow&)>;

inline constexpr std::chrono::seconds RECOVER_WAIT { 20 };

/// A session of the work with what it takes to dial it again (absent: someone else does).
struct Redial {
    SessionId session;
    std::optional<tarvo_core::ssh::SftpReconnect> reconnect;
};

class Run;
using Body = std::function<asio::awaitable<Apply>(Run&)>;

class Run {
public:
    std::shared_ptr<SshManager> manager;
    std::vector<Redial> targets;
    Body body;
    /// Tells the page that the work brings its sessions back (true) or is done with that.
    std::function<void(bool)> notice;

    /// Runs `op` once, and once more after every target came back when it failed with a lost
    /// connection; a target that stays away gives "The connection was lost and did not come
    /// back ({})." with the first error's text.
    template <class T> using Outcome = std::optional<tarvo_base::Result<T, Error>>;

    /// Runs `op` once, and once more after every target came back when it failed with a lost
    /// connection; a target that stays away gives "The connection was lost and did not come
    /// back ({})." with the first error's text. The result lands in `out`: returning it from
    /// this coroutine made g++ 12 destroy it twice.
    template <class T, class Op> asio::awaitable<void> attempt(const Op& op, Outcome<T>* out)
    {
        out->emplace(co_await op(*manager));
        if (**out || !tarvo_core::sftp::is_connection_lost((*out)->error()) || targets.empty())
            co_return;
        const std::string text = (*out)->error().text();
        notice(true);
        bool back = true;
        for (const auto& t : targets)
            if (!co_await manager->sftp_recover(t.session, t.reconnect,
                    std::chrono::duration_cast<std::chrono::milliseconds>(RECOVER_WAIT)))
                back = false;
        notice(false);
        if (!back) {
            out->emplace(tarvo_base::fail(Error::message(
                fmt::format("The connection was lost and did not come back ({}).", text))));
            co_return;
        }
        out->emplace(co_await op(*manager));
    }
};

/// What the engine needs to dial a page-owned session again; none for a session a terminal
/// tab owns (the tab brings it back) or one of a host no longer in the vault.
std::optional<tarvo_core::ssh::SftpReconnect> redial(VaultWindow& w, const SessionId& session);

/// Starts the body on the core runtime; its apply step runs on the window later. Nothing runs
/// without a core.
void run(VaultWindow& w, std::vector<SessionId> sessions, Body body);

} // namespace tarvo_ui::view::vault::sftp

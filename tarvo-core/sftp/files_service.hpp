#pragma once

// The work of the Files view below its window: the SSH sessions its host panes start, wait
// for and give back; the view's steps of remote work, run on the core runtime with a lost
// connection brought back once; copy batches between this computer and hosts (downloads,
// uploads, relays between two hosts through this computer, local copies), removal of entries
// and opening a file with the desktop's handler. The view's controller calls these and
// applies what they give back on its own thread.
// Threading: the awaitables run on the core runtime; `start_session`, `watch_connected`,
// `release_session` and `start_work` may be called from any thread and return at once (their
// callbacks and work run on the core runtime); `open_with_desktop` blocks.

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/sftp/copy_batch.hpp"
#include "tarvo-core/sftp/recovery.hpp"
#include "tarvo-core/ssh/manager.hpp"

#include <asio/awaitable.hpp>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_core::sftp::files {

using model::SessionId;
using ssh::SshManager;
using ssh::error::Error;
using VoidResult = tarvo_base::Result<void, Error>;

// ----- a host pane's session -----

/// How a pane waits for its session: a check every `poll`, and the end after `limit` of
/// waiting during which no question of the session (host key, password, keyboard-interactive)
/// was open. The time a question is open does not count: the user is answering it.
struct ConnectWait {
    std::chrono::milliseconds poll { 250 };
    std::chrono::milliseconds limit { 30'000 };
};

enum class WaitEnd : std::uint8_t { Connected, TimedOut, Abandoned };

/// Starts the connection of a session the view owns; what happens is reported to `sink`.
void start_session(SshManager& manager, SessionId session, ssh::ConnectSpec spec,
    std::shared_ptr<ssh::EventSink> sink);
/// Waits until the session is connected, the wait ran out, or `abandoned` was set (the pane
/// went elsewhere; the flag must outlive the wait). The first check is at once.
asio::awaitable<WaitEnd> wait_connected(
    SshManager* manager, SessionId session, ConnectWait wait, const std::atomic<bool>* abandoned);
/// Runs `wait_connected` on the manager's runtime and tells `done` there how the wait ended.
void watch_connected(const std::shared_ptr<SshManager>& manager, SessionId session,
    ConnectWait wait, std::shared_ptr<const std::atomic<bool>> abandoned,
    std::function<void(WaitEnd)> done);
/// Disconnects the session on the core runtime; nothing waits for it.
void release_session(const std::shared_ptr<SshManager>& manager, SessionId session);

// ----- bringing a lost connection back -----

/// A session of the work with what it takes to dial it again (absent: someone else does).
struct Redial {
    SessionId session;
    std::optional<ssh::SftpReconnect> reconnect;
};

inline constexpr std::chrono::seconds RECOVER_WAIT { 20 };

/// Runs a step of remote work once, and once more after every target came back when it
/// failed with a lost connection (with no targets, it is run once more at once). A target
/// that stays away gives "The connection was lost and did not come back ({})." with the
/// first error's text.
class Recovery {
public:
    std::shared_ptr<SshManager> manager;
    std::vector<Redial> targets;
    /// Told each time the work starts bringing its sessions back; the work's end, not the
    /// recovery's, ends what it shows. May be empty.
    std::function<void()> notice;

    template <class T> using Outcome = std::optional<tarvo_base::Result<T, Error>>;

    /// Brings every target back in order (telling `notice` first); true when all came back.
    /// The first that stays away ends it: the later ones are not tried. A target whose SFTP
    /// channel fails again as it failed (`failed_with`) leaves that text in `refused`.
    asio::awaitable<bool> recover(std::string_view failed_with = {}, std::string* refused = nullptr)
    {
        if (notice)
            notice();
        for (const auto& t : targets)
            if (!co_await manager->sftp_recover(t.session, t.reconnect,
                    std::chrono::duration_cast<std::chrono::milliseconds>(RECOVER_WAIT),
                    failed_with, refused))
                co_return false;
        co_return true;
    }

    /// The result lands in `out`: returning it from this coroutine made g++ 12 destroy it
    /// twice.
    template <class T, class Op> asio::awaitable<void> attempt(const Op& op, Outcome<T>* out)
    {
        out->emplace(co_await op(*manager));
        if (**out || !is_connection_lost((*out)->error()))
            co_return;
        const std::string text = (*out)->error().text();
        std::string refused;
        const bool back = co_await recover(text, &refused);
        if (!back) {
            // Refused again over a connection that stands: the server's own answer.
            out->emplace(tarvo_base::fail(Error::message(refused.empty()
                    ? fmt::format("The connection was lost and did not come back ({}).", text)
                    : std::move(refused))));
            co_return;
        }
        out->emplace(co_await op(*manager));
    }
};

/// A step of remote work; it hands its result on through what it captured.
using Work = std::function<asio::awaitable<void>(Recovery&)>;
/// Runs `work` on the manager's runtime with a Recovery over `targets` that tells `notice`.
void start_work(const std::shared_ptr<SshManager>& manager, std::vector<Redial> targets,
    std::function<void()> notice, Work work);

// ----- copy batches -----

/// Runs the jobs one after another in list order, each as its own transfer. A cancelled job
/// ends the batch silently, a lost connection that did not come back ends it with its error;
/// other failures are kept (the first one, its text unchanged) and the batch goes on.
asio::awaitable<void> run_batch(
    Recovery* recovery, const CopyBatch* batch, bool overwrite, BatchOutcome* out);

// ----- entry operations -----

/// An entry to remove: folders (not links to them) go with everything in them.
struct Removal {
    std::string path;
    bool tree = false;
};
/// Removes each entry in order and stops at the first failure.
asio::awaitable<VoidResult> remove_entries(
    SshManager* manager, SessionId session, const std::vector<Removal>* entries);
/// Sets the mode of each path in order and stops at the first failure; folders are not
/// descended into.
asio::awaitable<VoidResult> set_permissions(SshManager* manager, SessionId session,
    const std::vector<std::string>* paths, std::uint32_t mode);

/// Runs "xdg-open" with the path as its only argument and waits: none on success, else the
/// failure text (possibly empty). Blocking.
std::optional<std::string> open_with_desktop(const std::string& path);

} // namespace tarvo_core::sftp::files

#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-core/sftp/elevated.hpp"
#include "tarvo-core/sftp/entry_ops.hpp"
#include "tarvo-core/sftp/file_transfer.hpp"
#include "tarvo-core/sftp/listing.hpp"
#include "tarvo-core/sftp/transfer.hpp"
#include "tarvo-core/ssh/connect_spec.hpp"
#include "tarvo-core/ssh/connection.hpp"
#include "tarvo-core/ssh/core_event.hpp"
#include "tarvo-core/ssh/error.hpp"
#include "tarvo-core/ssh/host_key.hpp"
#include "tarvo-core/ssh/session_handle.hpp"
#include "tarvo-core/ssh/terminal.hpp"
#include "tarvo-core/tunnel/start.hpp"
#include "tarvo-core/tunnel/status.hpp"

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvo_core::sftp {
class SftpSession;
}

namespace tarvo_core::ssh {

inline constexpr std::chrono::seconds reconnect_interval { 5 };

/// What `sftp_recover` needs to connect a page-owned session again.
struct SftpReconnect {
    ConnectSpec spec;
    std::shared_ptr<EventSink> sink; // the session's sink, co-owned with its window
};

/// What the UI drives: connections, prompts, terminals, exec and disconnects. A libssh
/// session must be driven by one thread, so each session has its own owner thread (named
/// like the runtime's workers); the runtime is kept for the tasks that run over sessions.
/// The calls here return quickly except those that wait for a reply from the server
/// (open_terminal, run_exec_capture, disconnect), which must be called off the UI thread.
// Threading: thread-safe; shared by reference count between windows.
class SshManager : public std::enable_shared_from_this<SshManager> {
public:
    struct Timing {
        std::chrono::milliseconds reconnect_interval = std::chrono::seconds(5);
        std::chrono::milliseconds host_key_limit = std::chrono::seconds(90);
        std::chrono::milliseconds prompt_limit = std::chrono::seconds(120);
        /// How often a session's saved tunnels are started again while it is up.
        std::chrono::milliseconds tunnel_restart = std::chrono::seconds(60);
        /// How long a disconnect or a lost session waits for each of its tunnels to end.
        std::chrono::milliseconds tunnel_stop_limit = std::chrono::seconds(10);
        /// The time limit of one SFTP request.
        std::chrono::milliseconds sftp_request_limit = std::chrono::seconds(240);
    };

    /// A manager on `runtime` that checks host keys through `store` (co-owned by the vault).
    static std::shared_ptr<SshManager> with_runtime(
        runtime::Handle runtime, std::shared_ptr<host_key::KnownHostStore> store);
    /// The same with other waits, for tests of the timing paths.
    static std::shared_ptr<SshManager> with_timing(
        runtime::Handle runtime, std::shared_ptr<host_key::KnownHostStore> store, Timing timing);
    runtime::Handle runtime() const { return runtime_; }
    ~SshManager();

    /// Starts (or starts again) the connection of `session`; an older session of that id
    /// is released. Everything is reported to `sink`.
    void connect(model::SessionId session, ConnectSpec spec, std::shared_ptr<EventSink> sink);
    /// Stops automatic reconnects, then runs one attempt to its end.
    void connect_and_wait(
        model::SessionId session, ConnectSpec spec, std::shared_ptr<EventSink> sink);
    /// Registers (or updates) the description used to reconnect a lost session.
    void enable_auto_reconnect(model::SessionId session, ConnectSpec spec);
    /// Whether the session has a reconnect description (until disconnect ends it).
    bool reconnect_registered(model::SessionId session) const;
    /// Closes the session and its terminals; emits session ended ("User disconnected").
    void disconnect(model::SessionId session);
    /// Disconnects the sessions one after the other on the runtime and returns at once; a
    /// hanging disconnect delays only the later ones. Callable from the UI thread.
    void disconnect_in_background(std::vector<model::SessionId> sessions);
    bool is_connected(model::SessionId session) const;
    /// Why the session's connection failed for good (a refused host key, a rejected login, an
    /// unreachable host on the first attempt); none while it is up or may still come up.
    std::optional<std::string> connect_failure(model::SessionId session) const;
    /// Whether a question of the session's connection (host key, password, keyboard-interactive)
    /// waits for the user's answer now.
    bool prompt_open(model::SessionId session) const;
    tarvo_base::Result<std::shared_ptr<SessionHandle>, error::Error> handle_of(
        model::SessionId session) const;

    void answer_fingerprint(model::SessionId session, bool accepted);
    /// Holds the session's open question while the window shows another one first: a held
    /// question does not time out. Letting it go (shown) gives it its whole time again.
    void hold_question(model::SessionId session, bool held);
    void answer_keyboard_interactive(
        model::SessionId session, std::optional<std::vector<tarvo_base::SecretString>> answers);
    void answer_secret(model::SessionId session, std::optional<tarvo_base::SecretString> answer);

    /// Opens a shell on a pty ("xterm-256color") of `columns` x `rows`.
    tarvo_base::Result<model::TerminalId, error::Error> open_terminal(
        model::SessionId session, std::uint32_t columns, std::uint32_t rows);
    /// Queues input for a terminal, waiting while its queue is full; unknown terminals drop it.
    void write_terminal(model::TerminalId terminal, std::string bytes);
    /// As write_terminal(), but never waits: false (and `bytes` untouched) while the terminal's
    /// queue is full.
    bool try_write_terminal(model::TerminalId terminal, std::string& bytes);
    void resize_terminal(model::TerminalId terminal, std::uint32_t columns, std::uint32_t rows);
    void remove_terminal(model::TerminalId terminal);

    /// Runs `command` and gives its standard output (lossy UTF-8, at most 65,536 bytes).
    tarvo_base::Result<std::string, error::Error> run_exec_capture(
        model::SessionId session, const std::string& command, std::chrono::milliseconds limit);

    // ----- tunnels (manager_tunnels.cpp); run these on the core runtime -----
    /// Starts one tunnel on a connected session ("Session not connected" otherwise); on
    /// success its spec joins the session's list, which is started again about every minute
    /// while the connection is up (a reconnect starts the host's own list afresh).
    asio::awaitable<tarvo_base::Result<tunnel::TunnelId, error::Error>> start_tunnel(
        model::SessionId session, const tunnel::TunnelSpec& spec);
    /// Stops the tunnel and waits for its end; its spec leaves the session's list, also when
    /// the tunnel had already ended (the error then says there is no active tunnel).
    asio::awaitable<tarvo_base::Result<void, error::Error>> stop_tunnel(tunnel::TunnelId id);
    /// Starts each spec that does not run on the session yet, logs every start in the
    /// session's connection log and keeps every spec tried in the session's list.
    asio::awaitable<void> start_tunnel_specs_on(
        const std::vector<tunnel::TunnelSpec>& specs, const tunnel::SessionLink& link);
    /// The specs of a session's list, in the order they joined it.
    std::vector<tunnel::TunnelSpec> tunnel_specs(model::SessionId session) const;
    const tunnel::TunnelTableHandle& tunnel_table() const { return tunnels_; }

    // ---- SFTP: every remote file operation runs over one SFTP session per SSH session.
    // These are coroutines of the core runtime; arguments passed by reference must live
    // until the result is back (as they do in `co_await manager->sftp_list_dir(id, path)`).

    /// The session's SFTP session, opened on first use (normal or elevated by its mode).
    asio::awaitable<tarvo_base::Result<std::shared_ptr<sftp::SftpSession>, error::Error>>
    get_sftp_session(model::SessionId session);
    /// Records (or removes) the elevated mode and drops the cached SFTP session.
    void set_sftp_mode(model::SessionId session, std::optional<sftp::elevated::SftpElevation> mode);
    /// The session's event sink; Error::NotConnected when the session has no entry.
    tarvo_base::Result<std::shared_ptr<EventSink>, error::Error> sink_of(
        model::SessionId session) const;
    /// Removes the session's SFTP session from the table and closes it.
    asio::awaitable<void> sftp_forget(model::SessionId session);
    /// Forgets the SFTP session and makes sure the SSH session is connected (reconnecting
    /// with `reconnect`, or waiting up to `wait` for someone else to); true when it is. An SFTP
    /// channel that fails again with the text it failed with before (`failed_with`, or the
    /// previous try's) while the SSH session stands ends it: false, the text in `refused`.
    asio::awaitable<bool> sftp_recover(model::SessionId session,
        const std::optional<SftpReconnect>& reconnect, std::chrono::milliseconds wait,
        std::string_view failed_with = {}, std::string* refused = nullptr);
    /// Sets the cancel flag of a running transfer; unknown identifiers are ignored.
    void cancel_transfer(sftp::TransferId id);
    const std::shared_ptr<sftp::TransferRegistry>& transfers() const { return transfers_; }

    /// Switches root mode; entering it probes sudo first. The password is taken (wiped).
    asio::awaitable<tarvo_base::Result<sftp::SftpElevationStatus, error::Error>> sftp_set_elevated(
        model::SessionId session, bool elevate, std::optional<tarvo_base::SecretString>&& password);
    sftp::SftpElevationStatus sftp_elevation_status(model::SessionId session) const;

    /// The folder's listing; with a watch, the names read so far show in it and its stop ends
    /// the listing (Error::Cancelled) and closes the folder on the server.
    asio::awaitable<tarvo_base::Result<sftp::Listing, error::Error>> sftp_list_dir(
        model::SessionId session, const std::string& path,
        std::shared_ptr<sftp::ListingWatch> watch = nullptr);
    asio::awaitable<tarvo_base::Result<void, error::Error>> sftp_upload_file(
        model::SessionId session, const std::string& local, const std::string& remote,
        bool overwrite);
    asio::awaitable<tarvo_base::Result<void, error::Error>> sftp_download_file(
        model::SessionId session, const std::string& remote, const std::string& local,
        bool overwrite);
    asio::awaitable<tarvo_base::Result<void, error::Error>> sftp_upload_dir(
        model::SessionId session, const std::string& local, const std::string& remote_parent,
        bool overwrite);
    asio::awaitable<tarvo_base::Result<void, error::Error>> sftp_download_dir(
        model::SessionId session, const std::string& remote, const std::string& local_parent,
        bool overwrite);
    asio::awaitable<tarvo_base::Result<void, error::Error>> sftp_rename(
        model::SessionId session, const std::string& from, const std::string& to);
    asio::awaitable<tarvo_base::Result<void, error::Error>> sftp_remove_file(
        model::SessionId session, const std::string& path);
    /// Makes one remote folder ("mkdir {path}: {reason}" when the server refuses).
    asio::awaitable<tarvo_base::Result<void, error::Error>> sftp_make_dir(
        model::SessionId session, const std::string& path);
    asio::awaitable<tarvo_base::Result<void, error::Error>> sftp_set_permissions(
        model::SessionId session, const std::string& path, std::uint32_t mode);
    asio::awaitable<tarvo_base::Result<sftp::Stamp, error::Error>> sftp_file_stamp(
        model::SessionId session, const std::string& path);
    /// Downloads into a new 0700 "torvane-open-…" folder; returns the local path. The copy is
    /// named `name` (the entry's listed name), or the remote path's last component when that
    /// is empty.
    asio::awaitable<tarvo_base::Result<std::string, error::Error>> sftp_download_to_temp(
        model::SessionId session, const std::string& remote, const std::string& name = {});
    /// A transfer row of the session that failed before anything moved (a refused name), so
    /// that it stands beside the other rows of its batch; returns the failure as an error.
    error::Error sftp_refused_transfer(
        model::SessionId session, std::string_view name, sftp::TransferKind kind, std::string text);
    /// Removes a remote folder with everything below it, reported as a removal transfer.
    asio::awaitable<tarvo_base::Result<void, error::Error>> sftp_remove_dir(
        model::SessionId session, const std::string& path);

    struct Task;
    struct Entry;
    struct Pending;

private:
    SshManager(
        runtime::Handle runtime, std::shared_ptr<host_key::KnownHostStore> store, Timing timing);
    void run_task(const std::shared_ptr<Task>& task);
    bool run_once(const std::shared_ptr<Task>& task, const ConnectSpec& spec, bool& connected,
        bool reconnect);
    /// Keeps what the user typed for a successful login in the session's reconnect policy.
    void remember_typed(const model::SessionId& session, PromptedLogin typed);
    /// Whether a disconnect drops the session's SFTP root mode: the user's disconnect does,
    /// the one SFTP recovery makes to dial again does not.
    enum class SftpModeFate { Dropped, Kept };
    void disconnect(model::SessionId session, SftpModeFate mode);
    std::optional<ConnectSpec> reconnect_spec(const model::SessionId& session) const;
    void release(std::shared_ptr<Task> task);
    void forget_terminals(const Entry* owner);
    /// What a tunnel needs of the session's current connection; none when not connected.
    std::optional<tunnel::SessionLink> link_of(const model::SessionId& session) const;
    /// The saved list of every new connection, a reconnect included: the host's own tunnels,
    /// replacing what was saved before.
    std::vector<tunnel::TunnelSpec> save_session_tunnels(
        const model::SessionId& session, const std::vector<tunnel::TunnelSpec>& host_tunnels);
    /// Starts `list` on the connection, and the saved list again periodically for as long
    /// as the connection lasts.
    void start_session_tunnels(
        std::vector<tunnel::TunnelSpec> list, const tunnel::SessionLink& link);
    /// Stops every tunnel whose status names the session (only those over `connection` when
    /// given), one after the other (blocking; a `reason` ends them as failed).
    void stop_session_tunnels(const model::SessionId& session, std::optional<std::string> reason,
        const SessionHandle* connection = nullptr);
    void remember_origin(
        tunnel::TunnelId id, const model::SessionId& session, const tunnel::TunnelSpec& spec);
    void forget_spec(const model::SessionId& session, const tunnel::TunnelSpec& spec);
    /// The SFTP session (the transfer's own view of it) and transfer context of a transfer of
    /// `session`.
    struct SftpTransferSetup {
        std::shared_ptr<sftp::SftpSession> session;
        sftp::TransferContext context;
    };
    asio::awaitable<tarvo_base::Result<SftpTransferSetup, error::Error>> sftp_transfer_setup(
        model::SessionId session);
    /// Whether the session's entry still holds this very handle (not a reconnected one).
    bool holds_handle(model::SessionId session, const std::shared_ptr<SessionHandle>& handle) const;
    friend class ManagerPrompter;

    runtime::Handle runtime_;
    std::shared_ptr<host_key::KnownHostStore> store_; // co-owned with the vault
    Timing timing_;
    mutable std::mutex mutex_;
    std::map<model::SessionId, std::shared_ptr<Task>> tasks_;
    std::map<model::SessionId, std::shared_ptr<Entry>> sessions_;
    struct TerminalEntry {
        model::SessionId session;
        const Entry* owner; // identifies the connection the terminal belongs to
        std::shared_ptr<terminal::TerminalInbox> inbox;
    };
    std::map<model::TerminalId, TerminalEntry> terminals_;
    std::map<model::SessionId, std::shared_ptr<Pending>> pending_;
    struct ReconnectPolicy {
        ConnectSpec spec;
        std::shared_ptr<std::atomic<std::uint32_t>> state; // 1: stopped
    };
    std::map<model::SessionId, ReconnectPolicy> policies_;
    std::vector<std::thread> reapers_;

    tunnel::TunnelTableHandle tunnels_ = std::make_shared<tunnel::TunnelTable>();
    mutable std::mutex tunnel_mutex_; // the two maps below
    std::map<model::SessionId, std::vector<tunnel::TunnelSpec>> tunnel_specs_;
    struct TunnelOrigin {
        model::SessionId session;
        tunnel::TunnelSpec spec;
    };
    std::map<tunnel::TunnelId, TunnelOrigin> tunnel_origins_;

    // Lock order: sftp_sessions_mutex_, then sftp_modes_mutex_, then mutex_.
    std::mutex sftp_sessions_mutex_;
    std::map<model::SessionId, std::shared_ptr<sftp::SftpSession>> sftp_sessions_;
    mutable std::mutex sftp_modes_mutex_;
    std::map<model::SessionId, sftp::elevated::SftpElevation> sftp_modes_;
    // Shared with every running transfer.
    std::shared_ptr<sftp::TransferRegistry> transfers_ = std::make_shared<sftp::TransferRegistry>();
};

} // namespace tarvo_core::ssh

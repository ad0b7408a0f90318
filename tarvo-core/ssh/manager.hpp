#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-core/ssh/connect_spec.hpp"
#include "tarvo-core/ssh/connection.hpp"
#include "tarvo-core/ssh/core_event.hpp"
#include "tarvo-core/ssh/error.hpp"
#include "tarvo-core/ssh/host_key.hpp"
#include "tarvo-core/ssh/session_handle.hpp"
#include "tarvo-core/ssh/terminal.hpp"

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

namespace tarvo_core::ssh {

inline constexpr std::chrono::seconds reconnect_interval { 5 };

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
    bool is_connected(model::SessionId session) const;
    tarvo_base::Result<std::shared_ptr<SessionHandle>, error::Error> handle_of(
        model::SessionId session) const;

    void answer_fingerprint(model::SessionId session, bool accepted);
    void answer_keyboard_interactive(
        model::SessionId session, std::optional<std::vector<tarvo_base::SecretString>> answers);
    void answer_secret(model::SessionId session, std::optional<tarvo_base::SecretString> answer);

    /// Opens a shell on a pty ("xterm-256color") of `columns` x `rows`.
    tarvo_base::Result<model::TerminalId, error::Error> open_terminal(
        model::SessionId session, std::uint32_t columns, std::uint32_t rows);
    /// Queues input for a terminal, waiting while its queue is full; unknown terminals drop it.
    void write_terminal(model::TerminalId terminal, std::string bytes);
    void resize_terminal(model::TerminalId terminal, std::uint32_t columns, std::uint32_t rows);
    void remove_terminal(model::TerminalId terminal);

    /// Runs `command` and gives its standard output (lossy UTF-8, at most 65,536 bytes).
    tarvo_base::Result<std::string, error::Error> run_exec_capture(
        model::SessionId session, const std::string& command, std::chrono::milliseconds limit);

    struct Task;
    struct Entry;
    struct Pending;

private:
    SshManager(
        runtime::Handle runtime, std::shared_ptr<host_key::KnownHostStore> store, Timing timing);
    void run_task(const std::shared_ptr<Task>& task);
    bool run_once(const std::shared_ptr<Task>& task, const ConnectSpec& spec, bool& connected,
        bool reconnecting = false);
    /// Keeps what the user typed for a successful login in the session's reconnect policy.
    void remember_typed(const model::SessionId& session, PromptedLogin typed);
    std::optional<ConnectSpec> reconnect_spec(const model::SessionId& session) const;
    void release(std::shared_ptr<Task> task);
    void forget_terminals(const Entry* owner);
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
};

} // namespace tarvo_core::ssh

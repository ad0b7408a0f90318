#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-core/events.hpp"
#include "tarvo-core/ssh/auth.hpp"
#include "tarvo-core/ssh/connect_spec.hpp"
#include "tarvo-core/ssh/error.hpp"
#include "tarvo-core/ssh/handler.hpp"
#include "tarvo-core/ssh/host_key.hpp"
#include "tarvo-core/ssh/key_exchange.hpp"
#include "tarvo-core/ssh/libssh.hpp"
#include "tarvo-core/ssh/transport.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace tarvo_core::ssh {

inline constexpr std::chrono::seconds handshake_watchdog { 15 };
inline constexpr std::chrono::seconds host_key_answer_limit { 90 };
inline constexpr std::chrono::seconds prompt_answer_limit { 120 };
/// The most questions of one keyboard-interactive request that the window shows; a request
/// with more is refused (no real login asks more than a few at once).
inline constexpr std::size_t keyboard_interactive_questions_shown = 32;

/// What the user typed for a login that then succeeded: kept so that an automatic reconnect
/// of the same session does not ask again. Keyboard-interactive answers are not kept (they
/// are often one-time codes).
struct PromptedLogin {
    std::optional<std::string> user;
    std::optional<tarvo_base::SecretString> password;
    std::optional<tarvo_base::SecretString> passphrase;
};

/// The questions and log lines of one connection attempt, answered by the session
/// manager (or a test). Every ask blocks the attempt's thread up to its limit.
// Threading: called from the attempt's thread only.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void log(events::LogLevel level, std::string text) = 0;
    /// True to accept, false to refuse, none when no answer came in time.
    virtual std::optional<bool> ask_host_key(handler::FingerprintPrompt prompt) = 0;
    /// None when cancelled or unanswered.
    virtual std::optional<tarvo_base::SecretString> ask_secret(auth::SecretPrompt prompt) = 0;
    virtual std::optional<std::vector<tarvo_base::SecretString>> ask_keyboard_interactive(
        auth::KeyboardInteractivePrompt prompt)
        = 0;
    /// True once the attempt should give up (the session was released or disconnected).
    virtual bool cancelled() const = 0;
    /// The login of `spec` (the target or a jump hop) succeeded with these typed answers.
    virtual void logged_in(const ConnectSpec&, PromptedLogin) { }
};

/// An authenticated SSH connection: the target session and the jump sessions that carry
/// it. The jump bridges are pumped inside `wait`, so every wait of the owner keeps them
/// flowing.
// Threading: owned by one session's thread.
class Connection {
public:
    struct Hop;
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ssh_session session() const { return target_.get(); }
    /// Polls the target session (plus `extra` descriptors) for at most `timeout_ms`,
    /// moving jump traffic meanwhile. Returns false when a jump hop is lost.
    bool wait(int timeout_ms, std::vector<pollfd>* extra = nullptr)
    {
        return wait_for(target_.get(), timeout_ms, extra);
    }
    /// The same for any session of the chain (used while it is being set up).
    bool wait_for(ssh_session session, int timeout_ms, std::vector<pollfd>* extra = nullptr);
    /// A lock the owner holds over its libssh state and lets go of only while it waits in
    /// `wait` (another thread may then write to a channel at once); none by default.
    void unlock_while_waiting(std::mutex* lock) { wait_unlock_ = lock; }
    bool alive() const;
    /// Why libssh gave up on the target session while its link still stands: it refused
    /// what the server sent (a packet past its size limit, one it cannot decrypt). The
    /// session can then move nothing more. None while it works.
    std::optional<std::string> refused() const;
    /// The target's own TCP socket, or -1 when its bytes come through a jump host or a proxy
    /// command (a socket pair that this thread or another process fills).
    int direct_tcp_fd() const;
    /// Bytes libssh read from the target's socket so far: a read that completed no packet
    /// still moves it, which tells a socket with more to come from an empty one.
    std::uint64_t bytes_read() const { return socket_counter_.in_bytes; }
    /// The watch of the target's later key exchanges (its status reaches it through the
    /// callbacks of whoever sets the target's callbacks).
    KeyExchangeWatch* target_watch() const { return target_watch_; }
    /// A session of the chain whose new key exchange presented another host key: the first
    /// one found (jump hosts first).
    const KeyChange* key_change() const;
    /// Whether the target must send nothing now (its own or a jump host's new key exchange is
    /// unchecked, or changed the key).
    bool sending_held() const;
    /// Cuts the connection where it leaves this computer, so that nothing more reaches the
    /// server (not even what libssh sends as the sessions are freed).
    void sever();

    /// Reaches, verifies and authenticates `spec` (jump hops first).
    static tarvo_base::Result<std::unique_ptr<Connection>, ConnectFailure> establish(
        const ConnectSpec& spec, host_key::KnownHostStore& store, Prompter& prompter);

private:
    tarvo_base::Result<SessionPtr, ConnectFailure> open_session(const ConnectSpec& spec,
        Transport transport, host_key::KnownHostStore& store, Prompter& prompter,
        PresentedKey& trusted);
    tarvo_base::Result<void, ConnectFailure> handshake(
        ssh_session session, Deadline deadline, Prompter& prompter);
    tarvo_base::Result<Transport, ConnectFailure> bridge_through_last_hop(
        const ConnectSpec& next, const std::string& via, Prompter& prompter);
    bool pump_hops();

    // Declared first, freed last: the sessions they watch go before them.
    std::vector<std::unique_ptr<KeyExchangeWatch>> watches_;
    KeyExchangeWatch* target_watch_ = nullptr;
    std::vector<std::unique_ptr<Hop>> hops_;
    Transport transport_;
    std::unique_ptr<Transport> pending_transport_; // of the session being set up
    SessionPtr target_;
    ssh_counter_struct socket_counter_ {}; // filled by libssh while target_ lives
    std::mutex* wait_unlock_ = nullptr;
};

/// A libssh message callback that leaves every message to libssh's default answer: a
/// channel the server opens is refused, a request that wants a reply gets a failure.
int refuse_server_message(ssh_session session, ssh_message message, void* unused);

/// Checks the server key of `session` against the store, asking the user when needed; gives
/// the key the user trusts.
tarvo_base::Result<PresentedKey, ConnectFailure> verify_host_key(ssh_session session,
    const ConnectSpec& spec, host_key::KnownHostStore& store, Prompter& prompter);

/// Logs in on `session` (key exchange done); `pumps` waits on its descriptor.
tarvo_base::Result<void, ConnectFailure> authenticate(
    ssh_session session, const ConnectSpec& spec, Prompter& prompter, Connection& pumps);

/// Classifies a libssh error raised during the handshake.
ConnectFailure classify_handshake_error(ssh_session session);

} // namespace tarvo_core::ssh

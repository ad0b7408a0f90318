#pragma once

#include "tarvo-core/ssh/libssh.hpp"

#include <libssh/callbacks.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvo_core::ssh {

/// A host key as the log and the messages name it.
struct PresentedKey {
    std::string type; // "ssh-ed25519"
    std::string fingerprint; // base64 SHA-256 without "SHA256:"
};

/// The key of `session`'s current key exchange; none when libssh gives none.
std::optional<PresentedKey> presented_key(ssh_session session);

/// A new key exchange that presented another host key than the one the session was trusted
/// with.
struct KeyChange {
    std::string host;
    PresentedKey trusted;
    PresentedKey presented;
    /// The message of the ended session: the changed-key warning with both keys.
    std::string message() const;
};

/// Holds what a logged-in session sends while the server runs a new key exchange, until the
/// host key of that exchange is known to be the one the user trusted.
///
/// libssh runs every later key exchange by itself, and it sends what was written during one
/// right after its own NEWKEYS, encrypted for the new keys, before it has checked the server's
/// signature. So writes are held from the moment the exchange starts (libssh reports the
/// server's KEXINIT through the connection status) until its end has been reported and the key
/// compared: data typed meanwhile stays in the writer's own buffer, and reaches the server only
/// when the key is the trusted one. A changed key holds them for good.
// Threading: used by the session's owner thread, and by a thread that holds the session's
// libssh state while the owner waits.
class KeyExchangeWatch {
public:
    KeyExchangeWatch(ssh_session session, std::string host, PresentedKey trusted);
    ~KeyExchangeWatch();
    KeyExchangeWatch(const KeyExchangeWatch&) = delete;
    KeyExchangeWatch& operator=(const KeyExchangeWatch&) = delete;

    /// libssh's connection status of the session: below 1 while an exchange runs, 1 at its end.
    void on_status(float status);
    /// True while the session must send nothing of its own (a new exchange runs, its key is not
    /// compared yet, or it changed); compares a finished exchange's key first.
    bool holding();
    /// The changed key, once a new exchange presented one.
    const std::optional<KeyChange>& changed() const { return changed_; }
    /// The callbacks that report the status here, for a session whose callbacks are not
    /// otherwise set (a jump host's).
    void install();
    /// A libssh status callback whose userdata is a watch.
    static void status_callback(void* watch, float status);

private:
    ssh_session session_;
    std::string host_;
    PresentedKey trusted_;
    std::atomic<bool> exchanging_ { false };
    std::atomic<bool> finished_ { false };
    std::optional<KeyChange> changed_;
    ssh_callbacks_struct callbacks_ {};
};

/// ssh_channel_write that takes nothing (0) while the channel's session is held by its
/// key-exchange watch; callers keep what was not taken, as for a full window.
int write_channel(ssh_channel channel, const void* data, std::uint32_t length);
/// Whether the session is held by its watch now (no watch: false).
bool sending_held(ssh_session session);

} // namespace tarvo_core::ssh

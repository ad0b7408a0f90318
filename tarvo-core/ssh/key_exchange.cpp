#include "tarvo-core/ssh/key_exchange.hpp"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

namespace tarvo_core::ssh {

namespace {

    // The watch of each watched session, found from a channel's session by its writers.
    std::mutex watches_mutex;
    std::unordered_map<ssh_session, KeyExchangeWatch*>& watches()
    {
        static std::unordered_map<ssh_session, KeyExchangeWatch*> map;
        return map;
    }

    KeyExchangeWatch* watch_of(ssh_session session)
    {
        std::lock_guard lock(watches_mutex);
        auto it = watches().find(session);
        return it == watches().end() ? nullptr : it->second;
    }

} // namespace

std::optional<PresentedKey> presented_key(ssh_session session)
{
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session, &raw) != SSH_OK || !raw)
        return std::nullopt;
    KeyPtr key(raw);
    unsigned char* hash = nullptr;
    std::size_t hash_len = 0;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len) != SSH_OK)
        return std::nullopt;
    char* printable = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_len);
    ssh_clean_pubkey_hash(&hash);
    if (!printable)
        return std::nullopt;
    std::string fingerprint = printable;
    ssh_string_free_char(printable);
    if (fingerprint.starts_with("SHA256:"))
        fingerprint.erase(0, 7);
    const char* type_name = ssh_key_type_to_char(ssh_key_type(key.get()));
    return PresentedKey { type_name ? type_name : "unknown", std::move(fingerprint) };
}

std::string KeyChange::message() const
{
    return fmt::format(
        "The host key for {} has changed. The server presented a different key than the one you "
        "accepted before, in a new key exchange during the session. This happens after a "
        "reinstall, and also when someone is intercepting the connection. Check the fingerprint "
        "with whoever runs the server before continuing. Accepted: {} SHA256:{}; presented now: "
        "{} SHA256:{}. The session was ended and nothing more was sent; the known hosts are "
        "unchanged.",
        host, trusted.type, trusted.fingerprint, presented.type, presented.fingerprint);
}

KeyExchangeWatch::KeyExchangeWatch(ssh_session session, std::string host, PresentedKey trusted)
    : session_(session)
    , host_(std::move(host))
    , trusted_(std::move(trusted))
{
    std::lock_guard lock(watches_mutex);
    watches()[session_] = this;
}

KeyExchangeWatch::~KeyExchangeWatch()
{
    std::lock_guard lock(watches_mutex);
    if (auto it = watches().find(session_); it != watches().end() && it->second == this)
        watches().erase(it);
}

void KeyExchangeWatch::on_status(float status)
{
    if (status < 1.0f) {
        exchanging_ = true;
        finished_ = false;
    } else if (exchanging_) {
        finished_ = true;
    }
}

bool KeyExchangeWatch::holding()
{
    if (changed_)
        return true;
    if (finished_.exchange(false)) {
        exchanging_ = false;
        // A key libssh cannot give counts as changed: nothing more goes to a server that
        // could not be told apart from the trusted one.
        auto now = presented_key(session_).value_or(PresentedKey { "unknown", "(none)" });
        if (now.fingerprint != trusted_.fingerprint) {
            changed_ = KeyChange { host_, trusted_, std::move(now) };
            return true;
        }
    }
    return exchanging_;
}

void KeyExchangeWatch::install()
{
    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = this;
    callbacks_.connect_status_function = &KeyExchangeWatch::status_callback;
    ssh_set_callbacks(session_, &callbacks_);
}

void KeyExchangeWatch::status_callback(void* watch, float status)
{
    static_cast<KeyExchangeWatch*>(watch)->on_status(status);
}

int write_channel(ssh_channel channel, const void* data, std::uint32_t length)
{
    if (sending_held(ssh_channel_get_session(channel)))
        return 0;
    return ssh_channel_write(channel, data, length);
}

bool sending_held(ssh_session session)
{
    KeyExchangeWatch* watch = watch_of(session);
    return watch && watch->holding();
}

} // namespace tarvo_core::ssh

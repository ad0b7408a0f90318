#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::ssh::host_key {

/// One accepted host key: SHA-256 fingerprint without "SHA256:" and its algorithm name.
struct KnownKey {
    std::string fingerprint;
    std::optional<std::string> key_type;
    friend bool operator==(const KnownKey&, const KnownKey&) = default;
};

/// Where accepted host keys live (the vault's known-hosts table).
// Threading: thread-safe; called from connection threads.
class KnownHostStore {
public:
    virtual ~KnownHostStore() = default;
    /// Keys accepted for exactly this host text and port; empty on a read error.
    virtual std::vector<KnownKey> lookup(const std::string& host, std::uint16_t port) = 0;
    /// Stores an accepted key; `replace` drops the host's keys of the same family first.
    /// Returns the error text on failure.
    virtual std::optional<std::string> save(
        const std::string& host, std::uint16_t port, const KnownKey& key, bool replace)
        = 0;
    /// True when the key of this fingerprint is revoked: it is refused whatever the store
    /// holds, and never offered for acceptance. Nothing is revoked unless a store says so.
    virtual bool revoked(const std::string& fingerprint)
    {
        (void)fingerprint;
        return false;
    }
};

/// The key family of an algorithm name: trimmed, lower case, certificate suffix removed,
/// the RSA signature names folded into "ssh-rsa". Blank gives "".
std::string key_type_family(std::string_view key_type);
/// True when `stored` is absent or names the same family as `key_type`.
bool same_family(const std::optional<std::string>& stored, std::string_view key_type);

enum class Verdict { Known, Unknown, Changed };

/// What the stored keys say of a presented key.
Verdict classify(
    const std::vector<KnownKey>& stored, std::string_view fingerprint, std::string_view key_type);

} // namespace tarvo_core::ssh::host_key

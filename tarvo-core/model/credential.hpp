#pragma once

#include "tarvo-core/model/ids.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_core::model {

/// The algorithm family of a stored key. Never stored: worked out from the key texts.
// Threading: plain value.
class KeyType {
public:
    enum Kind : std::uint8_t { Ed25519, Ecdsa, Rsa };

    constexpr KeyType(Kind kind)
        : kind_(kind)
    {
    }
    constexpr operator Kind() const { return kind_; }

    /// The family named by the public key's first word, else by the private key's first PEM
    /// header (an OpenSSH key is decoded for its public part; no passphrase is needed).
    /// Unrecognised, DSA and security-key keys give none. Never fails; any thread.
    static std::optional<KeyType> detect(std::string_view public_key, std::string_view private_key);

    /// "Ed25519", "Ecdsa" or "Rsa".
    const char* name() const;

private:
    Kind kind_;
};

/// What an identity authenticates with.
struct CredentialSecret {
    struct Password {
        std::optional<std::string> password;
        friend bool operator==(const Password&, const Password&) = default;
    };
    struct Key {
        KeyId key;
        friend bool operator==(const Key&, const Key&) = default;
    };

    std::variant<Password, Key> value = Password {};

    friend bool operator==(const CredentialSecret&, const CredentialSecret&) = default;
};

/// One identity: a user name with a saved password or a stored key.
struct Credential {
    CredentialId id;
    std::string name;
    std::string user;
    CredentialSecret secret;

    friend bool operator==(const Credential&, const Credential&) = default;
};

/// One stored key pair. Secrets are plain text here; the vault file's encryption guards them.
struct SshKey {
    KeyId id;
    std::string name;
    std::optional<KeyType> key_type;
    std::string public_key;
    std::string private_key;
    std::optional<std::string> passphrase;
    std::optional<std::string> certificate;
    std::optional<GroupId> group;

    friend bool operator==(const SshKey&, const SshKey&) = default;
};

} // namespace tarvo_core::model

#pragma once

// The keychain's rules for SSH keys: kinds and labels, grouping by type, search, form checks,
// preparing a key for import, certificate checks, kept passphrases, and encrypting a new
// private key with its passphrase.
// Threading: plain functions; any thread. They parse key texts, so search and grouping cost
// a little per call.

#include "tarvo-base/result.hpp"
#include "tarvo-core/fido/fido.hpp"
#include "tarvo-core/model/credential.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::keys {

using tarvo_core::model::KeyType;
using tarvo_core::model::SshKey;

using tarvo_core::fido::SkAlgorithm;

/// How a key is classified everywhere it is labelled, grouped or described.
struct KeyKind {
    enum class Class { Software, Fido, SecureEnclave, Plain };
    Class kind = Class::Plain;
    KeyType software = KeyType::Ed25519; // read for Software
    SkAlgorithm fido = SkAlgorithm::Ed25519; // read for Fido
    friend bool operator==(const KeyKind&, const KeyKind&) = default;
};

/// The kind of a stored key, decided in the order security key (by its public line, then by
/// its private key text), hardware-held key, typed key, untyped key.
KeyKind kind_of(const SshKey& key);
std::string kind_label(const KeyKind& kind);

struct TypeSection {
    enum class Kind { Ed25519, Ecdsa, Rsa, Fido, SecureEnclave, Other };
    Kind kind;
    std::vector<const SshKey*> keys;
};
/// The non-empty sections in their fixed order, keys in input order.
std::vector<TypeSection> type_sections(const std::vector<const SshKey*>& keys);

bool key_matches(const SshKey& key, std::string_view search);

/// "YYYY-MM-DD HH:MM" in the local zone; "never" beyond the year 9999.
std::string format_time(std::uint64_t seconds);

std::optional<std::string> check_generate(
    std::string_view name, std::string_view passphrase, std::string_view confirmation);

struct PreparedImport {
    std::string private_key;
    std::string public_key;
    std::optional<std::string> certificate;
    bool encrypted = false;
    std::optional<KeyType> key_type;
    /// The public key given did not belong to the private key: `public_key` is the private
    /// key's own instead.
    bool public_replaced = false;
};

/// Checks a pasted or loaded key and works out what to store; the error is the text shown.
/// The public key stored is the one worked out from the private key wherever it can be (the
/// key in the clear, its passphrase given, or an OpenSSH container), whatever was given; a
/// key whose derivation passes its bounds is refused with the setting named. Runs the key
/// derivation when a passphrase is given: never on the UI thread.
tarvo_base::Result<PreparedImport, std::string> prepare_import(std::string_view private_key,
    std::string_view public_key, std::string_view certificate, std::string_view passphrase);

/// The trimmed certificate (none when blank) or the text of why it is refused.
tarvo_base::Result<std::optional<std::string>, std::string> check_certificate(
    std::string_view certificate, std::string_view public_key);

enum class CertificateValidity : std::uint8_t { Valid = 0, NotYetValid = 1, Expired = 2 };

/// What the certificate card shows of one certificate.
struct CertificateInfo {
    std::string key_id;
    std::string cert_type; // "user" for type 1, else "host"
    std::uint64_t serial = 0;
    std::vector<std::string> principals;
    std::uint64_t valid_after = 0;
    std::uint64_t valid_before = 0; // all ones: no end
    std::string ca_fingerprint;
    bool matches_key = false;
    CertificateValidity validity = CertificateValidity::Valid;
};
/// The card's view of a certificate text at `now` (seconds since the epoch); the error is
/// "The certificate couldn’t be read: {}" with the parser's reason.
tarvo_base::Result<CertificateInfo, std::string> certificate_info(
    std::string_view certificate, std::string_view public_key, std::uint64_t now);

enum class Tone : std::uint8_t { Plain, Success, Warning, Danger };
struct CertificateRow {
    std::string label;
    std::string value;
    Tone tone = Tone::Plain;
};
/// The five rows: Key ID, Serial, Principals, Validity, CA.
std::vector<CertificateRow> certificate_rows(const CertificateInfo& info);

std::optional<std::string> stored_passphrase(
    bool has_passphrase, bool keep, std::string_view passphrase);

/// An unencrypted OpenSSH private key re-written encrypted (aes256-ctr, bcrypt, 16 rounds);
/// errors begin "[SSH] KEYGEN_FAILED: ". Runs the key derivation: never on the UI thread.
tarvo_base::Result<std::string, std::string> encrypt_private_key(
    std::string_view private_text, std::string_view passphrase);

} // namespace tarvo_state::keys

#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/ssh/libssh.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_core::ssh::keys {

/// Why a private key could not be used.
enum class KeyErrorKind { NeedsPassphrase, WrongPassphrase, Unreadable };

struct KeyError {
    KeyErrorKind kind;
    std::string message;
};

/// Decodes an OpenSSH or PEM private key; an encrypted key given no passphrase is the
/// NeedsPassphrase error, a wrong passphrase WrongPassphrase, and a key whose derivation
/// passes the bounds of key_kdf Unreadable with the refusal (before any passphrase is asked
/// for). Runs the key derivation: never on the UI thread.
tarvo_base::Result<KeyPtr, KeyError> decode_private_key(
    const tarvo_base::SecretString& text, const tarvo_base::SecretString* passphrase);

/// The first line that, trimmed, begins "-----BEGIN " and ends " PRIVATE KEY-----", or "".
std::string pem_private_key_header(std::string_view text);
/// True for legacy PEM with "Proc-Type: 4,ENCRYPTED", encrypted PKCS#8, or an OpenSSH key
/// whose cipher is not "none".
bool private_key_is_encrypted(std::string_view text);

/// The decoded parts of an OpenSSH certificate line.
struct Certificate {
    std::string type; // e.g. "ssh-ed25519-cert-v01@openssh.com"
    std::vector<unsigned char> blob;
    std::string key_type; // the subject key's type, e.g. "ssh-ed25519"
    std::vector<unsigned char> subject; // the subject key's fields as the key blob holds them
    std::uint64_t serial = 0;
    std::uint32_t cert_type = 0; // 1 user, 2 host
    std::string key_id;
    std::vector<std::string> principals;
    std::uint64_t valid_after = 0;
    std::uint64_t valid_before = 0; // all ones: no end
    std::vector<unsigned char> signature_key; // the authority's public key blob
};

/// Parses "type base64 [comment]" down to the authority's key; the message says what is wrong.
tarvo_base::Result<Certificate, std::string> parse_certificate(std::string_view line);
/// True when the trimmed public key line parses and its key equals the certificate's
/// subject key; false when it differs or does not parse.
bool certificate_matches(const Certificate& certificate, std::string_view public_key_line);
/// "SHA256:" and the unpadded standard base64 of the SHA-256 digest of a key blob, the form
/// OpenSSH prints.
std::string sha256_fingerprint(std::span<const unsigned char> key_blob);

/// A new key pair: an unencrypted OpenSSH private key text and the one-line public key with
/// the comment (control characters become spaces). Ed25519; ECDSA on NIST P-256; RSA of
/// 3072 bits with exponent 65537. Errors begin "[SSH] KEYGEN_FAILED: ". Pure computation (RSA
/// takes up to seconds): never on the UI thread.
tarvo_base::Result<std::pair<std::string, std::string>, std::string> generate_key(
    model::KeyType type, std::string_view comment);

/// The "type base64" public line of a private key.
tarvo_base::Result<std::string, std::string> public_line_of(ssh_key key);

} // namespace tarvo_core::ssh::keys

#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-core/ssh/libssh.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::ssh::keys {

/// Why a private key could not be used.
enum class KeyErrorKind { NeedsPassphrase, WrongPassphrase, Unreadable };

struct KeyError {
    KeyErrorKind kind;
    std::string message;
};

/// Decodes an OpenSSH or PEM private key; an encrypted key given no passphrase is the
/// NeedsPassphrase error, a wrong passphrase WrongPassphrase.
tarvo_base::Result<KeyPtr, KeyError> decode_private_key(
    const tarvo_base::SecretString& text, const tarvo_base::SecretString* passphrase);

/// The first line that, trimmed, begins "-----BEGIN " and ends " PRIVATE KEY-----", or "".
std::string pem_private_key_header(std::string_view text);
/// True for legacy PEM with "Proc-Type: 4,ENCRYPTED", encrypted PKCS#8, or an OpenSSH key
/// whose cipher is not "none".
bool private_key_is_encrypted(std::string_view text);

/// The decoded parts of an OpenSSH certificate line that matching needs.
struct Certificate {
    std::string type; // e.g. "ssh-ed25519-cert-v01@openssh.com"
    std::vector<unsigned char> blob;
};

/// Parses "type base64 [comment]"; the message says what is wrong.
tarvo_base::Result<Certificate, std::string> parse_certificate(std::string_view line);
/// True when the trimmed public key line parses and its key equals the certificate's
/// subject key; false when it differs or does not parse.
bool certificate_matches(const Certificate& certificate, std::string_view public_key_line);
/// The "type base64" public line of a private key.
tarvo_base::Result<std::string, std::string> public_line_of(ssh_key key);

} // namespace tarvo_core::ssh::keys

#pragma once

// The "openssh-key-v1" private key container: reading its armour and structure, and writing
// it unencrypted or encrypted with aes256-ctr under bcrypt-pbkdf.
//
//   "openssh-key-v1\0" | string cipher | string kdf | string kdf options | uint32 count (1)
//   | string public key blob | string private section
//   private section: uint32 check | uint32 check | string type | type's private fields
//                    | string comment | padding 1, 2, 3, ... to the cipher's block size
//
// Threading: plain functions; any thread.

#include "tarvo-base/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::ssh::openssh_key {

using Bytes = std::vector<std::uint8_t>;

struct OpensshKey {
    std::string cipher;
    std::string kdf;
    Bytes kdf_options;
    Bytes public_blob;
    Bytes private_section;
};

/// The body of an "OPENSSH PRIVATE KEY" armour, decoded; surrounding white space allowed.
tarvo_base::Result<Bytes, std::string> openssh_armour_body(std::string_view text);
/// The container structure (exactly one key).
tarvo_base::Result<OpensshKey, std::string> parse_openssh_key(const Bytes& body);
/// The algorithm name at the start of a key blob.
tarvo_base::Result<std::string, std::string> blob_key_type(const Bytes& blob);

/// The "type base64" line of the public blob the container carries in the clear (encrypted
/// or not); nothing checks that it belongs to the private key.
tarvo_base::Result<std::string, std::string> public_line(const OpensshKey& key);

/// From an unencrypted private section: the key's bytes from its type name to its comment
/// (inclusive), after checking the check values and the padding.
tarvo_base::Result<Bytes, std::string> plain_key_record(const OpensshKey& key);

/// What a security-key key's private section says besides its key handle.
struct SecurityKeyFields {
    std::string type; // "sk-ssh-ed25519@openssh.com" or "sk-ecdsa-sha2-nistp256@openssh.com"
    std::string application;
    std::uint8_t flags = 0;
};
/// The application and flags of an unencrypted security-key key; an error for an encrypted
/// container or any other key type.
tarvo_base::Result<SecurityKeyFields, std::string> security_key_fields(const OpensshKey& key);

/// The armoured text of an unencrypted container holding one key: its public blob and its
/// record (type name to comment, as plain_key_record gives it), with fresh check values and
/// the padding of the "none" cipher.
tarvo_base::Result<std::string, std::string> armour_plain_key(
    const Bytes& public_blob, const Bytes& record);

/// The armoured text of `key` re-encrypted: cipher aes256-ctr, kdf bcrypt with a fresh
/// 16-byte salt and 16 rounds, a fresh check value, 70-character base64 lines.
tarvo_base::Result<std::string, std::string> encrypt_openssh_key(
    const OpensshKey& key, std::string_view passphrase);

} // namespace tarvo_core::ssh::openssh_key

#pragma once

// bcrypt-pbkdf, the key derivation of encrypted OpenSSH private keys: SHA-512 of the
// passphrase and salt fed to the Blowfish-based bcrypt hash, with the output bytes of the
// blocks interleaved.
// Threading: thread-safe; the Blowfish initial state is computed once on first use.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvo_core::ssh::detail {

/// Fills `out` (1 to 1024 bytes) from the passphrase and salt in `rounds` rounds (at least 1).
/// Returns false on a bad length or round count.
bool bcrypt_pbkdf(std::span<const std::uint8_t> pass, std::span<const std::uint8_t> salt,
    std::span<std::uint8_t> out, std::uint32_t rounds);

} // namespace tarvo_core::ssh::detail

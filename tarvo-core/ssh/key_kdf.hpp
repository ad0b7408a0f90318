#pragma once

// The key derivation an encrypted private key asks for, read from the key text before any of
// it runs, and the bounds it must keep: a file can ask for a derivation that takes hours
// (2^31 bcrypt rounds) or gigabytes, and no passphrase check can be stopped once the SSH
// library or OpenSSL runs it. The bounds leave room above what the common tools write:
// ssh-keygen writes 16 bcrypt rounds unless told (-a), OpenSSL 2,048 PBKDF2 iterations and
// scrypt with N = 16,384, r = 8, p = 1; tools that ask for more use up to a few hundred
// rounds or a million iterations. At a bound a derivation takes some seconds of one core
// (1,024 bcrypt rounds about 7 s) and scrypt at most 512 MiB.
// Threading: plain functions; any thread.

#include "tarvo-base/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo_core::ssh::key_kdf {

inline constexpr std::uint64_t MAX_BCRYPT_ROUNDS = 1024;
inline constexpr std::uint64_t MAX_PBKDF2_ITERATIONS = 10'000'000;
inline constexpr std::uint64_t MAX_SCRYPT_N = 1u << 18;
inline constexpr std::uint64_t MAX_SCRYPT_R = 16;
inline constexpr std::uint64_t MAX_SCRYPT_P = 16;

/// What derives the key that unlocks a private key.
struct Derivation {
    enum class Kind { None, Bcrypt, Pbkdf2, Scrypt, Other };
    Kind kind = Kind::None;
    /// bcrypt rounds, PBKDF2 iterations or scrypt's N.
    std::uint64_t cost = 0;
    /// scrypt's r and p.
    std::uint64_t block_size = 0;
    std::uint64_t parallel = 0;
    bool operator==(const Derivation&) const = default;
};

/// The derivation of an OpenSSH, PKCS#8 or legacy PEM key text (None for a key in the clear
/// or a text that is no key: what reads it says why), or the text that refuses it, naming
/// the setting past its bound ("[SSH] KEY_DERIVATION_REFUSED: This key's bcrypt round count
/// is 2147483648; Torvane unlocks keys whose bcrypt round count is at most 1024. Re-save it
/// …").
tarvo_base::Result<Derivation, std::string> derivation_of(std::string_view key_text);

/// "bcrypt, 64 rounds", "PBKDF2, 600,000 iterations", "scrypt, N = 16384": what a progress line
/// says the wait is for; empty for None and Other.
std::string describe(const Derivation& derivation);

} // namespace tarvo_core::ssh::key_kdf

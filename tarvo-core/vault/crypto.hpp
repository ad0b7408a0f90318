#pragma once

// The vault envelope, byte for byte:
//
//   offset 0   4 bytes  magic "VIDI"
//   offset 4   1 byte   version, always 1
//   offset 5  16 bytes  Argon2id salt
//   offset 21 12 bytes  AES-256-GCM nonce
//   offset 33  n bytes  ciphertext
//   33 + n    16 bytes  GCM tag
//
// The header is not authenticated (no associated data); salt and nonce still enter the
// decryption, so changing either fails the tag. The payload is zstd (level 3) over the
// SQLite image.
//
// Threading: every function here is stateless and safe on any thread. derive_key costs
// 64 MiB and three passes: never call it on the UI thread.

#include "tarvo-base/secret.hpp"
#include "tarvo-core/vault/sqlite.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvo_core::vault {

inline constexpr std::size_t HEADER_LEN = 33;
inline constexpr std::size_t SALT_LEN = 16;
inline constexpr std::size_t NONCE_LEN = 12;
inline constexpr std::size_t TAG_LEN = 16;
inline constexpr std::size_t KEY_LEN = 32;
inline constexpr std::size_t MIN_FILE_LEN = HEADER_LEN + TAG_LEN;
inline constexpr std::uint8_t VAULT_VERSION = 1;
inline constexpr std::array<std::uint8_t, 4> VAULT_MAGIC = { 'V', 'I', 'D', 'I' };
/// The reader never inflates beyond this.
inline constexpr std::size_t MAX_IMAGE_LEN = 64u * 1024 * 1024;
/// Largest piece of output appended at once while inflating.
inline constexpr std::size_t INFLATE_PIECE = 65536;

using Salt = std::array<std::uint8_t, SALT_LEN>;
using Nonce = std::array<std::uint8_t, NONCE_LEN>;

/// Fills `out` from the process's CSPRNG (OpenSSL, seeded by the OS).
void random_bytes(std::span<std::uint8_t> out);
Salt random_salt();

/// Argon2id v19, 64 MiB, 3 passes, 4 lanes, 32-byte output. Password bytes as given.
Result<tarvo_base::SecretBytes> derive_key(
    std::span<const std::uint8_t> password, const Salt& salt);
Result<tarvo_base::SecretBytes> derive_key(std::string_view password, const Salt& salt);

/// One zstd frame at level 3, no dictionary.
Result<tarvo_base::SecretBytes> compress(std::span<const std::uint8_t> plaintext);

struct Sealed {
    Nonce nonce {};
    std::vector<std::uint8_t> ciphertext; // with the 16-byte tag appended
};

/// AES-256-GCM under a fresh random nonce.
Result<Sealed> encrypt_with_key(
    std::span<const std::uint8_t> compressed, std::span<const std::uint8_t> key);

/// The complete file image: header followed by the ciphertext with tag.
std::vector<std::uint8_t> write_vault_blob(
    const Salt& salt, const Nonce& nonce, std::span<const std::uint8_t> ciphertext);

/// Checks magic, version and length only.
Result<void> validate_vault_bytes(std::span<const std::uint8_t> file);

/// The fields of a validated envelope; `body` points into the file image.
struct Envelope {
    Salt salt {};
    Nonce nonce {};
    std::span<const std::uint8_t> body; // ciphertext with tag
};
Result<Envelope> parse_envelope(std::span<const std::uint8_t> file);

/// Verifies the tag before releasing any plaintext; every failure is WrongPassword.
Result<tarvo_base::SecretBytes> decrypt_with_key(
    std::span<const std::uint8_t> body, const Nonce& nonce, std::span<const std::uint8_t> key);

/// Memory an image is inflated into, of the caller's kind (its own allocator, its own owner).
class InflateTarget {
public:
    virtual ~InflateTarget() = default;
    /// Room for `size` bytes holding the first `kept` bytes of the room before, which is
    /// wiped before it is released; null when no such room can be had.
    virtual std::uint8_t* grow(std::size_t size, std::size_t kept) = 0;
};

/// Inflates one or more concatenated zstd frames straight into `target`, refusing to pass
/// 64 MiB; gives the image's size. What was written is wiped when it fails.
Result<std::size_t> decompress_into(
    std::span<const std::uint8_t> compressed, InflateTarget& target);
/// The same into secret bytes of the image's size.
Result<tarvo_base::SecretBytes> decompress(std::span<const std::uint8_t> compressed);

/// Compress, encrypt and wrap a plaintext under the given key and salt (the save's order).
Result<std::vector<std::uint8_t>> seal(
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key, const Salt& salt);

/// Validate, derive, decrypt and decompress a file image with a password. Returns the image
/// and the key it derived.
struct Unsealed {
    tarvo_base::SecretBytes image;
    tarvo_base::SecretBytes key;
    Salt salt {};
};
Result<Unsealed> unseal(std::span<const std::uint8_t> file, std::string_view password);

} // namespace tarvo_core::vault

// Fuzz target: a vault file's envelope as read before any key is derived, and the
// decompression of a decrypted body (the first byte picks which one reads the rest).
#include "tarvo-core/vault/crypto.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarvo_core::vault;
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1) {
        (void)validate_vault_bytes(rest);
        (void)parse_envelope(rest);
    } else {
        (void)decompress(rest);
    }
    return 0;
}

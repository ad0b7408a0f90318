/*
 * Feeds bytes piece by piece into OpenSSL's SHA-256 and libsodium's BLAKE2b. Each constructor
 * starts its hash, update() may then run any number of times, and reading the result finishes it,
 * so the next hash needs a new object.
 */
#include "updater/detail/digest.hpp"

#include <openssl/evp.h>
#include <sodium.h>

namespace updater::detail {

struct Sha256::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256()
    : state_(std::make_unique<State>())
{
    EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
}
// Defaulted here, where State is complete, because unique_ptr must see the whole type to delete
// it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes)
{
    EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(state_->ctx, digest, &size);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first, two digits a byte: 0xAF gives "af".
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 0xF];
    }
    return out;
}

struct Blake2b512::State {
    crypto_generichash_state state;
};

Blake2b512::Blake2b512()
    : state_(std::make_unique<State>())
{
    // No key, 64 bytes of output; digest() must ask for the same length.
    crypto_generichash_init(&state_->state, nullptr, 0, 64);
}
Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::string_view bytes)
{
    crypto_generichash_update(
        &state_->state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::array<std::uint8_t, 64> Blake2b512::digest()
{
    std::array<std::uint8_t, 64> out {};
    crypto_generichash_final(&state_->state, out.data(), out.size());
    return out;
}

} // namespace updater::detail

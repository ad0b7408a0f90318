#pragma once

// Test support: private key files no tool writes, for tests of what the program refuses. An
// OpenSSH key as ssh-keygen wrote it but with other bcrypt rounds in its header (2^31 say), and
// "ENCRYPTED PRIVATE KEY" files whose PBKDF2 or scrypt costs are past anything a real key asks
// for, their ciphertext random bytes (enough to be refused, never to be derived).

#include "tarvo-core/ssh/openssh_key.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torvane_testing::forged_keys {

using Bytes = std::vector<std::uint8_t>;

inline std::string base64(const Bytes& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

inline void put_u32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void put_string(Bytes& out, const Bytes& s)
{
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

inline Bytes bytes_of(std::string_view s)
{
    return { s.begin(), s.end() };
}

/// The OpenSSH key text with its bcrypt rounds set to `rounds` (the rest as ssh-keygen wrote
/// it, so the passphrase still opens it at its own 16 rounds only).
inline std::string with_rounds(const std::string& text, std::uint32_t rounds)
{
    auto body = tarvo_core::ssh::openssh_key::openssh_armour_body(text);
    if (!body)
        return {};
    auto key = tarvo_core::ssh::openssh_key::parse_openssh_key(*body);
    if (!key)
        return {};
    Bytes options(key->kdf_options.begin(), key->kdf_options.end() - 4);
    put_u32(options, rounds);
    Bytes out = bytes_of(std::string_view("openssh-key-v1\0", 15));
    put_string(out, bytes_of(key->cipher));
    put_string(out, bytes_of(key->kdf));
    put_string(out, options);
    put_u32(out, 1);
    put_string(out, key->public_blob);
    put_string(out, key->private_section);
    return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64(out)
        + "\n-----END OPENSSH PRIVATE KEY-----\n";
}

/// An "ENCRYPTED PRIVATE KEY" whose scheme is `alg` and whose ciphertext is random bytes:
/// enough to be refused, never derived.
inline std::string pkcs8_with(X509_ALGOR* alg)
{
    std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> sig(X509_SIG_new(), X509_SIG_free);
    std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)> scheme(alg, X509_ALGOR_free);
    X509_ALGOR* slot = nullptr;
    ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_getm(sig.get(), &slot, &digest);
    if (X509_ALGOR_copy(slot, scheme.get()) != 1)
        return {};
    unsigned char junk[64];
    RAND_bytes(junk, sizeof junk);
    ASN1_OCTET_STRING_set(digest, junk, sizeof junk);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PKCS8(bio.get(), sig.get());
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

inline std::string pbkdf2_key(int iterations)
{
    unsigned char salt[16] = {};
    return pkcs8_with(PKCS5_pbe2_set_iv(
        EVP_aes_256_cbc(), iterations, salt, sizeof salt, nullptr, NID_hmacWithSHA256));
}

/// scrypt with OpenSSL's own costs, rewritten to N, r and p (OpenSSL refuses to write costs
/// past its memory bound).
inline std::string scrypt_key(std::uint64_t n, std::uint64_t r, std::uint64_t p)
{
    unsigned char salt[16] = {};
    X509_ALGOR* alg
        = PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), salt, sizeof salt, nullptr, 16384, 8, 1);
    auto* pbe2 = static_cast<PBE2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter));
    auto* costs = static_cast<SCRYPT_PARAMS*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), pbe2->keyfunc->parameter));
    ASN1_INTEGER_set_uint64(costs->costParameter, n);
    ASN1_INTEGER_set_uint64(costs->blockSize, r);
    ASN1_INTEGER_set_uint64(costs->parallelizationParameter, p);
    ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), costs, &pbe2->keyfunc->parameter);
    ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2, &alg->parameter);
    SCRYPT_PARAMS_free(costs);
    PBE2PARAM_free(pbe2);
    return pkcs8_with(alg);
}

} // namespace torvane_testing::forged_keys

/*
 * Produces the digests, hex and base64 text and time stamps of AWS requests, using OpenSSL for the
 * hashing. The free functions take the whole input at once and keep nothing between calls.
 * Sha256Stream instead owns an OpenSSL context from construction to destruction: update may be
 * called repeatedly, then hex_final once.
 */
#include "tarvo-aws/encoding.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>

namespace tarvo_aws {

std::string hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // The high four bits come first: 0x3c gives "3", then "c".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Digest sha256(std::string_view data)
{
    Digest out {};
    unsigned int len = 0;
    // OpenSSL is not told the size of out; the 32 bytes of Digest are exactly what SHA-256 writes,
    // so a longer hash would need a larger array.
    EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

std::string sha256_hex(std::string_view data)
{
    return hex(sha256(data));
}

Digest hmac_sha256(std::span<const std::uint8_t> key, std::string_view data)
{
    Digest out {};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
        reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &len);
    return out;
}

std::string amz_timestamp(std::chrono::system_clock::time_point time)
{
    // A clock set before 1970 signs as the first second of 1970.
    const std::time_t t = std::max<std::time_t>(0, std::chrono::system_clock::to_time_t(time));
    std::tm tm {};
    gmtime_r(&t, &tm);
    // The stamp takes 16 characters and a terminating null for a four-digit year.
    char buf[20];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

Sha256Stream::Sha256Stream()
    : ctx_(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void Sha256Stream::update(std::string_view data)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
}

std::string Sha256Stream::hex_final()
{
    Digest out {};
    unsigned int len = 0;
    // This ends the context's digest, and nothing here starts it again, so neither update nor a
    // second hex_final may follow.
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len);
    return hex(out);
}

std::string content_md5(std::string_view data)
{
    unsigned char md[16];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
    // 16 bytes encode to 24 characters, padding included, and EVP_EncodeBlock adds a null: 25 of
    // the 32 bytes. n leaves the null out.
    unsigned char out[32] = {};
    const int n = EVP_EncodeBlock(out, md, 16);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

} // namespace tarvo_aws

/*
 * Turns base64 text into bytes and back through OpenSSL, and reads big-endian integers and
 * length-prefixed strings from a byte buffer. All `WireReader` reads build on `u32`, which checks
 * the remaining length before it moves the cursor.
 */
#include "tarvo-core/ssh/detail/wire.hpp"

#include <openssl/evp.h>

namespace tarvo_core::ssh::detail {

std::optional<WireBytes> decode_base64(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
            clean += c;
    if (clean.empty() || clean.size() % 4 != 0)
        return std::nullopt;
    WireBytes out(clean.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
        static_cast<int>(clean.size()));
    if (n < 0)
        return std::nullopt;
    // OpenSSL counts padding as decoded zero bytes, so they are cut off here: "QUI=" decodes to 3
    // bytes, of which 2 ("AB") remain.
    std::size_t size = static_cast<std::size_t>(n);
    if (clean.ends_with("=="))
        size -= 2;
    else if (clean.ends_with("="))
        size -= 1;
    out.resize(size);
    return out;
}

std::string encode_base64_unpadded(const unsigned char* data, std::size_t size)
{
    // The extra byte holds the NUL that `EVP_EncodeBlock` writes after the text; the resize drops
    // it again.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    return out;
}

bool WireReader::u32(std::uint32_t& v)
{
    // The first test keeps the unsigned subtraction from wrapping, as the constructor accepts any
    // start position.
    if (pos_ > bytes_.size() || bytes_.size() - pos_ < 4)
        return false;
    v = (std::uint32_t { bytes_[pos_] } << 24) | (std::uint32_t { bytes_[pos_ + 1] } << 16)
        | (std::uint32_t { bytes_[pos_ + 2] } << 8) | bytes_[pos_ + 3];
    pos_ += 4;
    return true;
}

bool WireReader::u64(std::uint64_t& v)
{
    std::uint32_t hi = 0;
    std::uint32_t lo = 0;
    if (!u32(hi) || !u32(lo))
        return false;
    v = (std::uint64_t { hi } << 32) | lo;
    return true;
}

bool WireReader::string(std::string_view& out)
{
    std::uint32_t len = 0;
    if (!u32(len) || bytes_.size() - pos_ < len)
        return false;
    // The view points into the reader's buffer without copying, so it is valid only while that
    // vector lives unchanged.
    out = std::string_view(reinterpret_cast<const char*>(bytes_.data() + pos_), len);
    pos_ += len;
    return true;
}

bool WireReader::skip_strings(int n)
{
    std::string_view ignored;
    for (int i = 0; i < n; ++i)
        if (!string(ignored))
            return false;
    return true;
}

} // namespace tarvo_core::ssh::detail

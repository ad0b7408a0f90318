/*
 * Wipes secrets held in a vector or a string before their storage is reused or released.
 * Assignment clears the target first, and growth past the capacity clears the old buffer once its
 * bytes are copied. Moves also empty the source.
 */
#include "tarvo-base/secret.hpp"

#include <openssl/crypto.h>

namespace tarvo_base {

void wipe(void* data, std::size_t size)
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other)
{
    if (this != &other) {
        clear();
        bytes_ = other.bytes_;
    }
    return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        clear();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

void SecretBytes::resize(std::size_t size)
{
    if (size <= bytes_.capacity()) {
        // Shrinking from 32 to 16 wipes bytes 16 to 31, which stay allocated.
        if (size < bytes_.size())
            wipe(bytes_.data() + size, bytes_.size() - size);
        bytes_.resize(size);
        return;
    }
    // A vector growing by itself would free the old buffer with the secret still in it, so the
    // copy and the wipe are done here.
    std::vector<std::uint8_t> grown(size);
    std::copy(bytes_.begin(), bytes_.end(), grown.begin());
    clear();
    bytes_ = std::move(grown);
}

void SecretBytes::clear()
{
    // The whole capacity is wiped, not just the current size.
    wipe(bytes_.data(), bytes_.capacity());
    bytes_.clear();
}

SecretString::SecretString(SecretString&& other) noexcept
    : text_(std::move(other.text_))
{
    // A moved-from short string keeps its bytes in the small buffer.
    other.clear();
}

SecretString& SecretString::operator=(const SecretString& other)
{
    if (this != &other) {
        clear();
        text_ = other.text_;
    }
    return *this;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept
{
    if (this != &other) {
        clear();
        text_ = std::move(other.text_);
        other.clear();
    }
    return *this;
}

void SecretString::clear()
{
    wipe(text_.data(), text_.capacity());
    text_.clear();
}

} // namespace tarvo_base

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_base {

/// Overwrites memory with zeros in a way the optimiser keeps.
void wipe(void* data, std::size_t size);

/// Bytes of a key, a password or a decrypted image: wiped on destruction and on every
/// reallocation it controls. It has no formatter, so it cannot reach a log by accident.
// Threading: not thread-safe; owned by one holder at a time.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size)
        : bytes_(size)
    {
    }
    explicit SecretBytes(std::span<const std::uint8_t> bytes)
        : bytes_(bytes.begin(), bytes.end())
    {
    }
    SecretBytes(const SecretBytes& other) = default;
    SecretBytes(SecretBytes&& other) noexcept
        : bytes_(std::move(other.bytes_))
    {
        other.bytes_.clear();
    }
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() { clear(); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::span<std::uint8_t> span() { return bytes_; }
    std::span<const std::uint8_t> span() const { return bytes_; }
    /// Grows or shrinks; the old storage is wiped before it is released.
    void resize(std::size_t size);
    void clear();

    bool operator==(const SecretBytes& other) const = default;

private:
    std::vector<std::uint8_t> bytes_;
};

/// Text secret (password, passphrase, token) with the same guarantees as SecretBytes.
// Threading: not thread-safe; owned by one holder at a time.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text)
        : text_(text)
    {
    }
    SecretString(const SecretString& other) = default;
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(const SecretString& other);
    SecretString& operator=(SecretString&& other) noexcept;
    ~SecretString() { clear(); }

    /// The plain text, for the one call that needs it; never log it.
    std::string_view expose() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    void clear();

    bool operator==(const SecretString& other) const = default;

private:
    std::string text_;
};

} // namespace tarvo_base

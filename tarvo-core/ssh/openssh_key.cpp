#include "tarvo-core/ssh/openssh_key.hpp"

#include "tarvo-core/ssh/detail/bcrypt_pbkdf.hpp"
#include "tarvo-core/ssh/detail/wire.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>

namespace tarvo_core::ssh::openssh_key {

namespace {

    constexpr std::string_view BEGIN = "-----BEGIN OPENSSH PRIVATE KEY-----";
    constexpr std::string_view END = "-----END OPENSSH PRIVATE KEY-----";
    constexpr std::string_view MAGIC { "openssh-key-v1\0", 15 };

    using tarvo_base::fail;

    // Wipes key material when it goes out of scope.
    struct Wiped {
        Bytes bytes;
        ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    };

    class Reader {
    public:
        explicit Reader(const Bytes& b)
            : data_(b)
        {
        }
        bool u32(std::uint32_t& v)
        {
            if (data_.size() - pos_ < 4)
                return false;
            v = (std::uint32_t { data_[pos_] } << 24) | (std::uint32_t { data_[pos_ + 1] } << 16)
                | (std::uint32_t { data_[pos_ + 2] } << 8) | data_[pos_ + 3];
            pos_ += 4;
            return true;
        }
        bool u8()
        {
            std::uint8_t ignored = 0;
            return byte(ignored);
        }
        bool byte(std::uint8_t& v)
        {
            if (pos_ >= data_.size())
                return false;
            v = data_[pos_++];
            return true;
        }
        bool string(Bytes& out)
        {
            std::uint32_t n = 0;
            if (!u32(n) || data_.size() - pos_ < n)
                return false;
            out.assign(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
                data_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
            pos_ += n;
            return true;
        }
        bool skip_string()
        {
            std::uint32_t n = 0;
            if (!u32(n) || data_.size() - pos_ < n)
                return false;
            pos_ += n;
            return true;
        }
        bool text(std::string& out)
        {
            Bytes b;
            if (!string(b))
                return false;
            out.assign(b.begin(), b.end());
            return true;
        }
        std::size_t pos() const { return pos_; }
        bool at_end() const { return pos_ == data_.size(); }
        bool magic()
        {
            if (data_.size() < MAGIC.size()
                || std::memcmp(data_.data(), MAGIC.data(), MAGIC.size()) != 0)
                return false;
            pos_ = MAGIC.size();
            return true;
        }

    private:
        const Bytes& data_;
        std::size_t pos_ = 0;
    };

    void put_u32(Bytes& out, std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    }

    void put_string(Bytes& out, const void* data, std::size_t n)
    {
        put_u32(out, static_cast<std::uint32_t>(n));
        const auto* p = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), p, p + n);
    }

    // The private fields that follow the type name, per key type, as the format defines them.
    bool skip_private_fields(Reader& r, const std::string& type)
    {
        auto strings = [&r](int n) {
            for (int i = 0; i < n; ++i)
                if (!r.skip_string())
                    return false;
            return true;
        };
        if (type == "ssh-ed25519")
            return strings(2); // public, private||public
        if (type.starts_with("ecdsa-sha2-"))
            return strings(3); // curve, point, scalar
        if (type == "ssh-rsa")
            return strings(6); // n, e, d, iqmp, p, q
        if (type == "sk-ssh-ed25519@openssh.com")
            return strings(2) && r.u8()
                && strings(2); // public, application, flags, handle, reserved
        if (type == "sk-ecdsa-sha2-nistp256@openssh.com")
            return strings(3) && r.u8() && strings(2);
        if (type == "ssh-dss")
            return strings(5);
        return false;
    }

    std::string base64_lines(const Bytes& body)
    {
        std::string encoded(4 * ((body.size() + 2) / 3) + 1, '\0');
        int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), body.data(),
            static_cast<int>(body.size()));
        encoded.resize(static_cast<std::size_t>(n));
        // Sized once, so no copy of the key's text is left behind by a reallocation.
        std::string out;
        out.reserve(BEGIN.size() + END.size() + encoded.size() + encoded.size() / 70 + 4);
        out += BEGIN;
        out += '\n';
        for (std::size_t i = 0; i < encoded.size(); i += 70) {
            out.append(encoded, i, 70);
            out += '\n';
        }
        out += END;
        out += '\n';
        OPENSSL_cleanse(encoded.data(), encoded.size());
        return out;
    }

    // The whole container around one key's public blob and (encrypted or plain) private
    // section, armoured in lines of 70 characters.
    std::string container(std::string_view cipher, std::string_view kdf, const Bytes& options,
        const Bytes& public_blob, const Bytes& section)
    {
        Wiped body { Bytes(MAGIC.begin(), MAGIC.end()) };
        put_string(body.bytes, cipher.data(), cipher.size());
        put_string(body.bytes, kdf.data(), kdf.size());
        put_string(body.bytes, options.data(), options.size());
        put_u32(body.bytes, 1);
        put_string(body.bytes, public_blob.data(), public_blob.size());
        put_string(body.bytes, section.data(), section.size());
        return base64_lines(body.bytes);
    }

} // namespace

tarvo_base::Result<Bytes, std::string> openssh_armour_body(std::string_view text)
{
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    if (!text.starts_with(BEGIN) || !text.ends_with(END) || text.size() < BEGIN.size() + END.size())
        return fail(std::string("not an OpenSSH private key (no OPENSSH PRIVATE KEY armour)"));
    std::string_view inner = text.substr(BEGIN.size(), text.size() - BEGIN.size() - END.size());
    std::string b64;
    for (char c : inner)
        if (!is_space(c))
            b64 += c;
    if (b64.empty() || b64.size() % 4 != 0)
        return fail(std::string("the key's base64 text is malformed"));
    Bytes out(b64.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(b64.data()),
        static_cast<int>(b64.size()));
    if (n < 0)
        return fail(std::string("the key's base64 text is malformed"));
    std::size_t padding = 0;
    for (std::size_t i = b64.size(); i > 0 && b64[i - 1] == '=' && padding < 2; --i)
        ++padding;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

tarvo_base::Result<OpensshKey, std::string> parse_openssh_key(const Bytes& body)
{
    Reader r(body);
    OpensshKey key;
    std::uint32_t count = 0;
    if (!r.magic())
        return fail(std::string("the key does not start with the openssh-key-v1 magic"));
    if (!r.text(key.cipher) || !r.text(key.kdf) || !r.string(key.kdf_options) || !r.u32(count))
        return fail(std::string("the key's header is truncated"));
    if (count != 1)
        return fail("the file holds " + std::to_string(count) + " keys; exactly one is supported");
    if (!r.string(key.public_blob) || !r.string(key.private_section) || !r.at_end())
        return fail(std::string("the key's structure is truncated or has trailing bytes"));
    return key;
}

tarvo_base::Result<std::string, std::string> blob_key_type(const Bytes& blob)
{
    Reader r(blob);
    std::string type;
    if (!r.text(type))
        return fail(std::string("the public key blob is truncated"));
    return type;
}

tarvo_base::Result<Bytes, std::string> plain_key_record(const OpensshKey& key)
{
    if (key.cipher != "none" || key.kdf != "none")
        return fail("the key is already encrypted (" + key.cipher + ")");
    Reader r(key.private_section);
    std::uint32_t check1 = 0;
    std::uint32_t check2 = 0;
    std::string type;
    if (!r.u32(check1) || !r.u32(check2) || check1 != check2)
        return fail(std::string("the key's check values do not match"));
    const std::size_t start = r.pos();
    if (!r.text(type))
        return fail(std::string("the private section is truncated"));
    auto public_type = TRY(blob_key_type(key.public_blob));
    if (type != public_type)
        return fail(
            "the private key type " + type + " differs from the public key type " + public_type);
    if (!skip_private_fields(r, type) || !r.skip_string())
        return fail(
            "the private fields of the " + type + " key are malformed or of an unknown type");
    const std::size_t end = r.pos();
    const auto& s = key.private_section;
    for (std::size_t i = end; i < s.size(); ++i)
        if (s[i] != static_cast<std::uint8_t>(i - end + 1))
            return fail(std::string("the private section's padding is malformed"));
    return Bytes(s.begin() + static_cast<std::ptrdiff_t>(start),
        s.begin() + static_cast<std::ptrdiff_t>(end));
}

tarvo_base::Result<SecurityKeyFields, std::string> security_key_fields(const OpensshKey& key)
{
    if (key.cipher != "none" || key.kdf != "none")
        return fail("the key is encrypted (" + key.cipher + ")");
    Reader r(key.private_section);
    std::uint32_t check1 = 0;
    std::uint32_t check2 = 0;
    SecurityKeyFields out;
    if (!r.u32(check1) || !r.u32(check2) || check1 != check2 || !r.text(out.type))
        return fail(std::string("the private section is truncated or its check values differ"));
    int leading = 0; // the strings before the application
    if (out.type == "sk-ssh-ed25519@openssh.com")
        leading = 1; // public key
    else if (out.type == "sk-ecdsa-sha2-nistp256@openssh.com")
        leading = 2; // curve, point
    else
        return fail("a " + out.type + " key is not a security-key key");
    for (int i = 0; i < leading; ++i)
        if (!r.skip_string())
            return fail(std::string("the security-key fields are truncated"));
    if (!r.text(out.application) || !r.byte(out.flags))
        return fail(std::string("the security-key fields are truncated"));
    return out;
}

tarvo_base::Result<std::string, std::string> encrypt_openssh_key(
    const OpensshKey& key, std::string_view passphrase)
{
    Wiped record { TRY(plain_key_record(key)) };
    std::array<std::uint8_t, 16> salt {};
    std::uint32_t check = 0;
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1
        || RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check) != 1)
        return fail(std::string("no random bytes available"));
    constexpr std::uint32_t rounds = 16;

    Wiped plain;
    put_u32(plain.bytes, check);
    put_u32(plain.bytes, check);
    plain.bytes.insert(plain.bytes.end(), record.bytes.begin(), record.bytes.end());
    for (std::uint8_t pad = 1; plain.bytes.size() % 16 != 0; ++pad)
        plain.bytes.push_back(pad);

    Wiped derived { Bytes(48) };
    const std::span<const std::uint8_t> pass(
        reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size());
    if (!detail::bcrypt_pbkdf(pass, salt, derived.bytes, rounds))
        return fail(std::string("the key derivation failed"));

    Bytes cipher_text(plain.bytes.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n1 = 0;
    int n2 = 0;
    bool ok = ctx != nullptr
        && EVP_EncryptInit_ex(
               ctx, EVP_aes_256_ctr(), nullptr, derived.bytes.data(), derived.bytes.data() + 32)
            == 1
        && EVP_EncryptUpdate(ctx, cipher_text.data(), &n1, plain.bytes.data(),
               static_cast<int>(plain.bytes.size()))
            == 1
        && EVP_EncryptFinal_ex(ctx, cipher_text.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok || static_cast<std::size_t>(n1 + n2) != plain.bytes.size())
        return fail(std::string("the AES-256-CTR encryption failed"));

    Bytes options;
    put_string(options, salt.data(), salt.size());
    put_u32(options, rounds);
    return container("aes256-ctr", "bcrypt", options, key.public_blob, cipher_text);
}

tarvo_base::Result<std::string, std::string> armour_plain_key(
    const Bytes& public_blob, const Bytes& record)
{
    std::uint32_t check = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check) != 1)
        return fail(std::string("no random bytes available"));
    Wiped plain;
    put_u32(plain.bytes, check);
    put_u32(plain.bytes, check);
    plain.bytes.insert(plain.bytes.end(), record.begin(), record.end());
    for (std::uint8_t pad = 1; plain.bytes.size() % 8 != 0; ++pad)
        plain.bytes.push_back(pad);
    // The armoured text holds the plain key too; the caller owns and wipes it.
    return container("none", "none", {}, public_blob, plain.bytes);
}

tarvo_base::Result<std::string, std::string> public_line(const OpensshKey& key)
{
    auto type = TRY(blob_key_type(key.public_blob));
    std::string text
        = detail::encode_base64_unpadded(key.public_blob.data(), key.public_blob.size());
    text.append((4 - text.size() % 4) % 4, '=');
    return type + " " + text;
}

} // namespace tarvo_core::ssh::openssh_key

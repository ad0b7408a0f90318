#include "tarvo-core/ssh/keys.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cstdint>

namespace tarvo_core::ssh::keys {

using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    std::optional<std::vector<unsigned char>> decode_base64(std::string_view text)
    {
        std::string clean;
        for (char c : text)
            if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
                clean += c;
        if (clean.empty() || clean.size() % 4 != 0)
            return std::nullopt;
        std::vector<unsigned char> out(clean.size() / 4 * 3);
        const int n = EVP_DecodeBlock(out.data(),
            reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
        if (n < 0)
            return std::nullopt;
        std::size_t size = static_cast<std::size_t>(n);
        if (clean.ends_with("=="))
            size -= 2;
        else if (clean.ends_with("="))
            size -= 1;
        out.resize(size);
        return out;
    }

    /// Reads one SSH wire "string" at `pos`; false when it runs past the end.
    bool read_string(
        const std::vector<unsigned char>& blob, std::size_t& pos, std::string_view& out)
    {
        if (blob.size() - pos < 4 || pos > blob.size())
            return false;
        const std::uint32_t len = (std::uint32_t { blob[pos] } << 24)
            | (std::uint32_t { blob[pos + 1] } << 16) | (std::uint32_t { blob[pos + 2] } << 8)
            | blob[pos + 3];
        pos += 4;
        if (blob.size() - pos < len)
            return false;
        out = std::string_view(reinterpret_cast<const char*>(blob.data() + pos), len);
        pos += len;
        return true;
    }

} // namespace

Result<KeyPtr, KeyError> decode_private_key(
    const tarvo_base::SecretString& text, const tarvo_base::SecretString* passphrase)
{
    const bool encrypted = private_key_is_encrypted(text.expose());
    if (encrypted && (!passphrase || passphrase->empty()))
        return fail(
            KeyError { KeyErrorKind::NeedsPassphrase, "The key is protected by a passphrase." });
    ssh_key key = nullptr;
    const int rc = ssh_pki_import_privkey_base64(
        text.c_str(), passphrase ? passphrase->c_str() : nullptr, nullptr, nullptr, &key);
    if (rc != SSH_OK || !key) {
        if (encrypted)
            return fail(
                KeyError { KeyErrorKind::WrongPassphrase, "The passphrase of the key is wrong." });
        return fail(KeyError { KeyErrorKind::Unreadable, "The private key could not be read." });
    }
    return KeyPtr(key);
}

std::string pem_private_key_header(std::string_view text)
{
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = tarvo_base::text::trim_ascii(text.substr(0, end));
        if (line.starts_with("-----BEGIN ") && line.ends_with(" PRIVATE KEY-----"))
            return std::string(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return {};
}

bool private_key_is_encrypted(std::string_view text)
{
    if (text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos)
        return true;
    const std::string header = pem_private_key_header(text);
    if (header == "-----BEGIN ENCRYPTED PRIVATE KEY-----")
        return true;
    if (header != "-----BEGIN OPENSSH PRIVATE KEY-----")
        return false;
    // openssh-key-v1: magic "openssh-key-v1\0", then the cipher name as a wire string.
    const auto begin = text.find(header) + header.size();
    const auto end = text.find("-----END OPENSSH PRIVATE KEY-----", begin);
    if (end == std::string_view::npos)
        return false;
    std::string_view body = text.substr(begin, end - begin);
    // The first 64 characters decode to the magic and the cipher name.
    std::string head;
    for (char c : body) {
        if (c == '\n' || c == '\r' || c == ' ')
            continue;
        head += c;
        if (head.size() == 64)
            break;
    }
    head.resize(head.size() / 4 * 4);
    const auto bytes = decode_base64(head);
    constexpr std::string_view magic("openssh-key-v1\0", 15);
    if (!bytes || bytes->size() < magic.size() + 4
        || std::string_view(reinterpret_cast<const char*>(bytes->data()), magic.size()) != magic)
        return false;
    std::size_t pos = magic.size();
    std::string_view cipher;
    if (!read_string(*bytes, pos, cipher))
        return true; // a cipher name longer than the probe is not "none"
    return cipher != "none";
}

Result<Certificate, std::string> parse_certificate(std::string_view line)
{
    line = tarvo_base::text::trim_ascii(line);
    const auto space = line.find_first_of(" \t");
    if (space == std::string_view::npos)
        return fail(std::string("The certificate is not a \"type base64\" line."));
    Certificate cert;
    cert.type = std::string(line.substr(0, space));
    if (!cert.type.ends_with("-cert-v01@openssh.com"))
        return fail(
            fmt::format("\"{}\" is not an OpenSSH certificate type.", cert.type.substr(0, 64)));
    std::string_view rest = tarvo_base::text::trim_ascii(line.substr(space));
    rest = rest.substr(0, rest.find_first_of(" \t"));
    auto blob = decode_base64(rest);
    if (!blob)
        return fail(std::string("The certificate's base64 text is damaged."));
    std::size_t pos = 0;
    std::string_view inner_type;
    std::string_view nonce;
    if (!read_string(*blob, pos, inner_type) || !read_string(*blob, pos, nonce))
        return fail(std::string("The certificate is truncated."));
    if (inner_type != cert.type)
        return fail(std::string("The certificate's type does not match its contents."));
    cert.blob = std::move(*blob);
    return cert;
}

bool certificate_matches(const Certificate& certificate, std::string_view public_key_line)
{
    public_key_line = tarvo_base::text::trim_ascii(public_key_line);
    const auto space = public_key_line.find_first_of(" \t");
    if (space == std::string_view::npos)
        return false;
    const std::string_view type = public_key_line.substr(0, space);
    if (std::string(type) + "-cert-v01@openssh.com" != certificate.type)
        return false;
    std::string_view b64 = tarvo_base::text::trim_ascii(public_key_line.substr(space));
    b64 = b64.substr(0, b64.find_first_of(" \t"));
    const auto key = decode_base64(b64);
    if (!key)
        return false;
    std::size_t key_pos = 0;
    std::string_view key_type;
    if (!read_string(*key, key_pos, key_type) || key_type != type)
        return false;
    // Both blobs encode the subject key fields the same way: after the key's type name,
    // and after the certificate's type name and nonce.
    std::size_t cert_pos = 0;
    std::string_view skip;
    if (!read_string(certificate.blob, cert_pos, skip)
        || !read_string(certificate.blob, cert_pos, skip))
        return false;
    const std::size_t fields = key->size() - key_pos;
    if (fields == 0 || certificate.blob.size() - cert_pos < fields)
        return false;
    return std::equal(key->begin() + static_cast<std::ptrdiff_t>(key_pos), key->end(),
        certificate.blob.begin() + static_cast<std::ptrdiff_t>(cert_pos));
}

Result<std::string, std::string> public_line_of(ssh_key key)
{
    ssh_key pub = nullptr;
    if (ssh_pki_export_privkey_to_pubkey(key, &pub) != SSH_OK)
        return fail(std::string("The public half of the key could not be derived."));
    KeyPtr owned(pub);
    char* b64 = nullptr;
    if (ssh_pki_export_pubkey_base64(pub, &b64) != SSH_OK)
        return fail(std::string("The public key could not be encoded."));
    std::string line = fmt::format("{} {}", ssh_key_type_to_char(ssh_key_type(pub)), b64);
    ssh_string_free_char(b64);
    return line;
}

} // namespace tarvo_core::ssh::keys

#include "tarvo-core/ssh/keys.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/ssh/detail/wire.hpp"
#include "tarvo-core/ssh/key_kdf.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cstdint>

namespace tarvo_core::ssh::keys {

using tarvo_base::fail;
using tarvo_base::Result;

using detail::decode_base64;

namespace {

    /// Reads one SSH wire "string" at `pos`; false when it runs past the end.
    bool read_string(const detail::WireBytes& blob, std::size_t& pos, std::string_view& out)
    {
        detail::WireReader r(blob, pos);
        if (!r.string(out))
            return false;
        pos = r.pos();
        return true;
    }

} // namespace

Result<KeyPtr, KeyError> decode_private_key(
    const tarvo_base::SecretString& text, const tarvo_base::SecretString* passphrase)
{
    // Looked at before anything asks for the passphrase: a derivation past the bounds is
    // refused, never run (once the library runs it, nothing stops it).
    if (auto derivation = key_kdf::derivation_of(text.expose()); !derivation)
        return fail(KeyError { KeyErrorKind::Unreadable, std::move(derivation).error() });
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

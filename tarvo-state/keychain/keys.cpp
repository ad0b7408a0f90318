#include "tarvo-state/keychain/keys.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/text.hpp"
#include "tarvo-core/secure_enclave/reference.hpp"
#include "tarvo-core/ssh/key_kdf.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-core/ssh/openssh_key.hpp"

#include <fmt/format.h>
#include <libssh/libssh.h>
#include <openssl/crypto.h>

#include <array>
#include <ctime>

namespace tarvo_state::keys {

namespace {

    using tarvo_base::fail;
    using tarvo_base::text::trim;
    namespace ssh_keys = tarvo_core::ssh::keys;
    namespace openssh_key = tarvo_core::ssh::openssh_key;

    constexpr std::string_view OPENSSH_HEADER = "-----BEGIN OPENSSH PRIVATE KEY-----";
    constexpr std::string_view RSA_HEADER = "-----BEGIN RSA PRIVATE KEY-----";
    constexpr std::string_view EC_HEADER = "-----BEGIN EC PRIVATE KEY-----";
    constexpr std::string_view DSA_HEADER = "-----BEGIN DSA PRIVATE KEY-----";
    constexpr std::string_view PKCS8_HEADER = "-----BEGIN PRIVATE KEY-----";
    constexpr std::string_view PKCS8_ENCRYPTED_HEADER = "-----BEGIN ENCRYPTED PRIVATE KEY-----";

    std::string nth_word(std::string_view text, std::size_t n)
    {
        auto words = tarvo_core::model::split_white_space(text);
        return n < words.size() ? std::string(words[n]) : std::string();
    }

    bool supported_algorithm(std::string_view name)
    {
        return name == "ssh-ed25519" || name == "ssh-rsa" || name == "ecdsa-sha2-nistp256"
            || name == "ecdsa-sha2-nistp384" || name == "ecdsa-sha2-nistp521"
            || name == "sk-ssh-ed25519@openssh.com" || name == "sk-ecdsa-sha2-nistp256@openssh.com";
    }

    std::optional<std::string> unsupported_message(std::string_view algorithm)
    {
        if (supported_algorithm(algorithm))
            return std::nullopt;
        return fmt::format("[SSH] UNSUPPORTED_KEY_TYPE: {} keys are not supported.", algorithm);
    }

    // The algorithm of an OpenSSH key's public blob; none when the structure cannot be read.
    std::optional<std::string> openssh_algorithm(std::string_view text)
    {
        auto body = openssh_key::openssh_armour_body(text);
        if (!body)
            return std::nullopt;
        auto key = openssh_key::parse_openssh_key(*body);
        if (!key)
            return std::nullopt;
        auto type = openssh_key::blob_key_type(key->public_blob);
        if (!type)
            return std::nullopt;
        return *type;
    }

    struct SshKeyFree {
        void operator()(ssh_key k) const { ssh_key_free(k); }
    };

    std::optional<std::string> check_pem_key(const std::string& text)
    {
        ssh_key raw = nullptr;
        if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &raw) != SSH_OK
            || raw == nullptr)
            return std::string("[SSH] UNREADABLE_KEY: This key couldn't be read: the SSH library "
                               "could not decode it "
                               "as an unencrypted PKCS#8 or SEC1 key");
        std::unique_ptr<ssh_key_struct, SshKeyFree> key(raw);
        auto type = ssh_key_type(key.get());
        if (type == SSH_KEYTYPE_DSS)
            return unsupported_message("ssh-dss");
        const char* name = ssh_key_type_to_char(type);
        return unsupported_message(name != nullptr ? name : "unknown");
    }

    std::string unrecognised_message()
    {
        return fmt::format("[SSH] UNRECOGNIZED_KEY_FORMAT: Expected a private key in OpenSSH "
                           "format (begins with {}) "
                           "or PEM / PKCS#8 ({}, {}, {}).",
            OPENSSH_HEADER, RSA_HEADER, EC_HEADER, PKCS8_HEADER);
    }

    // Step 3 of an import: the format check by PEM header.
    std::optional<std::string> format_check(const std::string& text)
    {
        const std::string header = ssh_keys::pem_private_key_header(text);
        if (header == OPENSSH_HEADER) {
            auto algorithm = openssh_algorithm(text);
            return algorithm ? unsupported_message(*algorithm)
                             : std::nullopt; // unreadable: accepted
        }
        if (header == PKCS8_ENCRYPTED_HEADER || header == RSA_HEADER)
            return std::nullopt;
        if (header == DSA_HEADER)
            return std::string("[SSH] UNSUPPORTED_KEY_TYPE: DSA keys aren't supported. Generate a "
                               "new key, e.g. with "
                               "`ssh-keygen -t ed25519`.");
        if (header == EC_HEADER && text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos)
            return std::string("[SSH] UNSUPPORTED_KEY_FORMAT: This ECDSA key uses the legacy PEM "
                               "encryption, which Torvane "
                               "can only read for RSA keys. Re-save it in OpenSSH format with "
                               "`ssh-keygen -p -f <file>` and "
                               "import it again.");
        if (header == EC_HEADER || header == PKCS8_HEADER)
            return check_pem_key(text);
        return unrecognised_message();
    }

    /// The public half worked out from the private key: from the key itself when it can be
    /// read (in the clear, or with its passphrase), else from the public blob an OpenSSH
    /// container carries in the clear; empty when neither can be had.
    std::string public_of_private(const std::string& text, std::string_view passphrase)
    {
        tarvo_base::SecretString secret { std::string(text) };
        tarvo_base::SecretString pass { std::string(passphrase) };
        if (auto key = ssh_keys::decode_private_key(secret, passphrase.empty() ? nullptr : &pass))
            if (auto line = ssh_keys::public_line_of(key->get()))
                return *line;
        auto body = openssh_key::openssh_armour_body(text);
        if (!body)
            return {};
        auto container = openssh_key::parse_openssh_key(*body);
        if (!container)
            return {};
        auto line = openssh_key::public_line(*container);
        return line ? *line : std::string();
    }

    /// The "type base64" of a public key line, without its comment.
    std::string key_of_line(std::string_view line)
    {
        return nth_word(line, 0) + " " + nth_word(line, 1);
    }

} // namespace

KeyKind kind_of(const SshKey& key)
{
    if (auto sk = tarvo_core::fido::sk_algorithm_of_public_key(key.public_key))
        return { KeyKind::Class::Fido, KeyType::Ed25519, *sk };
    if (tarvo_core::fido::is_sk_private_key(key.private_key))
        return { KeyKind::Class::Fido, KeyType::Ed25519, SkAlgorithm::Ed25519 };
    if (tarvo_core::secure_enclave::parse_reference(key.private_key))
        return { KeyKind::Class::SecureEnclave, KeyType::Ed25519, SkAlgorithm::P256 };
    if (key.key_type)
        return { KeyKind::Class::Software, *key.key_type, SkAlgorithm::Ed25519 };
    return {};
}

std::string kind_label(const KeyKind& kind)
{
    switch (kind.kind) {
    case KeyKind::Class::Software:
        switch (static_cast<KeyType::Kind>(kind.software)) {
        case KeyType::Ed25519:
            return "Ed25519";
        case KeyType::Ecdsa:
            return "ECDSA";
        case KeyType::Rsa:
            return "RSA";
        }
        return "Key";
    case KeyKind::Class::Fido:
        return kind.fido == SkAlgorithm::Ed25519 ? "FIDO2 \u00B7 Ed25519" : "FIDO2 \u00B7 P-256";
    case KeyKind::Class::SecureEnclave:
        return "Touch ID \u00B7 P-256";
    case KeyKind::Class::Plain:
        return "Key";
    }
    return "Key";
}

std::vector<TypeSection> type_sections(const std::vector<const SshKey*>& keys)
{
    using K = TypeSection::Kind;
    std::vector<TypeSection> sections { { K::Ed25519, {} }, { K::Ecdsa, {} }, { K::Rsa, {} },
        { K::Fido, {} }, { K::SecureEnclave, {} }, { K::Other, {} } };
    for (const SshKey* key : keys) {
        auto kind = kind_of(*key);
        K section = K::Other;
        switch (kind.kind) {
        case KeyKind::Class::Software:
            section = kind.software == KeyType::Ed25519 ? K::Ed25519
                : kind.software == KeyType::Ecdsa       ? K::Ecdsa
                                                        : K::Rsa;
            break;
        case KeyKind::Class::Fido:
            section = K::Fido;
            break;
        case KeyKind::Class::SecureEnclave:
            section = K::SecureEnclave;
            break;
        case KeyKind::Class::Plain:
            break;
        }
        sections[static_cast<std::size_t>(section)].keys.push_back(key);
    }
    std::erase_if(sections, [](const TypeSection& s) { return s.keys.empty(); });
    return sections;
}

bool key_matches(const SshKey& key, std::string_view search)
{
    auto needle = tarvo_base::text::lower(trim(search));
    if (needle.empty())
        return true;
    auto haystack = tarvo_base::text::lower(
        key.name + " " + kind_label(kind_of(key)) + " " + nth_word(key.public_key, 2));
    return haystack.find(needle) != std::string::npos;
}

std::string format_time(std::uint64_t seconds)
{
    if (seconds > 253402207200ULL)
        return "never";
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    if (localtime_r(&t, &tm) == nullptr)
        gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &tm);
    return buffer;
}

std::optional<std::string> check_generate(
    std::string_view name, std::string_view passphrase, std::string_view confirmation)
{
    if (trim(name).empty())
        return std::string("Give the key a name first.");
    if (passphrase != confirmation)
        return std::string("The passphrases don\u2019t match.");
    return std::nullopt;
}

tarvo_base::Result<PreparedImport, std::string> prepare_import(std::string_view private_key,
    std::string_view public_key, std::string_view certificate, std::string_view passphrase)
{
    const std::string text(trim(private_key));
    if (text.empty())
        return fail(std::string("Paste or drop a private key first."));
    if (!tarvo_core::secure_enclave::parse_reference(text)) {
        if (auto refused = format_check(text))
            return fail(*refused);
    }
    if (auto derivation = tarvo_core::ssh::key_kdf::derivation_of(text); !derivation)
        return fail(std::move(derivation).error());
    PreparedImport out;
    out.public_key = std::string(trim(public_key));
    // The public half stored is the private key's own: one given beside it that differs (the
    // .pub of another key) is dropped, and the caller says so.
    if (auto derived = public_of_private(text, passphrase); !derived.empty()) {
        out.public_replaced
            = !out.public_key.empty() && key_of_line(out.public_key) != key_of_line(derived);
        if (out.public_key.empty() || out.public_replaced)
            out.public_key = std::move(derived);
    }
    out.certificate = TRY(check_certificate(certificate, out.public_key));
    out.private_key = text + "\n";
    out.encrypted = ssh_keys::private_key_is_encrypted(text);
    out.key_type = KeyType::detect(out.public_key, text);
    return out;
}

tarvo_base::Result<std::optional<std::string>, std::string> check_certificate(
    std::string_view certificate, std::string_view public_key)
{
    const std::string cert(trim(certificate));
    if (cert.empty())
        return std::optional<std::string> {};
    auto parsed = ssh_keys::parse_certificate(cert);
    if (!parsed)
        return fail("The certificate couldn\u2019t be read: " + parsed.error());
    auto pub = trim(public_key);
    if (!pub.empty() && !ssh_keys::certificate_matches(*parsed, pub))
        return fail(std::string("The certificate was issued for a different key."));
    return std::optional<std::string> { cert };
}

tarvo_base::Result<CertificateInfo, std::string> certificate_info(
    std::string_view certificate, std::string_view public_key, std::uint64_t now)
{
    auto parsed = ssh_keys::parse_certificate(trim(certificate));
    if (!parsed)
        return fail("The certificate couldn\u2019t be read: " + parsed.error());
    CertificateInfo info;
    info.key_id = parsed->key_id;
    info.cert_type = parsed->cert_type == 1 ? "user" : "host";
    info.serial = parsed->serial;
    info.principals = parsed->principals;
    info.valid_after = parsed->valid_after;
    info.valid_before = parsed->valid_before;
    info.ca_fingerprint = ssh_keys::sha256_fingerprint(parsed->signature_key);
    info.matches_key = ssh_keys::certificate_matches(*parsed, public_key);
    // The window is half-open: valid from valid_after up to, not including, valid_before.
    info.validity = now < info.valid_after ? CertificateValidity::NotYetValid
        : now >= info.valid_before         ? CertificateValidity::Expired
                                           : CertificateValidity::Valid;
    return info;
}

std::vector<CertificateRow> certificate_rows(const CertificateInfo& info)
{
    std::string principals;
    for (std::size_t i = 0; i < info.principals.size(); ++i)
        principals += (i == 0 ? "" : ", ") + info.principals[i];
    if (info.principals.empty())
        principals = "Any principal";
    CertificateRow validity { "Validity", {}, Tone::Success };
    switch (info.validity) {
    case CertificateValidity::Valid:
        validity.value = info.valid_before == ~std::uint64_t { 0 }
            ? std::string("Valid, no expiry")
            : "Valid until " + format_time(info.valid_before);
        break;
    case CertificateValidity::NotYetValid:
        validity = { "Validity", "Valid from " + format_time(info.valid_after), Tone::Warning };
        break;
    case CertificateValidity::Expired:
        validity = { "Validity", "Expired " + format_time(info.valid_before), Tone::Danger };
        break;
    }
    return { { "Key ID", info.key_id, Tone::Plain },
        { "Serial", fmt::format("{} \u00B7 {} certificate", info.serial, info.cert_type),
            Tone::Plain },
        { "Principals", principals, Tone::Plain }, validity,
        { "CA", info.ca_fingerprint, Tone::Plain } };
}

std::optional<std::string> stored_passphrase(
    bool has_passphrase, bool keep, std::string_view passphrase)
{
    if (has_passphrase && keep && !passphrase.empty())
        return std::string(passphrase);
    return std::nullopt;
}

tarvo_base::Result<std::string, std::string> encrypt_private_key(
    std::string_view private_text, std::string_view passphrase)
{
    auto failed = [](const std::string& why) { return "[SSH] KEYGEN_FAILED: " + why; };
    auto body = openssh_key::openssh_armour_body(trim(private_text));
    if (!body)
        return fail(failed(body.error()));
    // The decoded body and the private section hold the plain key: wiped on every way out.
    struct Wipe {
        openssh_key::Bytes& bytes;
        ~Wipe() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    } wipe_body { *body };
    auto key = openssh_key::parse_openssh_key(*body);
    if (!key)
        return fail(failed(key.error()));
    Wipe wipe_section { key->private_section };
    auto text = openssh_key::encrypt_openssh_key(*key, passphrase);
    if (!text)
        return fail(failed(text.error()));
    return std::move(*text);
}

} // namespace tarvo_state::keys

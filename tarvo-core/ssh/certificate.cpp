// OpenSSH certificates (PROTOCOL.certkeys): parsing a certificate line, matching it with a
// public key, and the SHA-256 fingerprints of key blobs.
//
//   string type ("…-cert-v01@openssh.com") | string nonce | subject key fields (by key type)
//   | uint64 serial | uint32 type | string key id | string principals (packed strings)
//   | uint64 valid after | uint64 valid before | string critical options | string extensions
//   | string reserved | string signature key | string signature

#include "tarvo-base/text.hpp"
#include "tarvo-core/ssh/detail/wire.hpp"
#include "tarvo-core/ssh/keys.hpp"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <algorithm>

namespace tarvo_core::ssh::keys {

namespace {

    using detail::WireReader;
    using tarvo_base::fail;

    constexpr std::string_view CERT_SUFFIX = "-cert-v01@openssh.com";
    constexpr std::string_view OPENSSH_DOMAIN = "@openssh.com";

    // The subject key type of a certificate type: "ssh-ed25519-cert-v01@openssh.com" gives
    // "ssh-ed25519", "sk-ssh-ed25519-cert-v01@openssh.com" gives "sk-ssh-ed25519@openssh.com".
    std::string key_type_of(std::string_view cert_type)
    {
        std::string base(cert_type.substr(0, cert_type.size() - CERT_SUFFIX.size()));
        if (base.starts_with("sk-"))
            base += OPENSSH_DOMAIN;
        return base;
    }

    // How many wire strings (mpints count as strings) the subject key of that type holds;
    // 0 for a type this reader does not know.
    int subject_fields(std::string_view key_type)
    {
        if (key_type == "ssh-ed25519")
            return 1; // public key
        if (key_type == "ssh-rsa")
            return 2; // e, n
        if (key_type.starts_with("ecdsa-sha2-"))
            return 2; // curve, point
        if (key_type == "sk-ssh-ed25519@openssh.com")
            return 2; // public key, application
        if (key_type == "sk-ecdsa-sha2-nistp256@openssh.com")
            return 3; // curve, point, application
        if (key_type == "ssh-dss")
            return 4; // p, q, g, y
        return 0;
    }

    /// OpenSSH refuses a certificate that lists more principals than this.
    constexpr std::size_t MAX_PRINCIPALS = 256;

    std::optional<std::string> read_principals(
        std::string_view packed, std::vector<std::string>& out)
    {
        const detail::WireBytes bytes(packed.begin(), packed.end());
        WireReader r(bytes);
        while (!r.at_end()) {
            std::string_view one;
            if (!r.string(one))
                return std::string("The certificate's principals are damaged.");
            if (out.size() == MAX_PRINCIPALS)
                return fmt::format("The certificate lists more than {} principals, which OpenSSH "
                                   "refuses too.",
                    MAX_PRINCIPALS);
            out.emplace_back(one);
        }
        return std::nullopt;
    }

    std::vector<unsigned char> bytes_of(std::string_view s)
    {
        return { s.begin(), s.end() };
    }

} // namespace

tarvo_base::Result<Certificate, std::string> parse_certificate(std::string_view line)
{
    line = tarvo_base::text::trim_ascii(line);
    const auto space = line.find_first_of(" \t");
    if (space == std::string_view::npos)
        return fail(std::string("The certificate is not a \"type base64\" line."));
    Certificate cert;
    cert.type = std::string(line.substr(0, space));
    if (!cert.type.ends_with(CERT_SUFFIX))
        return fail(
            fmt::format("\"{}\" is not an OpenSSH certificate type.", cert.type.substr(0, 64)));
    std::string_view rest = tarvo_base::text::trim_ascii(line.substr(space));
    rest = rest.substr(0, rest.find_first_of(" \t"));
    auto blob = detail::decode_base64(rest);
    if (!blob)
        return fail(std::string("The certificate's base64 text is damaged."));
    cert.blob = std::move(*blob);

    WireReader r(cert.blob);
    std::string_view inner_type;
    std::string_view nonce;
    if (!r.string(inner_type) || !r.string(nonce))
        return fail(std::string("The certificate is truncated."));
    if (inner_type != cert.type)
        return fail(std::string("The certificate's type does not match its contents."));
    cert.key_type = key_type_of(cert.type);
    const int fields = subject_fields(cert.key_type);
    if (fields == 0)
        return fail(fmt::format("{} certificates are not supported.", cert.key_type.substr(0, 64)));
    const std::size_t subject_start = r.pos();
    if (!r.skip_strings(fields))
        return fail(std::string("The certificate's key is truncated."));
    cert.subject.assign(cert.blob.begin() + static_cast<std::ptrdiff_t>(subject_start),
        cert.blob.begin() + static_cast<std::ptrdiff_t>(r.pos()));

    std::string_view key_id;
    std::string_view principals;
    std::string_view signature_key;
    if (!r.u64(cert.serial) || !r.u32(cert.cert_type) || !r.string(key_id) || !r.string(principals)
        || !r.u64(cert.valid_after) || !r.u64(cert.valid_before) || !r.skip_strings(3)
        || !r.string(signature_key) || !r.skip_strings(1))
        return fail(std::string("The certificate is truncated."));
    if (auto damaged = read_principals(principals, cert.principals))
        return fail(std::move(*damaged));
    cert.key_id = std::string(key_id);
    cert.signature_key = bytes_of(signature_key);
    return cert;
}

bool certificate_matches(const Certificate& certificate, std::string_view public_key_line)
{
    public_key_line = tarvo_base::text::trim_ascii(public_key_line);
    const auto space = public_key_line.find_first_of(" \t");
    if (space == std::string_view::npos)
        return false;
    const std::string_view type = public_key_line.substr(0, space);
    if (type != certificate.key_type)
        return false;
    std::string_view b64 = tarvo_base::text::trim_ascii(public_key_line.substr(space));
    b64 = b64.substr(0, b64.find_first_of(" \t"));
    const auto key = detail::decode_base64(b64);
    if (!key)
        return false;
    WireReader r(*key);
    std::string_view key_type;
    if (!r.string(key_type) || key_type != type)
        return false;
    const auto fields = key->begin() + static_cast<std::ptrdiff_t>(r.pos());
    return !certificate.subject.empty()
        && std::equal(fields, key->end(), certificate.subject.begin(), certificate.subject.end());
}

std::string sha256_fingerprint(std::span<const unsigned char> key_blob)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(key_blob.data(), key_blob.size(), digest);
    return "SHA256:" + detail::encode_base64_unpadded(digest, sizeof digest);
}

} // namespace tarvo_core::ssh::keys
